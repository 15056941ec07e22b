/*
 * Tests the date control: the text it shows, its class and interface names, and the native picker
 * it opens while it holds the focus. The fixture shows a window with the date control and a button
 * at fixed positions. Tests drive the picker with the messages it would send or receive, then pump
 * messages until the control reports its picker closed. A last test checks the order of paints
 * when the picker sits over a layered window and when it sits over a plain one.
 */
#include "CDateTimeUI.h"

#include "CButtonUI.h"
#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::TestWindow;
using SkinUI::CDateTimeUI;

namespace {

// Zero-padded year-month-day, the form the control's text is compared against: 2024, 3, 7 gives
// "2024-03-07", ten characters plus the terminator within 16.
std::wstring DateText(const SYSTEMTIME& time) {
    wchar_t text[16] = {};
    _snwprintf(text, 16, L"%04u-%02u-%02u", time.wYear, time.wMonth, time.wDay);
    return text;
}

// Only the date fields are set and the rest stay zero, so results compared through DateText ignore
// the time of day.
SYSTEMTIME Date(WORD year, WORD month, WORD day) {
    SYSTEMTIME time = {};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    return time;
}

class DateTimeFixture : public ::testing::Test {
protected:
    // The window is shown and brought to the front so that focus changes and the picker's native
    // window behave as they would for a user.
    void SetUp() override {
        ASSERT_NE(nullptr, window_.Handle());
        ShowWindow(window_.Handle(), SW_SHOW);
        SetForegroundWindow(window_.Handle());
        auto* root = new SkinUI::CContainerUI;
        root->SetAttribute(L"bkcolor", L"#FFFFFFFF");
        window_.Manager().AttachRoot(root);
        date_ = new CDateTimeUI;
        date_->ApplyAttributeList(L"float=\"true\" pos=\"10,10,210,36\"");
        root->Add(date_);
        button_ = new SkinUI::CButtonUI;
        button_->ApplyAttributeList(L"float=\"true\" pos=\"10,60,110,90\"");
        root->Add(button_);
        UpdateWindow(window_.Handle());
    }

    // Returns the picker window that the focus gain opened, or nullptr if none was made.
    HWND Open() {
        window_.Manager().SetFocus(date_);
        return date_->GetNativeWindow();
    }
    // False if PumpUntil gives up before the control drops its native window.
    bool WaitClosed() {
        return window_.PumpUntil([this] { return date_->GetNativeWindow() == nullptr; });
    }
    // What the picker tells its parent, through the paint window's road.
    void Notify(HWND native, UINT code) {
        // The control ID is read from the picker window and is sent both in the header and as
        // wParam, as a real WM_NOTIFY would carry it.
        NMDATETIMECHANGE change = {};
        change.nmhdr.hwndFrom = native;
        change.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(native));
        change.nmhdr.code = code;
        SendMessageW(window_.Handle(), WM_NOTIFY, change.nmhdr.idFrom, reinterpret_cast<LPARAM>(&change));
    }
    // Sets the picker's date with GDT_VALID; no notification follows by itself, so tests call
    // Notify afterwards.
    void Pick(HWND native, SYSTEMTIME time) {
        SendMessageW(native, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
    }

    TestWindow window_{300, 120};
    CDateTimeUI* date_ = nullptr;
    SkinUI::CButtonUI* button_ = nullptr;
};

} // namespace

// Needs no window: a new control shows today's date. GetInterface matches "DateTime" only in that
// exact case.
TEST(CDateTimeUITest, ShowsTodayAndItsNames) {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    CDateTimeUI date;
    EXPECT_EQ(DateText(now), std::wstring(date.GetText().GetData()));
    EXPECT_EQ(std::wstring(L"DateTimeUI"), date.GetClass());
    EXPECT_EQ(&date, date.GetInterface(L"DateTime"));
    EXPECT_EQ(nullptr, date.GetInterface(L"datetime"));
    date.SetTime(Date(2024, 3, 7));
    EXPECT_EQ(std::wstring(L"2024-03-07"), date.GetText().GetData());
}

// The calendar's close-up takes the date and closes the picker; a change
// is shown at once; Escape restores the date the picker opened with.
TEST_F(DateTimeFixture, CloseUpTakesTheDateAndEscapeRestores) {
    date_->SetTime(Date(2020, 1, 2));
    HWND native = Open();
    ASSERT_NE(nullptr, native);
    SYSTEMTIME shown = {};
    SendMessageW(native, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(L"2020-01-02", DateText(shown));
    UpdateWindow(native);
    screenshot::SaveWindow(window_.Handle(), "date-picker-open");

    // The change notification updates the text at once; Escape then closes the picker and brings
    // back 2020-01-02, the date it opened with.
    Pick(native, Date(2021, 5, 6));
    Notify(native, DTN_DATETIMECHANGE);
    EXPECT_EQ(std::wstring(L"2021-05-06"), date_->GetText().GetData());
    SendMessageW(native, WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(std::wstring(L"2020-01-02"), date_->GetText().GetData());

    // Focus is moved away first, so that the SetFocus in Open is a real change of focus and opens
    // a new picker.
    window_.Manager().SetFocus(button_);
    native = Open();
    ASSERT_NE(nullptr, native);
    // The drop-down then close-up pair commits the picked 2024-03-07 and closes the picker.
    Notify(native, DTN_DROPDOWN);
    Pick(native, Date(2024, 3, 7));
    Notify(native, DTN_CLOSEUP);
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(std::wstring(L"2024-03-07"), date_->GetText().GetData());
}

TEST_F(DateTimeFixture, FocusLossClosesUnlessTheCalendarIsDown) {
    HWND native = Open();
    ASSERT_NE(nullptr, native);
    Notify(native, DTN_DROPDOWN);
    // A condition that never holds, bounded by 100, only pumps messages; the picker must survive
    // that while the calendar is marked down.
    SetFocus(window_.Handle());
    window_.PumpUntil([] { return false; }, 100);
    EXPECT_EQ(native, date_->GetNativeWindow()) << "the calendar holds the focus while down";
    Notify(native, DTN_CLOSEUP);
    ASSERT_TRUE(WaitClosed());

    window_.Manager().SetFocus(button_);
    native = Open();
    ASSERT_NE(nullptr, native) << "opens again";
    // With no drop-down notice, the same focus loss closes the picker.
    SetFocus(window_.Handle());
    EXPECT_TRUE(WaitClosed());
}

TEST_F(DateTimeFixture, EmptyTextOpensOnToday) {
    // A set date followed by empty text: opening shows today, and GetTime reports today rather
    // than 1999-12-31.
    date_->SetTime(Date(1999, 12, 31));
    date_->SetText(L"");
    HWND native = Open();
    ASSERT_NE(nullptr, native);
    SYSTEMTIME shown = {};
    SendMessageW(native, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown));
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    EXPECT_EQ(DateText(now), DateText(shown));
    EXPECT_EQ(DateText(now), DateText(date_->GetTime()));
}

namespace {

// Notes, each time the window's tree paints it, whether the picker was still
// waiting for its own paint then.
class PaintProbe : public SkinUI::CControlUI {
public:
    // Passing FALSE to GetUpdateRect leaves the picker's pending region unerased, so recording it
    // here does not change what is recorded next.
    bool PaintContent(HDC dc, const RECT& paint, SkinUI::CControlUI* stop) override {
        if (picker != nullptr)
            pickerPending.push_back(GetUpdateRect(picker, nullptr, FALSE) != FALSE);
        return SkinUI::CControlUI::PaintContent(dc, paint, stop);
    }
    // Left null until the picker is open and settled, so paints before that point are not
    // recorded.
    HWND picker = nullptr;
    std::vector<bool> pickerPending;
};

// True while the window has a non-empty update region.
bool Pending(HWND window) {
    return GetUpdateRect(window, nullptr, FALSE) != FALSE;
}

} // namespace

// The picker's paint first has a pending paint of a layered window done,
// whose image is all it shows; a plain window's paint is left to the system.
TEST(CDateTimeUITest, PaintOverALayeredWindowPaintsTheWindowFirst) {
    // Layered expects the window painted during the picker's paint, with the probe seeing the
    // picker still pending once. Plain expects the window still pending and no probe paint.
    struct Row {
        const char* label;
        bool layered;
        bool windowStillPending;
        std::vector<bool> pickerPendingAtWindowPaints;
    };
    const Row rows[] = {
        {"layered", true, false, {true}},
        {"plain", false, true, {}},
    };
    for (const Row& row : rows) {
        TestWindow window(300, 120);
        ASSERT_NE(nullptr, window.Handle()) << row.label;
        ShowWindow(window.Handle(), SW_SHOW);
        SetForegroundWindow(window.Handle());
        auto* root = new SkinUI::CContainerUI;
        root->SetAttribute(L"bkcolor", L"#FFFFFFFF");
        window.Manager().AttachRoot(root);
        auto* date = new CDateTimeUI;
        date->ApplyAttributeList(L"float=\"true\" pos=\"10,10,210,36\"");
        root->Add(date);
        auto* probe = new PaintProbe;
        probe->ApplyAttributeList(L"float=\"true\" pos=\"10,60,110,90\" bkcolor=\"#FF3060C0\"");
        root->Add(probe);
        window.Manager().SetLayered(row.layered);
        // Laid out first: the picker opens over the control's place.
        ASSERT_TRUE(window.PumpUntil([&] { return !Pending(window.Handle()); })) << row.label;
        window.Manager().SetFocus(date);
        HWND picker = date->GetNativeWindow();
        ASSERT_NE(nullptr, picker) << row.label;
        // Both windows are fully painted first, so any pending paint later comes only from the two
        // invalidations below.
        ASSERT_TRUE(window.PumpUntil([&] { return !Pending(window.Handle()) && !Pending(picker); }))
            << row.label;

        probe->picker = picker;
        RECT probeRect = probe->GetPos();
        // The probe's area in the window and the whole picker are marked for repainting, without
        // erasing.
        window.Manager().Invalidate(probeRect);
        InvalidateRect(picker, nullptr, FALSE);
        ASSERT_EQ(picker, date->GetNativeWindow()) << row.label << ": still open";
        ASSERT_TRUE(Pending(window.Handle())) << row.label;
        ASSERT_TRUE(Pending(picker)) << row.label;
        // Paints the picker alone; any paint of the main window that happens here is caused by the
        // picker's paint.
        UpdateWindow(picker);
        EXPECT_FALSE(Pending(picker)) << row.label;
        EXPECT_EQ(row.windowStillPending, Pending(window.Handle())) << row.label;
        EXPECT_EQ(row.pickerPendingAtWindowPaints, probe->pickerPending) << row.label;
        // The screenshot is saved only for the layered row.
        if (row.layered)
            screenshot::SaveWindow(window.Handle(), "date-picker-over-layered-window");
    }
}
