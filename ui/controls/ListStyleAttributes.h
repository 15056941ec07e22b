/*
 * Provides the setters for the list-item appearance that an owner keeps in the structure returned
 * by GetListInfo. ListStyleAttributes builds, once per owner type C, a static table chained to a
 * base table. The table maps each "item..." attribute name to a captureless setter. Every setter
 * writes one field of that structure. It then asks for a repaint, or for a relayout when text
 * padding or the HTML setting changes. The two helpers hold the color and alignment handling that
 * several rows share.
 */
#pragma once

#include "AttributeValues.h"
#include "CAttributeTable.h"
#include "CListUI.h"

#include <cwchar>

namespace SkinUI {

// The field and the repaint change only when ParseAttributeColor accepts the value; a rejected
// value leaves the old color in place.
inline void SetListColor(CControlUI& control, DWORD& field, const wchar_t* value) {
    DWORD color = 0;
    if (ParseAttributeColor(value, false, color)) {
        field = color;
        control.Invalidate();
    }
}

// The "left", "center" or "right" a value contains sets the horizontal
// DrawText alignment.
inline void SetListAlign(UINT& style, const wchar_t* value) {
    // All three tests run, so when a value holds several of the words the last match wins: "left
    // right" gives DT_RIGHT. A value with none of them leaves the style unchanged. value must not
    // be null.
    if (std::wcsstr(value, L"left") != nullptr) {
        style &= ~(DT_CENTER | DT_RIGHT);
        style |= DT_LEFT;
    }
    if (std::wcsstr(value, L"center") != nullptr) {
        style &= ~(DT_LEFT | DT_RIGHT);
        style |= DT_CENTER;
    }
    if (std::wcsstr(value, L"right") != nullptr) {
        style &= ~(DT_LEFT | DT_CENTER);
        style |= DT_RIGHT;
    }
}

// The "item..." attributes of a list owner's TListStyle, shared by lists and
// combo boxes: a table between the owner's own rows and its base class's.
template <class C> const CAttributeTable& ListStyleAttributes(const CAttributeTable* base) {
    // The function-local static is built on the first call for each C only, and base from any
    // later call is ignored. Every caller for one C must therefore pass the same base. The unary +
    // turns each lambda into a plain function pointer.
    static const CAttributeTable table(
        base,
        {
            {L"itemfont", +[](C& c, const wchar_t* v) { c.GetListInfo()->font = ParseAttributeInt(v); }},
            {L"itemalign", +[](C& c, const wchar_t* v) { SetListAlign(c.GetListInfo()->textStyle, v); }},
            {L"itemvalign",
             +[](C& c, const wchar_t* v) {
                 UINT& style = c.GetListInfo()->textStyle;
                 if (std::wcsstr(v, L"top") != nullptr) {
                     style &= ~(DT_VCENTER | DT_BOTTOM);
                     style |= DT_TOP;
                 }
                 if (std::wcsstr(v, L"vcenter") != nullptr) {
                     style &= ~(DT_TOP | DT_BOTTOM);
                     // DT_SINGLELINE comes with DT_VCENTER because DrawText centres vertically
                     // only single-line text. A later top or bottom setting does not clear it.
                     style |= DT_VCENTER | DT_SINGLELINE;
                 }
                 if (std::wcsstr(v, L"bottom") != nullptr) {
                     style &= ~(DT_TOP | DT_VCENTER);
                     style |= DT_BOTTOM;
                 }
             }},
            {L"itemendellipsis",
             +[](C& c, const wchar_t* v) {
                 if (ParseAttributeBool(v))
                     c.GetListInfo()->textStyle |= DT_END_ELLIPSIS;
                 else
                     c.GetListInfo()->textStyle &= ~DT_END_ELLIPSIS;
             }},
            {L"itemtextpadding",
             +[](C& c, const wchar_t* v) {
                 // Values go left, top, right, bottom. The array starts zeroed, so any entry
                 // ParseAttributeInts leaves unfilled stays 0. Text padding changes item sizes,
                 // hence a relayout rather than a repaint.
                 long p[4] = {};
                 ParseAttributeInts(v, p, 4);
                 c.GetListInfo()->textPadding = RECT{p[0], p[1], p[2], p[3]};
                 c.RequestLayout();
             }},
            {L"itemtextcolor",
             +[](C& c, const wchar_t* v) { SetListColor(c, c.GetListInfo()->textColor, v); }},
            {L"itembkcolor", +[](C& c, const wchar_t* v) { SetListColor(c, c.GetListInfo()->bkColor, v); }},
            {L"itembkimage",
             +[](C& c, const wchar_t* v) {
                 // The image string is stored as given and only a repaint follows.
                 c.GetListInfo()->bkImage = v;
                 c.Invalidate();
             }},
            {L"itemaltbk",
             +[](C& c, const wchar_t* v) {
                 c.GetListInfo()->alternateBk = ParseAttributeBool(v);
                 c.Invalidate();
             }},
            {L"itemselectedtextcolor",
             +[](C& c, const wchar_t* v) { SetListColor(c, c.GetListInfo()->selectedTextColor, v); }},
            {L"itemselectedbkcolor",
             +[](C& c, const wchar_t* v) { SetListColor(c, c.GetListInfo()->selectedBkColor, v); }},
            {L"itemselectedimage",
             +[](C& c, const wchar_t* v) {
                 c.GetListInfo()->selectedImage = v;
                 c.Invalidate();
             }},
            {L"itemhottextcolor",
             +[](C& c, const wchar_t* v) { SetListColor(c, c.GetListInfo()->hotTextColor, v); }},
            {L"itemhotbkcolor",
             +[](C& c, const wchar_t* v) { SetListColor(c, c.GetListInfo()->hotBkColor, v); }},
            {L"itemhotimage",
             +[](C& c, const wchar_t* v) {
                 c.GetListInfo()->hotImage = v;
                 c.Invalidate();
             }},
            {L"itemdisabledtextcolor",
             +[](C& c, const wchar_t* v) { SetListColor(c, c.GetListInfo()->disabledTextColor, v); }},
            {L"itemdisabledbkcolor",
             +[](C& c, const wchar_t* v) { SetListColor(c, c.GetListInfo()->disabledBkColor, v); }},
            {L"itemdisabledimage",
             +[](C& c, const wchar_t* v) {
                 c.GetListInfo()->disabledImage = v;
                 c.Invalidate();
             }},
            {L"itemlinecolor",
             +[](C& c, const wchar_t* v) { SetListColor(c, c.GetListInfo()->lineColor, v); }},
            {L"itemshowrowline",
             +[](C& c, const wchar_t* v) {
                 c.GetListInfo()->showRowLine = ParseAttributeBool(v);
                 c.Invalidate();
             }},
            {L"itemshowcolumnline",
             +[](C& c, const wchar_t* v) {
                 c.GetListInfo()->showColumnLine = ParseAttributeBool(v);
                 c.Invalidate();
             }},
            {L"itemshowhtml",
             +[](C& c, const wchar_t* v) {
                 bool show = ParseAttributeBool(v);
                 // Relayout happens only when the setting actually flips; repeating the current
                 // value does nothing.
                 if (show != c.GetListInfo()->showHtml) {
                     c.GetListInfo()->showHtml = show;
                     c.RequestLayout();
                 }
             }},
        });
    return table;
}

} // namespace SkinUI
