/*
 * Tests the rich edit control and the host that connects it to the system's windowless rich-text
 * engine. RichEdit builds a window with two registered fonts and a container holding one edit. It
 * applies attributes before the edit joins, then feeds the engine messages through
 * SendToTextServices and counts the notifications the window receives. EngineLibrary redirects
 * which library the host loads, to simulate a system without the engine. ScrollRecorder keeps
 * scroll messages away from the engine, so tests can check both the messages the control sends and
 * the bar positions it sets itself. Paint tests check pixel colours in a DIB.
 */
#include "CRichEditUI.h"

#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "CScrollBarUI.h"
#include "CTxtWinHost.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using control_test::Dib;
using control_test::OfType;
using control_test::TestWindow;
using SkinUI::CRichEditUI;
using SkinUI::CTxtWinHost;

namespace {

using Attributes = std::vector<std::pair<const wchar_t*, const wchar_t*>>;

// A window holding one rich edit at (10,10)-(210,110); the attributes apply
// before the control joins the window, as a layout's would.
class RichEdit {
public:
    // Font ids registered with the window's manager. The tests' "font" attribute values "1" and
    // "2" select these two.
    static constexpr int kBigFont = 1;
    static constexpr int kChineseFont = 2;

    // A subclass such as ScrollRecorder can be passed as the edit. Attributes and text are applied
    // before the edit is added, so the control must hold them until its host exists.
    explicit RichEdit(const Attributes& attributes = {}, const wchar_t* text = nullptr,
                      CRichEditUI* edit = new CRichEditUI) {
        window_.Manager().AddFont(kBigFont, L"Arial", 28, true, false, false);
        window_.Manager().AddFont(kChineseFont, L"SimSun", 24, false, false, false);
        root_ = new SkinUI::CContainerUI;
        edit_ = edit;
        for (const auto& attribute : attributes)
            edit_->SetAttribute(attribute.first, attribute.second);
        if (text != nullptr)
            edit_->SetText(text);
        // The edit is added before the root is attached, so it joins the window together with the
        // root. The root gets its position before the edit, and the edit is placed at
        // (10,10)-(210,110), which the pixel tests rely on.
        root_->Add(edit_);
        window_.Manager().AttachRoot(root_);
        root_->SetPos(RECT{0, 0, 400, 300});
        edit_->SetPos(RECT{10, 10, 210, 110});
    }

    CRichEditUI& Edit() { return *edit_; }
    TestWindow& Window() { return window_; }
    SkinUI::CContainerUI& Root() { return *root_; }
    std::wstring Text() const { return edit_->GetText().GetData(); }

    // Messages as the window's message filter hands them to the engine.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        LRESULT result = 0;
        // The engine's result is returned; the HRESULT from SendToTextServices is discarded.
        edit_->SendToTextServices(message, wParam, lParam, &result);
        return result;
    }
    void Type(const std::wstring& text) {
        // One WM_CHAR per UTF-16 unit, with a repeat count of 1 in lParam, as a key press
        // produces.
        for (wchar_t ch : text)
            Send(WM_CHAR, ch, 1);
    }
    // Counts every notification of the type received since the window was made, so the counts in a
    // test are cumulative.
    size_t Count(const wchar_t* type) { return OfType(window_.Notifications().received, type).size(); }

private:
    TestWindow window_;
    SkinUI::CContainerUI* root_ = nullptr;
    CRichEditUI* edit_ = nullptr;
};

// Pretends a system without the engine while it lives.
class EngineLibrary {
public:
    // A null path on destruction restores normal loading. Only controls created while this object
    // lives see the substitute library.
    explicit EngineLibrary(const wchar_t* path) { CTxtWinHost::SetLibraryForTests(path); }
    ~EngineLibrary() { CTxtWinHost::SetLibraryForTests(nullptr); }
};

// Counts pixels in the half-open area whose low 24 bits equal the colour.
int CountColour(const Dib& dib, const RECT& area, DWORD rgb) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += (dib.Pixel(x, y) & 0xFFFFFF) == rgb ? 1 : 0;
    return n;
}

// The first and last rows holding a pixel of the colour, or {-1,-1}.
std::pair<int, int> RowsOf(const Dib& dib, const RECT& area, DWORD rgb) {
    // The first row is set once, at the first match; the second is overwritten at every match, so
    // it ends at the last one.
    std::pair<int, int> rows = {-1, -1};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if ((dib.Pixel(x, y) & 0xFFFFFF) == rgb) {
                if (rows.first < 0)
                    rows.first = y;
                rows.second = y;
            }
    return rows;
}

} // namespace

TEST(CRichEditUITest, TextRoundTripsThroughTheEngine) {
    RichEdit made;
    ASSERT_NE(nullptr, made.Edit().GetHost()) << "the system's rich-text engine did not load";
    // Chinese text, lines separated by \r, and the empty string must all come back unchanged. This
    // shows that \r survives as the line separator and that an empty text clears the engine.
    const wchar_t* const texts[] = {
        L"plain",
        L"中文文本：你好，世界！",
        L"第一行\r第二行\rthird line",
        L"",
    };
    for (const wchar_t* text : texts) {
        made.Edit().SetText(text);
        EXPECT_EQ(std::wstring(text), made.Text());
    }
    // This text was given before the control had a host, so it must have been handed to the engine
    // when the control joined the window.
    RichEdit initial({}, L"启动器 3.0.16");
    EXPECT_EQ(L"启动器 3.0.16", initial.Text()) << "the text stored before the control joined its window";
}

TEST(CRichEditUITest, OneTextChangedPerEngineChange) {
    RichEdit made;
    ASSERT_NE(nullptr, made.Edit().GetHost());
    // Three characters produce three textchanged notifications; the Chinese character counts as
    // one because it is one UTF-16 unit.
    made.Type(L"ab中");
    EXPECT_EQ(L"ab中", made.Text());
    EXPECT_EQ(3u, made.Count(L"textchanged")) << "one per typed character";
    made.Edit().SetText(L"替换");
    EXPECT_EQ(4u, made.Count(L"textchanged")) << "one for the replaced text";
    // The caret starts at 0, so VK_RIGHT moves it without editing anything.
    made.Send(EM_SETSEL, 0, 0);
    made.Send(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(4u, made.Count(L"textchanged")) << "moving the caret changes nothing";
}

TEST(CRichEditUITest, ReturnGoesToTheEngineOrBecomesANotification) {
    struct Row {
        const char* label;
        Attributes attributes;
        bool ctrl;
        bool notified;
    };
    // Rows that notify expect the Return key-down to become one "return" notification and the text
    // to stay "ab". The others expect the Return to reach the engine as "ab\r". The value "TRUE"
    // counts as false, because the value comparison is case-sensitive.
    const Row rows[] = {
        {"defaults", {}, false, false},
        {"defaults, Ctrl+Return reaches the engine", {}, true, false},
        {"wantreturn false", {{L"wantreturn", L"false"}}, false, true},
        {"wantreturn TRUE is not true", {{L"wantreturn", L"TRUE"}}, false, true},
        {"wantctrlreturn false, plain Return", {{L"wantctrlreturn", L"false"}}, false, false},
        {"wantctrlreturn false, Ctrl+Return", {{L"wantctrlreturn", L"false"}}, true, true},
    };
    for (const Row& row : rows) {
        RichEdit made(row.attributes);
        ASSERT_NE(nullptr, made.Edit().GetHost());
        made.Edit().SetText(L"ab");
        BYTE keys[256] = {};
        // Ctrl is set in the thread's keyboard state, where GetKeyState reads it. It is cleared
        // again below so later rows start without Ctrl.
        GetKeyboardState(keys);
        keys[VK_CONTROL] = row.ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
        made.Send(WM_KEYDOWN, VK_RETURN, 1);
        if (!row.notified)
            made.Send(WM_CHAR, L'\r', 1);
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
        EXPECT_EQ(row.notified ? 1u : 0u, made.Count(L"return")) << row.label;
        EXPECT_EQ(row.notified ? L"ab" : L"ab\r", made.Text()) << row.label;
    }
}

TEST(CRichEditUITest, AttributesAsALayoutWritesThem) {
    struct Row {
        const char* label;
        const wchar_t* name;
        const wchar_t* value;
        bool (*check)(const CRichEditUI&);
    };
    // Name matching differs per attribute. "VScrollBar" and "WantTab" have no effect while
    // "MultiLine" and "MAXCHAR" do, so a change to how names are compared breaks some of these
    // rows. "vscrollbar" also adds ES_DISABLENOSCROLL and creates a bar object, and "textcolor"
    // skips leading blanks and the '#'.
    const Row rows[] = {
        {"vscrollbar", L"vscrollbar", L"true",
         [](const CRichEditUI& e) {
             return (e.GetStyle() & (WS_VSCROLL | ES_DISABLENOSCROLL)) == (WS_VSCROLL | ES_DISABLENOSCROLL) &&
                    e.GetVerticalScrollBar() != nullptr;
         }},
        {"VScrollBar is exact", L"VScrollBar", L"true",
         [](const CRichEditUI& e) { return (e.GetStyle() & WS_VSCROLL) == 0; }},
        {"hscrollbar", L"hscrollbar", L"true",
         [](const CRichEditUI& e) {
             return (e.GetStyle() & WS_HSCROLL) != 0 && e.GetHorizontalScrollBar() != nullptr;
         }},
        {"autovscroll", L"autovscroll", L"true",
         [](const CRichEditUI& e) { return (e.GetStyle() & ES_AUTOVSCROLL) != 0; }},
        {"autohscroll", L"autohscroll", L"true",
         [](const CRichEditUI& e) { return (e.GetStyle() & ES_AUTOHSCROLL) != 0; }},
        {"multiline off", L"MultiLine", L"false",
         [](const CRichEditUI& e) { return (e.GetStyle() & ES_MULTILINE) == 0; }},
        {"wanttab off", L"wanttab", L"false", [](const CRichEditUI& e) { return !e.IsWantTab(); }},
        {"WantTab is exact", L"WantTab", L"false", [](const CRichEditUI& e) { return e.IsWantTab(); }},
        {"transparent off", L"transparent", L"false",
         [](const CRichEditUI& e) { return !e.IsTransparent(); }},
        {"rich off", L"rich", L"false", [](const CRichEditUI& e) { return !e.IsRichText(); }},
        {"readonly", L"readonly", L"true",
         [](const CRichEditUI& e) { return e.IsReadOnly() && (e.GetStyle() & ES_READONLY) != 0; }},
        {"password", L"password", L"true",
         [](const CRichEditUI& e) { return (e.GetStyle() & ES_PASSWORD) != 0; }},
        {"align center", L"align", L"center",
         [](const CRichEditUI& e) { return (e.GetStyle() & (ES_CENTER | ES_RIGHT)) == ES_CENTER; }},
        {"align right", L"align", L"right",
         [](const CRichEditUI& e) { return (e.GetStyle() & (ES_CENTER | ES_RIGHT)) == ES_RIGHT; }},
        {"textcolor with blanks and #", L"textcolor", L"  #FF112233",
         [](const CRichEditUI& e) { return e.GetTextColor() == 0xFF112233u; }},
        {"maxchar", L"MAXCHAR", L"12", [](const CRichEditUI& e) { return e.GetLimitText() == 12; }},
        {"textpadding", L"textpadding", L"1,2,3,4",
         [](const CRichEditUI& e) {
             RECT p = e.GetTextPadding();
             return p.left == 1 && p.top == 2 && p.right == 3 && p.bottom == 4;
         }},
        {"tipvalue", L"tipvalue", L"请输入",
         [](const CRichEditUI& e) { return e.GetTipValue() == L"请输入"; }},
        {"tipvaluecolor", L"tipvaluecolor", L"#FF445566",
         [](const CRichEditUI& e) { return e.GetTipValueColor() == 0xFF445566u; }},
        {"tipvaluealign center", L"tipvaluealign", L"center",
         [](const CRichEditUI& e) {
             return e.GetTipValueAlign() == static_cast<UINT>(DT_SINGLELINE | DT_CENTER);
         }},
        {"tipvaluealign right", L"tipvaluealign", L"right",
         [](const CRichEditUI& e) {
             return e.GetTipValueAlign() == static_cast<UINT>(DT_SINGLELINE | DT_RIGHT);
         }},
    };
    for (const Row& row : rows) {
        // A fresh control per row means each check sees only that one attribute on top of the
        // defaults.
        CRichEditUI edit;
        edit.SetAttribute(row.name, row.value);
        EXPECT_TRUE(row.check(edit)) << row.label;
    }
    CRichEditUI fresh;
    EXPECT_EQ(std::wstring(L"RichEdit"), fresh.GetClass());
    EXPECT_EQ(&fresh, fresh.GetInterface(L"RichEdit"));
    EXPECT_EQ(nullptr, fresh.GetInterface(L"richedit")) << "the interface name compares exactly";
    // A fresh control's style is ES_MULTILINE alone. Disabling it drops its control flags from 3
    // to 0.
    EXPECT_EQ(static_cast<DWORD>(ES_MULTILINE), fresh.GetStyle());
    EXPECT_EQ(3u, fresh.GetControlFlags());
    fresh.SetEnabled(false);
    EXPECT_EQ(0u, fresh.GetControlFlags());
}

// What the host tells the engine follows the layout's style at start-up.
TEST(CRichEditUITest, HostPropertiesFollowTheLayout) {
    struct Row {
        const char* label;
        Attributes attributes;
        DWORD bitsSet;
        DWORD bitsClear;
        WORD alignment;
    };
    const DWORD wrap = SkinUI::kTxtBitWordWrap;
    // Word wrap is on by default. Either autohscroll or hscrollbar turns it off, since text that
    // can scroll sideways is not wrapped. The last row turns off rich text and multi-line and sets
    // read-only in a single layout.
    const Row rows[] = {
        {"defaults wrap words, rich, multi-line",
         {},
         wrap | SkinUI::kTxtBitRichText | SkinUI::kTxtBitMultiLine,
         0,
         PFA_LEFT},
        {"autohscroll stops wrapping", {{L"autohscroll", L"true"}}, 0, wrap, PFA_LEFT},
        {"hscrollbar stops wrapping", {{L"hscrollbar", L"true"}}, 0, wrap, PFA_LEFT},
        {"centred", {{L"align", L"center"}}, wrap, 0, PFA_CENTER},
        {"right", {{L"align", L"right"}}, wrap, 0, PFA_RIGHT},
        {"plain text, one line, read-only",
         {{L"rich", L"false"}, {L"multiline", L"false"}, {L"readonly", L"true"}},
         SkinUI::kTxtBitReadOnly,
         SkinUI::kTxtBitRichText | SkinUI::kTxtBitMultiLine,
         PFA_LEFT},
    };
    for (const Row& row : rows) {
        RichEdit made(row.attributes);
        CTxtWinHost* host = made.Edit().GetHost();
        ASSERT_NE(nullptr, host) << row.label;
        DWORD bits = 0;
        // An all-ones mask asks the host for every property bit at once.
        host->TxGetPropertyBits(0xFFFFFFFF, &bits);
        EXPECT_EQ(row.bitsSet, bits & row.bitsSet) << row.label;
        EXPECT_EQ(0u, bits & row.bitsClear) << row.label;
        EXPECT_EQ(row.alignment, host->GetParaFormat().wAlignment) << row.label;
    }
}

TEST(CRichEditUITest, MaxCharIsTheEngineLimit) {
    RichEdit made(Attributes{{L"maxchar", L"4"}});
    ASSERT_NE(nullptr, made.Edit().GetHost());
    DWORD length = 0;
    made.Edit().GetHost()->TxGetMaxLength(&length);
    EXPECT_EQ(4u, length);
    made.Edit().SetAttribute(L"maxchar", L"0");
    made.Edit().GetHost()->TxGetMaxLength(&length);
    EXPECT_EQ(0x7FFFu, length) << "a limit below 1 gives the engine its default";
    // Setting 9 after 0 shows that the fallback does not stick: the next valid limit goes straight
    // to the engine.
    made.Edit().SetAttribute(L"maxchar", L"9");
    made.Edit().GetHost()->TxGetMaxLength(&length);
    EXPECT_EQ(9u, length);
}

// Records the scroll messages the control sends its engine.
class ScrollRecorder : public CRichEditUI {
public:
    // Messages other than scrolls reach the real engine, so text and typing still work on a
    // recorder.
    HRESULT SendToTextServices(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        // Kept from the engine, which would put the bars back where its own
        // text leaves them.
        if (message == WM_VSCROLL || message == WM_HSCROLL) {
            sent.emplace_back(message, wParam);
            return S_OK;
        }
        return CRichEditUI::SendToTextServices(message, wParam, lParam, result);
    }
    // Each entry is the message and its wParam, in the order they were sent.
    std::vector<std::pair<UINT, WPARAM>> sent;
};

// The engine's scroll range shows a bar with the part of the text that does
// not fit the view, and hides it when everything fits.
TEST(CRichEditUITest, EngineScrollCallsDriveTheBars) {
    RichEdit made({{L"vscrollbar", L"true"}, {L"hscrollbar", L"true"}});
    CTxtWinHost* host = made.Edit().GetHost();
    ASSERT_NE(nullptr, host);
    SkinUI::CScrollBarUI* vertical = made.Edit().GetVerticalScrollBar();
    SkinUI::CScrollBarUI* horizontal = made.Edit().GetHorizontalScrollBar();
    ASSERT_NE(nullptr, vertical);
    ASSERT_NE(nullptr, horizontal);
    RECT client = host->GetClientRectangle();
    const int viewHeight = client.bottom - client.top;
    const int viewWidth = client.right - client.left;
    ASSERT_GT(viewHeight, 0);

    // The bar's range is the engine's span minus the view. 10 + view + 25, less the minimum 10 and
    // the view height, leaves 25. A span equal to the view leaves 0, which hides the bar.
    host->TxSetScrollRange(SB_VERT, 10, 10 + viewHeight + 25, TRUE);
    EXPECT_TRUE(vertical->IsVisible());
    EXPECT_EQ(25, vertical->GetScrollRange());
    host->TxSetScrollPos(SB_VERT, 20, TRUE);
    EXPECT_EQ(20, vertical->GetScrollPos());
    host->TxSetScrollRange(SB_VERT, 0, viewHeight, TRUE);
    EXPECT_FALSE(vertical->IsVisible()) << "a range no larger than the view hides the bar";

    // Same rule horizontally: a span of view + 40 gives a range of 40.
    host->TxSetScrollRange(SB_HORZ, 0, viewWidth + 40, TRUE);
    EXPECT_TRUE(horizontal->IsVisible());
    EXPECT_EQ(40, horizontal->GetScrollRange());
    host->TxShowScrollBar(SB_BOTH, FALSE);
    EXPECT_FALSE(horizontal->IsVisible());
    // Enabling shows the vertical bar again, even though its last range fitted the view.
    host->TxEnableScrollBar(SB_VERT, ESB_ENABLE_BOTH);
    EXPECT_TRUE(vertical->IsVisible());
    host->TxEnableScrollBar(SB_BOTH, ESB_DISABLE_BOTH);
    EXPECT_FALSE(vertical->IsVisible());
    EXPECT_FALSE(horizontal->IsVisible());
}

TEST(CRichEditUITest, ScrollOperationsGoToTheEngine) {
    using Op = void (CRichEditUI::*)();
    struct Row {
        const char* label;
        Op op;
        UINT message;
        WPARAM code;
    };
    const Row rows[] = {
        {"LineUp", &CRichEditUI::LineUp, WM_VSCROLL, SB_LINEUP},
        {"LineDown", &CRichEditUI::LineDown, WM_VSCROLL, SB_LINEDOWN},
        {"PageUp", &CRichEditUI::PageUp, WM_VSCROLL, SB_PAGEUP},
        {"PageDown", &CRichEditUI::PageDown, WM_VSCROLL, SB_PAGEDOWN},
        {"HomeUp", &CRichEditUI::HomeUp, WM_VSCROLL, SB_TOP},
        {"EndDown", &CRichEditUI::EndDown, WM_VSCROLL, SB_BOTTOM},
        {"LineLeft", &CRichEditUI::LineLeft, WM_HSCROLL, SB_LINELEFT},
        {"LineRight", &CRichEditUI::LineRight, WM_HSCROLL, SB_LINERIGHT},
        {"PageLeft", &CRichEditUI::PageLeft, WM_HSCROLL, SB_PAGELEFT},
        {"PageRight", &CRichEditUI::PageRight, WM_HSCROLL, SB_PAGERIGHT},
        {"HomeLeft", &CRichEditUI::HomeLeft, WM_HSCROLL, SB_LEFT},
        {"EndRight", &CRichEditUI::EndRight, WM_HSCROLL, SB_RIGHT},
    };
    // The recorder is handed to RichEdit as its edit; this pointer is kept to read what it
    // recorded.
    auto* recorder = new ScrollRecorder;
    RichEdit made({{L"vscrollbar", L"true"}}, nullptr, recorder);
    ASSERT_NE(nullptr, made.Edit().GetHost());
    for (const Row& row : rows) {
        recorder->sent.clear();
        (made.Edit().*row.op)();
        ASSERT_EQ(1u, recorder->sent.size()) << row.label;
        EXPECT_EQ(row.message, recorder->sent[0].first) << row.label;
        EXPECT_EQ(row.code, recorder->sent[0].second) << row.label;
    }

    CTxtWinHost* host = made.Edit().GetHost();
    RECT client = host->GetClientRectangle();
    // A range 80 beyond the view makes position 30 valid.
    host->TxSetScrollRange(SB_VERT, 0, client.bottom - client.top + 80, TRUE);
    recorder->sent.clear();
    made.Edit().SetScrollPos(SIZE{0, 30});
    ASSERT_EQ(1u, recorder->sent.size());
    // MAKEWPARAM packs SB_THUMBPOSITION into the low word and 30 into the high word. The bar shows
    // 30 even though the engine never received the message, so the control moves the bar itself.
    EXPECT_EQ(static_cast<WPARAM>(MAKEWPARAM(SB_THUMBPOSITION, 30)), recorder->sent[0].second);
    EXPECT_EQ(30, made.Edit().GetVerticalScrollBar()->GetScrollPos());
}

// In plain-text mode a line down that leaves the bar where it was puts it
// at the end of its range.
TEST(CRichEditUITest, PlainTextLineDownAtTheEndReachesTheEnd) {
    // The range is 80 and the position 10. The recorder withholds LineDown from the engine, so the
    // position would stay at 10. A plain-text control then moves the bar to 80, the end of its
    // range, while a rich one leaves it at 10.
    for (bool rich : {true, false}) {
        RichEdit made({{L"vscrollbar", L"true"}, {L"rich", rich ? L"true" : L"false"}}, nullptr,
                      new ScrollRecorder);
        CTxtWinHost* host = made.Edit().GetHost();
        ASSERT_NE(nullptr, host);
        RECT client = host->GetClientRectangle();
        host->TxSetScrollRange(SB_VERT, 0, client.bottom - client.top + 80, TRUE);
        host->TxSetScrollPos(SB_VERT, 10, TRUE);
        made.Edit().LineDown();
        EXPECT_EQ(rich ? 10 : 80, made.Edit().GetVerticalScrollBar()->GetScrollPos()) << rich;
    }
}

TEST(CRichEditUITest, ReleasingTheControlDeletesTheHost) {
    // Hosts from other tests may still be alive, so the check is relative to this starting count.
    int before = CTxtWinHost::LiveCount();
    {
        RichEdit made({}, L"文本");
        ASSERT_NE(nullptr, made.Edit().GetHost());
        EXPECT_EQ(before + 1, CTxtWinHost::LiveCount());
        EXPECT_EQ(1u, made.Edit().GetHost()->GetRefCount()) << "the engine holds no reference of its own";
    }
    // Leaving the scope destroys the window and the control, and the host with them.
    EXPECT_EQ(before, CTxtWinHost::LiveCount());
}

// Without the engine the control has no host: it paints its background and
// tip, answers S_FALSE and keeps attribute changes in its own fields.
TEST(CRichEditUITest, WithoutTheEngine) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring noEntryPoint = std::wstring(system) + L"\\kernel32.dll";
    const std::wstring missing = std::wstring(system) + L"\\no-such-engine.dll";
    // One path names no file. The other names a library that exists but lacks the engine's entry
    // point. Both must end with no host and no leaked host object.
    for (const std::wstring& library : {missing, noEntryPoint}) {
        EngineLibrary fake(library.c_str());
        int before = CTxtWinHost::LiveCount();
        RichEdit made({{L"bkcolor", L"#FF2040A0"},
                       {L"font", L"1"},
                       {L"tipvalue", L"WWW"},
                       {L"tipvaluecolor", L"#FFFF0000"}},
                      L"stored");
        EXPECT_EQ(nullptr, made.Edit().GetHost());
        EXPECT_EQ(before, CTxtWinHost::LiveCount()) << "the failed host is deleted";
        // Without a host the text given at construction cannot be read back.
        EXPECT_EQ(L"", made.Text());
        LRESULT result = 0;
        EXPECT_EQ(S_FALSE, made.Edit().SendToTextServices(WM_CHAR, L'a', 0, &result));
        made.Edit().SetAttribute(L"maxchar", L"3");
        made.Edit().SetAttribute(L"textcolor", L"#FF00FF00");
        made.Edit().SetAttribute(L"rich", L"false");
        // Attribute changes land in the control's own fields even though no engine receives them.
        EXPECT_EQ(3, made.Edit().GetLimitText());
        EXPECT_FALSE(made.Edit().IsRichText());
        EXPECT_EQ(SIZE({0, 0}).cx, made.Edit().MeasureSize(SIZE{300, 300}).cx);

        // The 220x120 DIB leaves a 10-pixel border around the control at (10,10)-(210,110).
        Dib dib(220, 120, 0xFFFFFFFF);
        RECT all = {0, 0, 220, 120};
        EXPECT_TRUE(made.Edit().Paint(dib.Dc(), all, nullptr));
        RECT inside = {10, 10, 210, 110};
        EXPECT_GT(CountColour(dib, inside, 0x2040A0), 100) << "the background";
        EXPECT_GT(CountColour(dib, inside, 0xFF0000), 10) << "the tip of an empty control";
        // The band 0 to 10 lies above the control, so any background colour there would mean
        // painting outside its position.
        EXPECT_EQ(0, CountColour(dib, RECT{0, 0, 220, 10}, 0x2040A0)) << "nothing outside the control";
    }
}

// The tip shows while the control is empty, at the top of a multi-line
// control and centred in a single-line one; text hides it.
TEST(CRichEditUITest, TipShowsWhileEmpty) {
    for (bool multiLine : {true, false}) {
        RichEdit made({{L"tipvalue", L"WWW"},
                       {L"font", L"1"},
                       {L"tipvaluecolor", L"#FFFF0000"},
                       {L"multiline", multiLine ? L"true" : L"false"}});
        ASSERT_NE(nullptr, made.Edit().GetHost());
        RECT control = {10, 10, 210, 110};
        {
            Dib dib(220, 120);
            made.Edit().Paint(dib.Dc(), RECT{0, 0, 220, 120}, nullptr);
            std::pair<int, int> rows = RowsOf(dib, control, 0xFF0000);
            ASSERT_GE(rows.first, 0) << multiLine;
            // The big font's height is measured by selecting it into a screen DC. The previous
            // object is put back before the DC is released.
            HDC screen = GetDC(nullptr);
            HGDIOBJ old = SelectObject(screen, made.Window().Manager().GetFont(RichEdit::kBigFont));
            TEXTMETRICW metrics = {};
            GetTextMetricsW(screen, &metrics);
            SelectObject(screen, old);
            ReleaseDC(nullptr, screen);
            int height = metrics.tmHeight;
            // Multi-line: the tip's first row must lie within one line height of the control's top
            // at 10. Single-line: the middle of its rows must be within half a line, plus 1, of
            // 60, the middle of 10..110.
            if (multiLine) {
                EXPECT_LT(rows.first, 10 + height) << "top line";
            } else {
                int middle = (rows.first + rows.second) / 2;
                EXPECT_NEAR(60, middle, height / 2 + 1) << "vertically centred";
            }
        }
        // Any text, even one character, hides the tip.
        made.Edit().SetText(L"x");
        Dib dib(220, 120);
        made.Edit().Paint(dib.Dc(), RECT{0, 0, 220, 120}, nullptr);
        EXPECT_EQ(0, CountColour(dib, control, 0xFF0000)) << "text hides the tip";
    }
}

// The engine draws the text inside the client rectangle, Chinese included.
TEST(CRichEditUITest, EngineDrawsTheTextInItsClientRectangle) {
    // The padding 20,20,4,4 shrinks the control's (10,10)-(210,110) to a client rectangle of
    // (30,30)-(206,106). The checks below count text pixels inside that rectangle and none in the
    // top and left padding bands from 10 to 30.
    RichEdit made({{L"textcolor", L"#FF0000C0"},
                   {L"bkcolor", L"#FFFFFFFF"},
                   {L"textpadding", L"20,20,4,4"},
                   {L"font", L"2"}});
    ASSERT_NE(nullptr, made.Edit().GetHost());
    made.Edit().SetText(L"富文本编辑框\r中文 Chinese");
    made.Edit().SetPos(RECT{10, 10, 210, 110});
    Dib dib(220, 120);
    made.Edit().Paint(dib.Dc(), RECT{0, 0, 220, 120}, nullptr);
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(dib.Dc(), OBJ_BITMAP));
    // The bitmap selected into the DIB's DC is saved as an opaque screenshot for visual
    // inspection; the checks below do not depend on it.
    screenshot::SaveDib(bitmap, "richedit-chinese", screenshot::Alpha::Opaque);
    EXPECT_GT(CountColour(dib, RECT{30, 30, 206, 106}, 0x0000C0), 50) << "text inside the client rectangle";
    EXPECT_EQ(0, CountColour(dib, RECT{10, 10, 210, 30}, 0x0000C0)) << "nothing in the top padding";
    EXPECT_EQ(0, CountColour(dib, RECT{10, 10, 30, 110}, 0x0000C0)) << "nothing in the left padding";
}

// The engine's notifications other than a change reach the window as
// WM_NOTIFY with the window and its id; unknown codes do not.
TEST(CRichEditUITest, EngineNotificationsReachTheWindow) {
    RichEdit made;
    HWND window = made.Window().Handle();
    SELCHANGE record = {};
    // The control fills the record's header with the window handle and the code before forwarding
    // it.
    made.Edit().OnTextServicesNotify(EN_SELCHANGE, &record);
    EXPECT_EQ(window, record.nmhdr.hwndFrom);
    EXPECT_EQ(static_cast<UINT>(EN_SELCHANGE), record.nmhdr.code);
    NMHDR other = {};
    // EN_UPDATE is not forwarded, so its header keeps its zeroed hwndFrom.
    made.Edit().OnTextServicesNotify(EN_UPDATE, &other);
    EXPECT_EQ(nullptr, other.hwndFrom) << "not forwarded";
    // A null record is accepted for codes that need none. EN_LINK produces no textchanged, while
    // EN_CHANGE produces exactly one.
    made.Edit().OnTextServicesNotify(EN_LINK, nullptr);
    EXPECT_EQ(0u, made.Count(L"textchanged"));
    made.Edit().OnTextServicesNotify(EN_CHANGE, nullptr);
    EXPECT_EQ(1u, made.Count(L"textchanged"));
}
