/*
 * Checks how CWindowWnd handles a window's life: class registration and superclassing, subclassing
 * an existing window, the final message after destruction, objects that delete themselves, the
 * modal loop, centring, icons and showing. TestWindow records each message before passing it to
 * CWindowWnd::HandleMessage, and at OnFinalMessage notes what it could still see. NativeWindow is
 * a plain window outside the wrapper whose procedure records into static members. A global
 * environment sets the framework's module instance before any test. ThreadHasQuit pumps this
 * thread's queue for tests that need pending messages delivered or a quit seen.
 */
#include "CPaintManagerUI.h"
#include "CWindowWnd.h"
#include "HeapCheck.h"
#include "WindowServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using SkinUI::CWindowWnd;

namespace {

// The class every default TestWindow registers; the test that makes a window of it outside the
// wrapper registers it through a TestWindow first.
const wchar_t kClassName[] = L"SkinUITestWnd";

// Window classes belong to the framework's module instance, as in the program.
class ModuleInstance : public ::testing::Environment {
public:
    void SetUp() override { SkinUI::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr)); }
};
// Registering during static initialisation makes ModuleInstance::SetUp run before the tests; the
// pointer is kept only so the call happens, and the test framework owns the environment.
const ::testing::Environment* const kModuleInstance = ::testing::AddGlobalTestEnvironment(new ModuleInstance);

// Records the messages it handles and what it saw at its final message.
class TestWindow final : public CWindowWnd {
public:
    // When destroyed is given, the destructor sets it, so a test can see that a heap object
    // deleted itself; superClass is what GetSuperClassName returns.
    explicit TestWindow(const wchar_t* className = kClassName, const wchar_t* superClass = nullptr,
                        bool* destroyed = nullptr)
        : className_(className), superClass_(superClass), destroyed_(destroyed) {}
    ~TestWindow() {
        if (destroyed_ != nullptr)
            *destroyed_ = true;
    }

    const wchar_t* GetWindowClassName() const override { return className_.c_str(); }
    const wchar_t* GetSuperClassName() const override { return superClass_; }
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Every message is recorded first, WM_CREATE included even when it is then refused.
        messages.push_back(message);
        if (message == WM_APP)
            ownerEnabledDuringLoop = IsWindowEnabled(GetWindow(GetHWND(), GW_OWNER)) != FALSE;
        if (message == WM_CREATE && refuseCreate)
            return -1;
        return CWindowWnd::HandleMessage(message, wParam, lParam);
    }
    void OnFinalMessage(HWND window) override {
        finalWindow = window;
        // Saved before any delete, so the test can read what GetHWND gave during the final
        // message.
        handleAtFinal = GetHWND();
        sawDestroyBeforeFinal = Saw(WM_DESTROY);
        // Deleting must be the object's last act; afterwards tests read only the destroyed flag.
        if (deleteOnFinal)
            delete this;
    }

    bool Saw(UINT message) const {
        for (UINT seen : messages)
            if (seen == message)
                return true;
        return false;
    }

    std::vector<UINT> messages;
    HWND finalWindow = nullptr;
    // Starts non-null, so clearing it to null at the final message can be told apart from never
    // reaching it.
    HWND handleAtFinal = reinterpret_cast<HWND>(1);
    bool sawDestroyBeforeFinal = false;
    // Starts true, so a false can only come from WM_APP being handled.
    bool ownerEnabledDuringLoop = true;
    bool deleteOnFinal = false;
    bool refuseCreate = false;

private:
    std::wstring className_;
    const wchar_t* superClass_;
    bool* destroyed_;
};

// A window of a class of its own, outside the wrapper, for subclassing and
// as an owner.
struct NativeWindow {
    static std::vector<UINT> seen;
    static bool enabledAtFocus;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Every message reaches seen, including those a subclassing object passes on to this
        // former procedure.
        seen.push_back(message);
        if (message == WM_SETFOCUS)
            enabledAtFocus = IsWindowEnabled(window) != FALSE;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // Registration repeats for each instance and fails quietly after the first. seen is cleared
    // before creation, so it holds this window's messages from its creation onwards.
    NativeWindow(int x, int y, int width, int height, DWORD style = WS_POPUP) {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"SkinUITestNative";
        RegisterClassW(&windowClass);
        seen.clear();
        window = CreateWindowExW(0, L"SkinUITestNative", L"native", style, x, y, width, height, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~NativeWindow() {
        // Tests may destroy the window themselves, so it is destroyed here only if it still
        // exists.
        if (IsWindow(window))
            DestroyWindow(window);
    }
    HWND window;
};
std::vector<UINT> NativeWindow::seen;
bool NativeWindow::enabledAtFocus = false;

// Removes and dispatches, untranslated, every queued message until the queue is empty (returning
// false) or until WM_QUIT, which is taken off the queue and hands back its exit code. Messages
// queued behind a WM_QUIT stay in the queue.
bool ThreadHasQuit(WPARAM* code) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            *code = msg.wParam;
            return true;
        }
        DispatchMessageW(&msg);
    }
    return false;
}

void DrainMessages() {
    // Dispatches everything pending; a WM_QUIT found is dropped with its code.
    WPARAM ignored;
    ThreadHasQuit(&ignored);
}

} // namespace

TEST(CWindowWnd, WindowsOfOneClassShareOneRegistration) {
    TestWindow first;
    TestWindow second;
    ASSERT_NE(first.Create(nullptr, L"first", WS_POPUP, 0, 0, 0, 100, 100), nullptr);
    // The class exists now: the second registration fails with 1410 and creation goes on.
    ASSERT_NE(second.Create(nullptr, L"second", WS_POPUP, 0, 0, 0, 100, 100), nullptr);
    wchar_t className[64] = {};
    GetClassNameW(second.GetHWND(), className, 64);
    EXPECT_STREQ(className, kClassName);
    EXPECT_TRUE(second.Saw(WM_NCCREATE)) << "the object sees the window's first message";
    DestroyWindow(first.GetHWND());
    DestroyWindow(second.GetHWND());
}

TEST(CWindowWnd, AFailedRegistrationCreatesNoWindow) {
    // Longer than any class name the system takes.
    TestWindow overlong(std::wstring(256, L'x').c_str());
    EXPECT_EQ(overlong.Create(nullptr, L"overlong", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(overlong.GetHWND(), nullptr);
    EXPECT_TRUE(overlong.messages.empty());

    // A superclass of a class that does not exist cannot be registered, so Create returns null and
    // no window of the new class appears.
    TestWindow unknownSuper(L"SkinUITestSuperOfNothing", L"NoSuchWindowClass");
    EXPECT_EQ(unknownSuper.Create(nullptr, L"super", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(unknownSuper.GetHWND(), nullptr);
    EXPECT_EQ(FindWindowW(L"SkinUITestSuperOfNothing", nullptr), nullptr);
}

TEST(CWindowWnd, AWindowOfTheClassMadeWithoutAnObjectGetsDefaultHandling) {
    TestWindow registered;
    ASSERT_NE(registered.Create(nullptr, L"registered", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
    // Made directly with the class name, so no CWindowWnd object is tied to it; setting the text
    // and reading it back shows messages still get default handling.
    HWND stray = CreateWindowExW(0, kClassName, L"stray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(stray, nullptr);
    SetWindowTextW(stray, L"default");
    wchar_t text[16] = {};
    GetWindowTextW(stray, text, 16);
    EXPECT_STREQ(text, L"default");
    DestroyWindow(stray);
    DestroyWindow(registered.GetHWND());
}

TEST(CWindowWnd, FinalMessageComesAfterTheWindowIsGone) {
    TestWindow window;
    HWND created = window.Create(nullptr, L"final", WS_POPUP, 0, 0, 0, 50, 50);
    ASSERT_NE(created, nullptr);
    // DestroyWindow sends the destruction messages before it returns, so OnFinalMessage has
    // already run: it saw WM_DESTROY, the handle it was for, and a GetHWND already cleared to
    // null.
    DestroyWindow(created);
    EXPECT_EQ(window.finalWindow, created);
    EXPECT_EQ(window.handleAtFinal, nullptr);
    EXPECT_TRUE(window.sawDestroyBeforeFinal);
    EXPECT_EQ(window.GetHWND(), nullptr);
    // Nothing reaches the object after its window is gone.
    window.Close(1);
    window.ShowWindow(true);
    window.CenterWindow();
    MSG msg;
    // An hWnd of -1 makes PeekMessage look only at messages posted to the thread with no window.
    EXPECT_FALSE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), WM_CLOSE, WM_CLOSE, PM_NOREMOVE))
        << "a close without a window must not become a thread message";
}

TEST(CWindowWnd, AnObjectMayDeleteItselfInItsFinalMessage) {
    bool destroyed = false;
    auto* window = new TestWindow(kClassName, nullptr, &destroyed);
    window->deleteOnFinal = true;
    HWND created = window->Create(nullptr, L"self-deleting", WS_POPUP, 0, 0, 0, 50, 50);
    ASSERT_NE(created, nullptr);
    // The object deletes itself inside DestroyWindow, so destroyed is set before the call returns
    // and window must not be used again.
    DestroyWindow(created);
    EXPECT_TRUE(destroyed);
}

// A window that refuses its creation is destroyed inside CreateWindowExW:
// an object that deletes itself at its final message is gone before Create
// returns, and Create must not write to it afterwards.
TEST(CWindowWnd, AWindowRefusingItsCreationFreesItsObjectBeforeCreateReturns) {
    bool destroyed = false;
    auto* window = new TestWindow(kClassName, nullptr, &destroyed);
    window->deleteOnFinal = true;
    window->refuseCreate = true;
    EXPECT_EQ(window->Create(nullptr, L"refused", WS_POPUP, 0, 0, 0, 50, 50), nullptr);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(AllHeapsValid());
}

TEST(CWindowWnd, SubclassRoutesMessagesThroughTheObjectUntilUnsubclassed) {
    NativeWindow native(0, 0, 80, 80);
    ASSERT_NE(native.window, nullptr);
    TestWindow window(L"unused");
    // Subclassing returns the window and makes it the object's GetHWND.
    ASSERT_EQ(window.Subclass(native.window), native.window);
    EXPECT_EQ(window.GetHWND(), native.window);

    NativeWindow::seen.clear();
    SendMessageW(native.window, WM_APP + 5, 0, 0);
    EXPECT_TRUE(window.Saw(WM_APP + 5));
    // The message reaches the object, which passes it to the former procedure, and that procedure
    // sees nothing else.
    EXPECT_EQ(NativeWindow::seen, std::vector<UINT>{WM_APP + 5})
        << "default handling is the former procedure";

    // After Unsubclass the object gets nothing, though the window lives on.
    window.Unsubclass();
    window.messages.clear();
    SendMessageW(native.window, WM_APP + 6, 0, 0);
    EXPECT_TRUE(window.messages.empty());

    TestWindow again(L"unused");
    // Once the first object has let go, another may subclass the same window.
    ASSERT_EQ(again.Subclass(native.window), native.window);
    NativeWindow::seen.clear();
    DestroyWindow(native.window);
    EXPECT_EQ(again.finalWindow, native.window);
    EXPECT_EQ(again.GetHWND(), nullptr);
    // At destruction the final message still comes to the object, but WM_NCDESTROY goes only to
    // the former procedure and is not recorded by the object.
    EXPECT_FALSE(again.Saw(WM_NCDESTROY));
    bool formerSawNcDestroy = false;
    for (UINT message : NativeWindow::seen)
        formerSawNcDestroy = formerSawNcDestroy || message == WM_NCDESTROY;
    EXPECT_TRUE(formerSawNcDestroy);
}

TEST(CWindowWnd, SubclassOfNoWindowChangesNothing) {
    TestWindow window(L"unused");
    // A null window gives null back and leaves GetHWND null; Unsubclass then has nothing to undo.
    EXPECT_EQ(window.Subclass(nullptr), nullptr);
    EXPECT_EQ(window.GetHWND(), nullptr);
    window.Unsubclass();
}

TEST(CWindowWnd, SuperclassKeepsTheSystemClassBehaviour) {
    TestWindow button(L"SkinUITestButton", L"BUTTON");
    // BS_AUTOCHECKBOX in the style makes the superclassed window a checkbox that toggles itself.
    HWND created = button.Create(nullptr, L"check", WS_POPUP | BS_AUTOCHECKBOX, 0, 0, 0, 80, 20);
    ASSERT_NE(created, nullptr);
    wchar_t className[64] = {};
    GetClassNameW(created, className, 64);
    EXPECT_STREQ(className, L"SkinUITestButton");
    // The object is tied to the window through the window property WndX, and GWLP_USERDATA stays
    // 0.
    EXPECT_EQ(GetPropW(created, L"WndX"), static_cast<HANDLE>(static_cast<CWindowWnd*>(&button)));
    EXPECT_EQ(GetWindowLongPtrW(created, GWLP_USERDATA), 0);

    // The object sees BM_SETCHECK and passes it to the button procedure, so BM_GETCHECK then
    // returns the state.
    button.SendMessage(BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(button.SendMessage(BM_GETCHECK, 0, 0), BST_CHECKED)
        << "only the button procedure keeps a check";
    EXPECT_TRUE(button.Saw(BM_SETCHECK));

    DestroyWindow(created);
    EXPECT_EQ(button.finalWindow, created);
    EXPECT_EQ(button.GetHWND(), nullptr);
}

TEST(CWindowWnd, ModalLoopReturnsTheCloseCodeAndGivesTheOwnerBack) {
    NativeWindow owner(100, 100, 400, 300, WS_POPUP | WS_VISIBLE);
    ASSERT_NE(owner.window, nullptr);
    DrainMessages();
    TestWindow dialog;
    // The visible native window owns the dialog, so the modal loop has an owner to disable and
    // later to give the focus back to.
    ASSERT_NE(dialog.Create(owner.window, L"modal", WS_POPUP, 0, 150, 150, 200, 100), nullptr);
    NativeWindow::enabledAtFocus = false;
    NativeWindow::seen.clear();
    // WM_APP is posted before Close(5), so the loop handles it first, while the owner is disabled.
    dialog.PostMessage(WM_APP);
    dialog.Close(5);

    EXPECT_EQ(dialog.ShowModal(), 5u);
    EXPECT_FALSE(dialog.ownerEnabledDuringLoop);
    EXPECT_EQ(dialog.GetHWND(), nullptr) << "the close destroyed the window";
    EXPECT_TRUE(IsWindowEnabled(owner.window));
    bool ownerFocused = false;
    for (UINT message : NativeWindow::seen)
        ownerFocused = ownerFocused || message == WM_SETFOCUS;
    EXPECT_TRUE(ownerFocused);
    EXPECT_TRUE(NativeWindow::enabledAtFocus) << "the owner is enabled before it takes the focus";
}

TEST(CWindowWnd, ModalWindowMayDeleteItselfWhenItCloses) {
    bool destroyed = false;
    auto* dialog = new TestWindow(kClassName, nullptr, &destroyed);
    dialog->deleteOnFinal = true;
    ASSERT_NE(dialog->Create(nullptr, L"modal", WS_POPUP, 0, 0, 0, 100, 100), nullptr);
    dialog->Close(9);
    // ShowModal still returns 9, although closing the window deleted the object inside the loop.
    EXPECT_EQ(dialog->ShowModal(), 9u);
    EXPECT_TRUE(destroyed);
}

TEST(CWindowWnd, QuitInsideTheModalLoopEndsItAndIsPostedAgain) {
    NativeWindow owner(100, 100, 300, 200, WS_POPUP | WS_VISIBLE);
    DrainMessages();
    TestWindow dialog;
    ASSERT_NE(dialog.Create(owner.window, L"modal", WS_POPUP, 0, 120, 120, 100, 100), nullptr);
    // The quit is queued before the loop starts, so the loop meets it first.
    PostQuitMessage(3);

    // A quit ends the loop with 0 and leaves the window alive; the owner is re-enabled and WM_QUIT
    // is posted again with code 3 for the outer loop, here ThreadHasQuit.
    EXPECT_EQ(dialog.ShowModal(), 0u);
    EXPECT_NE(dialog.GetHWND(), nullptr) << "the window outlives the loop";
    EXPECT_TRUE(IsWindowEnabled(owner.window));
    WPARAM code = 0;
    EXPECT_TRUE(ThreadHasQuit(&code));
    EXPECT_EQ(code, 3u);
    DestroyWindow(dialog.GetHWND());
}

TEST(CWindowWnd, ModalLoopDispatchesOnlyWhatTheTranslationLeaves) {
    // Consumes WM_APP + 7 as an accelerator would.
    SkinUI::ModalTranslation previous =
        SkinUI::SetModalTranslation([](MSG* msg) { return msg->message == WM_APP + 7; });
    TestWindow dialog;
    ASSERT_NE(dialog.Create(nullptr, L"modal", WS_POPUP, 0, 0, 0, 100, 100), nullptr);
    // Both posts come before Close(2), so the loop meets them in order: the translation consumes
    // +7 and +8 reaches the object.
    dialog.PostMessage(WM_APP + 7);
    dialog.PostMessage(WM_APP + 8);
    dialog.Close(2);
    EXPECT_EQ(dialog.ShowModal(), 2u);
    // Puts back the translation that SetModalTranslation returned, so later tests get the one in
    // place before.
    SkinUI::SetModalTranslation(previous);
    EXPECT_FALSE(dialog.Saw(WM_APP + 7));
    EXPECT_TRUE(dialog.Saw(WM_APP + 8));
}

TEST(CWindowWnd, CenterWindowCentresOverTheOwnerInsideTheWorkArea) {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;

    struct Row {
        const char* name;
        RECT owner; // left, top, width, height; width 0: no owner
        LONG expectedLeft;
        LONG expectedTop;
    };
    const LONG width = 200;
    const LONG height = 100;
    // For the 200x100 window over a 400x300 owner at (300,200), the centre is (500,350), giving
    // left 400 and top 300. An owner at (work.left-300, work.top-200) centres at (work.left-100,
    // work.top-50), which would put the window at work.left-200, so it is kept inside at the work
    // area's edge. The same clamp on the right and bottom gives work.right-200 and
    // work.bottom-100.
    const Row rows[] = {
        {"over the owner", {300, 200, 400, 300}, 300 + 200 - width / 2, 200 + 150 - height / 2},
        {"owner half off the left and top", {work.left - 300, work.top - 200, 400, 300}, work.left, work.top},
        {"owner half off the right and bottom",
         {work.right - 100, work.bottom - 80, 400, 300},
         work.right - width,
         work.bottom - height},
        {"no owner",
         {0, 0, 0, 0},
         (work.left + work.right) / 2 - width / 2,
         (work.top + work.bottom) / 2 - height / 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND ownerWindow = nullptr;
        // A zero width means no owner, and the window is centred in the work area.
        if (row.owner.right != 0) {
            // A STATIC popup serves as owner; with no frame, its creation rectangle is its window
            // rectangle.
            ownerWindow =
                CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, row.owner.left, row.owner.top,
                                row.owner.right, row.owner.bottom, nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(ownerWindow, nullptr);
        }
        TestWindow window;
        ASSERT_NE(window.Create(ownerWindow, L"centred", WS_POPUP, 0, 0, 0, width, height), nullptr);
        window.CenterWindow();
        RECT placed;
        GetWindowRect(window.GetHWND(), &placed);
        EXPECT_EQ(placed.left, row.expectedLeft);
        EXPECT_EQ(placed.top, row.expectedTop);
        // Centring moves the window without changing its width.
        EXPECT_EQ(placed.right - placed.left, width);
        DestroyWindow(window.GetHWND());
        if (ownerWindow != nullptr)
            DestroyWindow(ownerWindow);
    }
}

TEST(CWindowWnd, SetIconGivesBothIconsAtTheLargeSizeAndDestroysTheOnesItReplaces) {
    TestWindow window;
    ASSERT_NE(window.Create(nullptr, L"icon", WS_POPUP, 0, 0, 0, 60, 60), nullptr);
    // SetIcon is called twice so the second call has icons of its own to replace; the first pair
    // is kept to check that they were destroyed.
    window.SetIcon(101);
    const HICON first[] = {reinterpret_cast<HICON>(window.SendMessage(WM_GETICON, ICON_BIG, 0)),
                           reinterpret_cast<HICON>(window.SendMessage(WM_GETICON, ICON_SMALL, 0))};
    window.SetIcon(101);
    auto bigIcon = reinterpret_cast<HICON>(window.SendMessage(WM_GETICON, ICON_BIG, 0));
    auto smallIcon = reinterpret_cast<HICON>(window.SendMessage(WM_GETICON, ICON_SMALL, 0));
    ASSERT_NE(bigIcon, nullptr);
    ASSERT_NE(smallIcon, nullptr);
    EXPECT_NE(bigIcon, smallIcon) << "two loads";
    // SM_CXICON rounded up to a multiple of 16: 32 stays 32, since (32+15)&~15 = 32, and 40
    // becomes 48.
    const int expected = (GetSystemMetrics(SM_CXICON) + 15) & ~15;
    for (HICON icon : {bigIcon, smallIcon}) {
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap = {};
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, expected);
        // GetIconInfo hands back bitmaps that the caller must delete.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    // A handle value may come back for a new icon; any other must be gone.
    for (HICON old : first) {
        ASSERT_NE(old, nullptr);
        ICONINFO info = {};
        if (old != bigIcon && old != smallIcon) {
            // GetIconInfo fails on a destroyed icon handle.
            EXPECT_FALSE(GetIconInfo(old, &info)) << "the replaced icon is destroyed";
        }
    }
    DestroyWindow(window.GetHWND());
    // The last pair is destroyed here, after the window.
    DestroyIcon(bigIcon);
    DestroyIcon(smallIcon);
}

TEST(CWindowWnd, ShowWindowShowsAndHides) {
    TestWindow window;
    ASSERT_NE(window.Create(nullptr, L"shown", WS_POPUP, 0, 0, 0, 60, 60), nullptr);
    // Shows the window, then hides it, reading visibility back from the system each time.
    window.ShowWindow(true, false);
    EXPECT_TRUE(IsWindowVisible(window.GetHWND()));
    window.ShowWindow(false);
    EXPECT_FALSE(IsWindowVisible(window.GetHWND()));
    DestroyWindow(window.GetHWND());
}
