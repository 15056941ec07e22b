/*
 * Tests WindowImplBase end to end against skin layouts read from a resource zip. A global
 * environment sets the module instance, registers the control classes and loads the zip before any
 * test, so Create can find the layouts. The fixture opens a SkinWindow and pumps messages, through
 * the framework's pre-translation, until the layout has placed its body. The tests then check
 * pixels, non-client hit tests, the default buttons, close and activation handling, keys, size
 * limits, the window region and a custom tooltip. A final test starts a separate program whose
 * skin is missing, closes that program's message box, and checks its text and exit code.
 */
#include "CCustomToolTipWnd.h"
#include "CControlUI.h"
#include "CPaintManagerUI.h"
#include "ControlClasses.h"
#include "Screenshot.h"
#include "WindowPixels.h"
#include "WindowImplBase.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using SkinUI::CControlUI;
using SkinUI::CPaintManagerUI;
using SkinUI::WindowImplBase;

namespace {

// The program's start-up as far as windows need it: the module, the control
// classes and the skin zip from the resources.
class SkinEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
        SkinUI::RegisterControlClasses();
        // Only the resource lookup is asserted, because every window test depends on the zip being
        // registered.
        HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(132), L"ZIPRES");
        ASSERT_NE(resource, nullptr);
        HGLOBAL data = LoadResource(nullptr, resource);
        CPaintManagerUI::SetResourceZip(LockResource(data), SizeofResource(nullptr, resource));
    }
};
// Registration happens during static initialisation, before main runs the tests. Google Test takes
// ownership of the environment object.
const ::testing::Environment* const kSkinEnvironment =
    ::testing::AddGlobalTestEnvironment(new SkinEnvironment);

// Runs the window messages, through the framework's pre-translation, until
// the condition holds or a generous ceiling passes.
bool PumpUntil(const std::function<bool()>& done, DWORD ceilingMs = 10000) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A message the framework's TranslateMessage accepts is consumed there and not
            // dispatched again. This is the path that lets default keys such as Escape be seen.
            if (!CPaintManagerUI::TranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // done() is checked only after the queue has been drained, so at least one full pumping
        // pass always happens.
        if (done())
            return true;
        if (GetTickCount() - start > ceilingMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

class SkinWindow : public WindowImplBase {
public:
    explicit SkinWindow(const wchar_t* skin = L"main.xml") : skin_(skin) {}

    const wchar_t* GetWindowClassName() const override { return L"SkinUITestSkinWnd"; }
    const wchar_t* GetSkinFile() override { return skin_; }
    // Records whether the layout root already exists when InitWindow runs.
    void InitWindow() override { initRootSet = manager_.GetRoot() != nullptr; }
    LRESULT OnDefaultKey(WPARAM key) override {
        defaultKeys.push_back(key);
        return WindowImplBase::OnDefaultKey(key);
    }
    // Every WM_KEYDOWN that reaches the window is recorded. WM_CLOSE is counted, and with
    // keepOnClose left true it is marked handled, which stops the close.
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM, bool& handled) override {
        if (message == WM_KEYDOWN)
            keysSeen.push_back(wParam);
        if (message == WM_CLOSE) {
            ++closes;
            handled = keepOnClose;
        }
        return 0;
    }
    void OnFinalMessage(HWND window) override {
        WindowImplBase::OnFinalMessage(window);
        finalSeen = true;
    }

    HWND Open(int x = 100, int y = 100) {
        // Width and height are 0. The first test shows the window still ends up 320 by 200, as the
        // layout sizes it.
        HWND window = Create(nullptr, L"skin test", WS_OVERLAPPEDWINDOW, 0, x, y, 0, 0);
        if (window != nullptr) {
            ::ShowWindow(window, SW_SHOWNOACTIVATE);
            UpdateWindow(window);
        }
        return window;
    }
    CControlUI* Find(const wchar_t* name) { return manager_.FindControl(name); }

    bool initRootSet = false;
    bool keepOnClose = true;
    bool finalSeen = false;
    int closes = 0;
    std::vector<WPARAM> defaultKeys;
    std::vector<WPARAM> keysSeen;

private:
    const wchar_t* skin_;
};

// Owns an open window and destroys it at the end of the test.
class WindowImplBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.reset(new SkinWindow());
        hwnd_ = window_->Open();
        ASSERT_NE(hwnd_, nullptr);
        // Find(L"body") must succeed, because its result is dereferenced. A bottom above 0 means
        // the layout pass has run.
        ASSERT_TRUE(PumpUntil([&] { return window_->Find(L"body")->GetPos().bottom > 0; }))
            << "the layout was never placed";
    }
    void TearDown() override {
        // A test may already have destroyed the window, for example through closebtn. The
        // unique_ptr then frees the object after this.
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
    }

    LRESULT HitTest(int clientX, int clientY) {
        POINT point = {clientX, clientY};
        // WM_NCHITTEST takes screen coordinates, so the client point is converted first.
        ClientToScreen(hwnd_, &point);
        return SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    }

    std::unique_ptr<SkinWindow> window_;
    HWND hwnd_ = nullptr;
};

TEST_F(WindowImplBaseTest, TheSkinLayoutBuildsAWindowWhosePixelsFollowIt) {
    EXPECT_TRUE(window_->initRootSet);
    RECT rc = {};
    GetWindowRect(hwnd_, &rc);
    EXPECT_EQ(rc.right - rc.left, 320);
    EXPECT_EQ(rc.bottom - rc.top, 200);
    // The window was created with WS_OVERLAPPEDWINDOW, so a missing caption bit shows that the
    // skinned window removed it.
    EXPECT_EQ(GetWindowLongW(hwnd_, GWL_STYLE) & WS_CAPTION, 0);

    // Pixels are read only once the body colour appears. Before that, a check could sample a
    // window that has not been painted yet.
    ASSERT_TRUE(PumpUntil([&] { return WindowPixels(hwnd_).At(10, 100) == 0x2060A0; })) << "never painted";
    WindowPixels pixels(hwnd_);
    screenshot::SaveDib(pixels.Dib(), "skinned-window", screenshot::Alpha::Opaque);
    struct Row {
        const char* region;
        int x;
        int y;
        DWORD color;
    } rows[] = {
        {"caption bar", 10, 20, 0xC03020},
        {"grip, coloured by the included style file", 280, 20, 0x20A040},
        {"maxbtn, in the place the hidden restorebtn leaves", 310, 20, 0x808080},
        {"body", 10, 100, 0x2060A0},
        {"body bottom-right", 315, 195, 0x2060A0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(pixels.At(row.x, row.y), row.color) << row.region;
}

TEST_F(WindowImplBaseTest, HitTestsFollowSizeBoxAndCaption) {
    struct Row {
        const char* where;
        int x;
        int y;
        LRESULT expected;
    } rows[] = {
        {"top-left corner", 2, 2, HTTOPLEFT},
        {"top edge", 100, 2, HTTOP},
        {"top-right corner", 318, 2, HTTOPRIGHT},
        {"left edge", 2, 100, HTLEFT},
        {"right edge", 318, 100, HTRIGHT},
        {"bottom-left corner", 2, 198, HTBOTTOMLEFT},
        {"bottom edge", 100, 198, HTBOTTOM},
        {"bottom-right corner", 318, 198, HTBOTTOMRIGHT},
        {"plain control in the caption", 10, 20, HTCAPTION},
        {"grip, not a static class", 280, 20, HTCLIENT},
        {"body below the caption", 10, 100, HTCLIENT},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HitTest(row.x, row.y), row.expected) << row.where;
}

TEST_F(WindowImplBaseTest, MaximisingSwapsTheButtonsAndTheCaptionReachesTheCorner) {
    CControlUI* maxButton = window_->Find(L"maxbtn");
    CControlUI* restoreButton = window_->Find(L"restorebtn");
    ASSERT_NE(maxButton, nullptr);
    ASSERT_NE(restoreButton, nullptr);

    SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ASSERT_TRUE(IsZoomed(hwnd_));
    EXPECT_FALSE(maxButton->IsVisible());
    EXPECT_TRUE(restoreButton->IsVisible());
    // Waits for the layout to reach the maximised width before hit testing, so the corner test
    // sees the new layout.
    PumpUntil([&] { return window_->Find(L"body")->GetPos().right > 320; });
    EXPECT_EQ(HitTest(2, 2), HTCAPTION) << "no sizing border while maximised";

    // The default button handler restores through the same command.
    window_->GetPaintManager()->SendNotify(restoreButton, L"click");
    EXPECT_FALSE(IsZoomed(hwnd_));
    EXPECT_TRUE(maxButton->IsVisible());
    EXPECT_FALSE(restoreButton->IsVisible());
}

TEST_F(WindowImplBaseTest, DefaultButtonsMinimiseAndClose) {
    window_->GetPaintManager()->SendNotify(window_->Find(L"grip"), L"click");
    EXPECT_FALSE(IsIconic(hwnd_)) << "a click on another control does nothing";

    // The body is renamed because the default handler picks its action from the sender's name. The
    // same control then acts as the minimise button and later as the close button.
    CControlUI* minButton = window_->Find(L"body");
    minButton->SetName(L"minbtn");
    window_->GetPaintManager()->SendNotify(minButton, L"click");
    EXPECT_TRUE(IsIconic(hwnd_));
    // Restores the window so the close step starts from a normal window.
    SendMessageW(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);

    // With keepOnClose false, WM_CLOSE is not marked handled and the window is destroyed. The
    // final message arrives through the pump.
    window_->keepOnClose = false;
    minButton->SetName(L"closebtn");
    window_->GetPaintManager()->SendNotify(minButton, L"click");
    EXPECT_TRUE(PumpUntil([&] { return window_->finalSeen; }));
    EXPECT_FALSE(IsWindow(hwnd_));
}

TEST_F(WindowImplBaseTest, AltF4SendsCloseInsteadOfDestroying) {
    // SC_CLOSE reaches the window as WM_CLOSE, which HandleCustomMessage counts and marks handled.
    SendMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(window_->closes, 1);
    EXPECT_TRUE(IsWindow(hwnd_)) << "the derived window kept itself open";
}

TEST_F(WindowImplBaseTest, NcActivateDrawsNoFrameUnlessMinimised) {
    EXPECT_EQ(SendMessageW(hwnd_, WM_NCACTIVATE, FALSE, 0), 1);
    EXPECT_EQ(SendMessageW(hwnd_, WM_NCACTIVATE, TRUE, 0), 0);
    SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(IsIconic(hwnd_));
    EXPECT_EQ(SendMessageW(hwnd_, WM_NCACTIVATE, TRUE, 0), 1) << "the system's answer for a minimised window";
}

TEST_F(WindowImplBaseTest, EscapeAsksTheDefaultKeyAndStillReachesTheWindow) {
    // Posting, rather than sending, makes the keys pass through PumpUntil's pre-translation.
    // Escape and Return go to OnDefaultKey, and all three keys still reach HandleCustomMessage.
    PostMessageW(hwnd_, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(hwnd_, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(hwnd_, WM_KEYDOWN, 'A', 0);
    ASSERT_TRUE(PumpUntil([&] { return window_->keysSeen.size() == 3; }));
    EXPECT_EQ(window_->defaultKeys, (std::vector<WPARAM>{VK_ESCAPE, VK_RETURN}));
    EXPECT_EQ(window_->keysSeen, (std::vector<WPARAM>{VK_ESCAPE, VK_RETURN, 'A'}));
}

TEST_F(WindowImplBaseTest, MinMaxInfoComesFromTheWorkAreaAndTheLayout) {
    RECT work = {};
    // Maximised size and position are expected to match the work area. The minimum track size of
    // 200 by 100 comes from the layout.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    MINMAXINFO info = {};
    SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMaxSize.x, work.right - work.left);
    EXPECT_EQ(info.ptMaxSize.y, work.bottom - work.top);
    EXPECT_EQ(info.ptMaxPosition.x, work.left);
    EXPECT_EQ(info.ptMaxTrackSize.x, work.right - work.left) << "no maxinfo: the work area";
    EXPECT_EQ(info.ptMinTrackSize.x, 200);
    EXPECT_EQ(info.ptMinTrackSize.y, 100);
}

TEST_F(WindowImplBaseTest, TheRegionIsRoundedByTheLayoutsCorner) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into the region passed in, so the same region object can be reused for
    // both windows.
    ASSERT_NE(GetWindowRgn(hwnd_, region), ERROR);
    EXPECT_TRUE(PtInRegion(region, 0, 0)) << "no corner: the plain rectangle";
    EXPECT_TRUE(PtInRegion(region, 319, 199));

    // The window object lives on the stack, so its window is destroyed before the object goes out
    // of scope at the end of the test.
    SkinWindow round(L"round.xml");
    HWND roundWindow = round.Open(450, 100);
    ASSERT_NE(roundWindow, nullptr);
    ASSERT_NE(GetWindowRgn(roundWindow, region), ERROR);
    EXPECT_FALSE(PtInRegion(region, 1, 1)) << "cut off by the rounded corner";
    EXPECT_FALSE(PtInRegion(region, 198, 118));
    EXPECT_TRUE(PtInRegion(region, 100, 1));
    EXPECT_TRUE(PtInRegion(region, 100, 60));
    DeleteObject(region);
    DestroyWindow(roundWindow);
}

TEST_F(WindowImplBaseTest, CustomTooltipFillsContentAndSitsCentredBelowItsControl) {
    CControlUI* body = window_->Find(L"body");
    body->SetToolTip(L"tip text");
    HWND tooltip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0,
                        0, 10, 10, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(tooltip, nullptr);
    // Subclasses a plain system tooltip so the custom window can lay out its own content, bound to
    // the body control.
    SkinUI::CCustomToolTipWnd custom(body);
    ASSERT_EQ(custom.Subclass(tooltip), tooltip);
    custom.Init(
        L"<Window size=\"120,30\"><HorizontalLayout><Control name=\"content\"/><Control name=\"Content\"/>"
        L"</HorizontalLayout></Window>",
        7);
    EXPECT_EQ(custom.GetParam(), 7);
    CPaintManagerUI* manager = custom.GetPaintManager();
    ASSERT_NE(manager->FindControl(L"content"), nullptr);
    // Only the control named exactly "content" receives the owner's tooltip text.
    EXPECT_TRUE(manager->FindControl(L"content")->GetText() == L"tip text");
    EXPECT_TRUE(manager->FindControl(L"Content")->GetText().IsEmpty()) << "the name is matched exactly";

    // This position and size are overridden. The tooltip takes the layout's 120 by 30 and moves to
    // sit centred below the owner.
    SetWindowPos(tooltip, nullptr, 3, 4, 50, 60, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT owner = body->GetPos();
    // The 60 is half the 120-pixel tooltip width. For an owner spanning x from 0 to 320, the left
    // edge would be 160 - 60 = 100, and the top would be the owner's bottom, before converting to
    // screen coordinates.
    POINT expected = {owner.left + (owner.right - owner.left) / 2 - 60, owner.bottom};
    ClientToScreen(hwnd_, &expected);
    RECT rc = {};
    GetWindowRect(tooltip, &rc);
    EXPECT_EQ(rc.left, expected.x);
    EXPECT_EQ(rc.top, expected.y);
    EXPECT_EQ(rc.right - rc.left, 120);
    EXPECT_EQ(rc.bottom - rc.top, 30);
    DestroyWindow(tooltip);
}

struct MessageBoxSearch {
    DWORD processId;
    HWND found;
};

// An EnumWindows callback: it matches a visible window of the given process with the system dialog
// class that message boxes use. Returning FALSE stops the enumeration at that match.
BOOL CALLBACK FindMessageBox(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<MessageBoxSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (owner == search->processId && std::wstring(className) == L"#32770" && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Closes the message box of another process once it shows, and hands back
// its caption and the texts of its children.
bool CloseMessageBoxOf(DWORD processId, DWORD ceilingMs, std::wstring& caption, std::wstring& text) {
    // Polls every 50 ms until the ceiling passes. Returns false if no box appeared in that time.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ceilingMs) {
        MessageBoxSearch search = {processId, nullptr};
        EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            wchar_t title[64] = {};
            GetWindowTextW(search.found, title, 64);
            caption = title;
            // Collects the text of each child, including the message and the button captions, with
            // one line per child. The caller only searches within this text.
            for (HWND child = GetWindow(search.found, GW_CHILD); child != nullptr;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                wchar_t part[256] = {};
                GetWindowTextW(child, part, 256);
                text += part;
                text += L"\n";
            }
            // Posted, not sent, so this thread never blocks on the other process handling the
            // message.
            PostMessageW(search.found, WM_COMMAND, IDOK, 0);
            return true;
        }
        // Another process's window: nothing to wait on but time.
        Sleep(50);
    }
    return false;
}

TEST(WindowImplBaseFailure, AMissingSkinShowsTheFailureBoxAndExitsWithOne) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring child = path;
    // The child program is expected next to this test executable: the path is cut after its last
    // slash or backslash.
    child = child.substr(0, child.find_last_of(L"\\/") + 1) + L"ui_failed_skin_child.exe";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = L"\"" + child + L"\"";
    // The command-line buffer has to be writable for CreateProcessW, which is why the string's own
    // storage is passed.
    ASSERT_TRUE(CreateProcessW(child.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << "cannot start " << std::string(child.begin(), child.end());
    std::wstring caption;
    std::wstring text;
    EXPECT_TRUE(CloseMessageBoxOf(process.dwProcessId, 30000, caption, text)) << "no message box appeared";
    EXPECT_TRUE(caption == L"SkinUI");
    EXPECT_NE(text.find(L"加载资源文件失败：no-such-layout.xml"), std::wstring::npos);
    DWORD waited = WaitForSingleObject(process.hProcess, 30000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 1u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

} // namespace
