/*
 * Declares, as abstract C++ classes, two interfaces: the one the rich-text engine exposes, and the
 * callback interface a host implements for it. The two interface IDs and the property bit masks
 * come with them. Calls go through vtable slots, so the declaration order, parameter lists and
 * return types of the virtual methods are the contract. Adding, removing or reordering one shifts
 * every later slot. The control calls into ITextServicesUI, and the engine calls back through
 * ITextHostUI for device contexts, scrolling, caret, timers and formats.
 */
#pragma once

#include <windows.h>

#include <imm.h>
#include <ole2.h>
#include <richedit.h>

namespace SkinUI {

// The windowless rich-text engine's two interfaces, laid out as the system
// declares them. Their methods use the member-function convention: thiscall
// on 32-bit x86 (this in ecx, callee pops), unlike IUnknown's stdcall. The
// 64-bit build has one convention.
#if defined(__i386__)
#define TX_CALL __attribute__((thiscall))
#else
#define TX_CALL
#endif

// The values a host writes through TxGetBackStyle.
enum TTextBackStyle { kTextBackTransparent = 0, kTextBackOpaque = 1 };

// Deriving from IUnknown puts QueryInterface, AddRef and Release in the first three slots, so
// TxSendMessage is the fourth and the rest follow in this order.
class ITextServicesUI : public IUnknown {
public:
    // The message's own result comes back through result; the HRESULT reports only how the call
    // went.
    virtual HRESULT TX_CALL TxSendMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    // All twelve parameters must match in count and size. On 32-bit x86 the callee pops its
    // arguments, so a mismatch unbalances the stack instead of failing to compile.
    virtual HRESULT TX_CALL TxDraw(DWORD drawAspect, LONG index, void* aspect, DVTARGETDEVICE* device,
                                   HDC draw, HDC targetDevice, LPCRECTL bounds, LPCRECTL metafileBounds,
                                   LPRECT update, BOOL(CALLBACK* proceed)(DWORD), DWORD proceedData,
                                   LONG viewId) = 0;
    virtual HRESULT TX_CALL TxGetHScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) = 0;
    virtual HRESULT TX_CALL TxGetVScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) = 0;
    virtual HRESULT TX_CALL OnTxSetCursor(DWORD drawAspect, LONG index, void* aspect, DVTARGETDEVICE* device,
                                          HDC draw, HDC targetDevice, LPCRECT client, INT x, INT y) = 0;
    virtual HRESULT TX_CALL TxQueryHitPoint(DWORD drawAspect, LONG index, void* aspect,
                                            DVTARGETDEVICE* device, HDC draw, HDC targetDevice,
                                            LPCRECT client, INT x, INT y, DWORD* hitResult) = 0;
    virtual HRESULT TX_CALL OnTxInPlaceActivate(LPCRECT client) = 0;
    virtual HRESULT TX_CALL OnTxInPlaceDeactivate() = 0;
    virtual HRESULT TX_CALL OnTxUIActivate() = 0;
    virtual HRESULT TX_CALL OnTxUIDeactivate() = 0;
    // The text arrives as a BSTR, which under COM rules the caller frees with SysFreeString.
    virtual HRESULT TX_CALL TxGetText(BSTR* text) = 0;
    virtual HRESULT TX_CALL TxSetText(LPCWSTR text) = 0;
    virtual HRESULT TX_CALL TxGetCurTargetX(LONG* x) = 0;
    virtual HRESULT TX_CALL TxGetBaseLinePos(LONG* pos) = 0;
    virtual HRESULT TX_CALL TxGetNaturalSize(DWORD aspect, HDC draw, HDC targetDevice, DVTARGETDEVICE* device,
                                             DWORD mode, const SIZEL* extent, LONG* width, LONG* height) = 0;
    virtual HRESULT TX_CALL TxGetDropTarget(IDropTarget** target) = 0;
    virtual HRESULT TX_CALL OnTxPropertyBitsChange(DWORD mask, DWORD bits) = 0;
    virtual HRESULT TX_CALL TxGetCachedSize(DWORD* width, DWORD* height) = 0;
};

// The engine calls these, so a host class overrides every one and keeps TX_CALL on each override
// to match the calling convention.
class ITextHostUI : public IUnknown {
public:
    virtual HDC TX_CALL TxGetDC() = 0;
    virtual INT TX_CALL TxReleaseDC(HDC dc) = 0;
    virtual BOOL TX_CALL TxShowScrollBar(INT bar, BOOL show) = 0;
    virtual BOOL TX_CALL TxEnableScrollBar(INT bars, INT arrows) = 0;
    // min is LONG and max is INT as declared. Both are 32 bits on Windows, so the slot's argument
    // layout is the same either way.
    virtual BOOL TX_CALL TxSetScrollRange(INT bar, LONG min, INT max, BOOL redraw) = 0;
    virtual BOOL TX_CALL TxSetScrollPos(INT bar, INT pos, BOOL redraw) = 0;
    virtual void TX_CALL TxInvalidateRect(LPCRECT rect, BOOL mode) = 0;
    virtual void TX_CALL TxViewChange(BOOL update) = 0;
    virtual BOOL TX_CALL TxCreateCaret(HBITMAP bitmap, INT width, INT height) = 0;
    virtual BOOL TX_CALL TxShowCaret(BOOL show) = 0;
    virtual BOOL TX_CALL TxSetCaretPos(INT x, INT y) = 0;
    virtual BOOL TX_CALL TxSetTimer(UINT id, UINT timeout) = 0;
    virtual void TX_CALL TxKillTimer(UINT id) = 0;
    virtual void TX_CALL TxScrollWindowEx(INT dx, INT dy, LPCRECT scroll, LPCRECT clip, HRGN updateRegion,
                                          LPRECT update, UINT flags) = 0;
    virtual void TX_CALL TxSetCapture(BOOL capture) = 0;
    virtual void TX_CALL TxSetFocus() = 0;
    virtual void TX_CALL TxSetCursor(HCURSOR cursor, BOOL text) = 0;
    virtual BOOL TX_CALL TxScreenToClient(LPPOINT point) = 0;
    virtual BOOL TX_CALL TxClientToScreen(LPPOINT point) = 0;
    virtual HRESULT TX_CALL TxActivate(LONG* oldState) = 0;
    virtual HRESULT TX_CALL TxDeactivate(LONG newState) = 0;
    virtual HRESULT TX_CALL TxGetClientRect(LPRECT rect) = 0;
    virtual HRESULT TX_CALL TxGetViewInset(LPRECT rect) = 0;
    // The host hands back a pointer to a format it stores, not a copy, so that storage must
    // outlive the call.
    virtual HRESULT TX_CALL TxGetCharFormat(const CHARFORMATW** format) = 0;
    virtual HRESULT TX_CALL TxGetParaFormat(const PARAFORMAT** format) = 0;
    virtual COLORREF TX_CALL TxGetSysColor(int index) = 0;
    virtual HRESULT TX_CALL TxGetBackStyle(TTextBackStyle* style) = 0;
    virtual HRESULT TX_CALL TxGetMaxLength(DWORD* length) = 0;
    virtual HRESULT TX_CALL TxGetScrollBars(DWORD* bars) = 0;
    virtual HRESULT TX_CALL TxGetPasswordChar(WCHAR* ch) = 0;
    virtual HRESULT TX_CALL TxGetAcceleratorPos(LONG* pos) = 0;
    virtual HRESULT TX_CALL TxGetExtent(LPSIZEL extent) = 0;
    virtual HRESULT TX_CALL OnTxCharFormatChange(const CHARFORMATW* format) = 0;
    virtual HRESULT TX_CALL OnTxParaFormatChange(const PARAFORMAT* format) = 0;
    virtual HRESULT TX_CALL TxGetPropertyBits(DWORD mask, DWORD* bits) = 0;
    virtual HRESULT TX_CALL TxNotify(DWORD code, void* record) = 0;
    virtual HIMC TX_CALL TxImmGetContext() = 0;
    virtual void TX_CALL TxImmReleaseContext(HIMC context) = 0;
    virtual HRESULT TX_CALL TxGetSelectionBarWidth(LONG* width) = 0;
};

// {8D33F740-CF58-11CE-A89D-00AA006CADC5}
constexpr IID kIidTextServices = {
    0x8D33F740, 0xCF58, 0x11CE, {0xA8, 0x9D, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};
// {C5BDD8D0-D26E-11CE-A89E-00AA006CADC5}
constexpr IID kIidTextHost = {0xC5BDD8D0, 0xD26E, 0x11CE, {0xA8, 0x9E, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};

// Property bits the host reports or announces.
constexpr DWORD kTxtBitRichText = 0x1;
// Each flag is a distinct power of two, so several combine with | into one mask and each is tested
// with &.
constexpr DWORD kTxtBitMultiLine = 0x2;
constexpr DWORD kTxtBitReadOnly = 0x4;
constexpr DWORD kTxtBitUsePassword = 0x10;
constexpr DWORD kTxtBitHideSelection = 0x20;
constexpr DWORD kTxtBitSaveSelection = 0x40;
constexpr DWORD kTxtBitAutoWordSel = 0x80;
constexpr DWORD kTxtBitWordWrap = 0x400;
constexpr DWORD kTxtBitAllowBeep = 0x800;
constexpr DWORD kTxtBitBackStyleChange = 0x4000;
constexpr DWORD kTxtBitMaxLengthChange = 0x8000;
constexpr DWORD kTxtBitCharFormatChange = 0x20000;
constexpr DWORD kTxtBitExtentChange = 0x80000;
// Not a property bit: it equals kTxtBitRichText, so it must not be mixed into a property mask.
constexpr DWORD kTxtNaturalFitToContent = 1;

} // namespace SkinUI
