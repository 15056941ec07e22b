/*
 * Tests CTrayIconHelper by replacing its shell notify call with RecordShell, which copies each
 * action and NOTIFYICONDATAW into g_calls and reports success or failure according to
 * g_shellAccepts. The TrayTest fixture installs the recorder and a message-only window before each
 * test and clears both afterwards, so every test starts with an empty log and an accepting shell.
 */
#include "CTrayIconHelper.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

using SkinUI::CTrayIconHelper;

namespace {

struct ShellCall {
    DWORD action;
    NOTIFYICONDATAW data;
};

std::vector<ShellCall> g_calls;
bool g_shellAccepts = true;

BOOL WINAPI RecordShell(DWORD action, PNOTIFYICONDATAW data) {
    // The structure is copied by value, so the helper's later changes to its own data leave
    // recorded calls unchanged.
    g_calls.push_back({action, *data});
    return g_shellAccepts ? TRUE : FALSE;
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_shellAccepts = true;
        CTrayIconHelper::SetShellNotify(RecordShell);
        // An HWND_MESSAGE parent makes a message-only window, enough to give the helper a valid
        // window handle without showing anything.
        window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        CTrayIconHelper::SetShellNotify(nullptr);
        DestroyWindow(window);
    }
    HWND window = nullptr;
};

TEST_F(TrayTest, CallbackMessageIsTheDefaultOrTheOneGivenUntilDeleted) {
    struct Row {
        UINT given;
        UINT sent;
    } rows[] = {{0, WM_USER + 1}, {1100, 1100}};
    for (const Row& row : rows) {
        g_calls.clear();
        CTrayIconHelper tray;
        tray.CreateTrayIcon(window, 130, L"Veltharion", row.given);
        ASSERT_EQ(g_calls.size(), 1u) << row.given;
        const NOTIFYICONDATAW& data = g_calls[0].data;
        EXPECT_EQ(g_calls[0].action, DWORD(NIM_ADD));
        EXPECT_EQ(data.uCallbackMessage, row.sent);
        // The size field must be the V3 size and the flags exactly message, icon and tip.
        EXPECT_EQ(data.cbSize, DWORD(NOTIFYICONDATAW_V3_SIZE));
        EXPECT_EQ(data.hWnd, window);
        EXPECT_EQ(data.uID, 130u);
        EXPECT_EQ(data.uFlags, UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));
        EXPECT_STREQ(data.szTip, L"Veltharion");
        EXPECT_TRUE(tray.IsAdded());
        tray.DeleteTrayIcon();
        EXPECT_EQ(g_calls.back().action, DWORD(NIM_DELETE));
        EXPECT_EQ(g_calls.back().data.hWnd, window);
        EXPECT_FALSE(tray.IsAdded());
        // The next icon starts again from the default message.
        tray.CreateTrayIcon(window, 130);
        EXPECT_EQ(g_calls.back().data.uCallbackMessage, UINT(WM_USER + 1)) << row.given;
    }
}

TEST_F(TrayTest, NothingWithoutWindowOrId) {
    CTrayIconHelper tray;
    // A null window or an id of 0 must make no shell call at all.
    tray.CreateTrayIcon(nullptr, 130);
    tray.CreateTrayIcon(window, 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(TrayTest, LongTipIsCutToTheField) {
    CTrayIconHelper tray;
    std::wstring tip(300, L'x');
    tray.CreateTrayIcon(window, 130, tip.c_str());
    ASSERT_EQ(g_calls.size(), 1u);
    const NOTIFYICONDATAW& data = g_calls[0].data;
    // Capacity of the tip field in characters; a 300-character tip must be cut to one less,
    // leaving room for the terminator.
    const size_t field = sizeof(data.szTip) / sizeof(data.szTip[0]);
    EXPECT_EQ(std::wcslen(data.szTip), field - 1);
}

TEST_F(TrayTest, ShownIconIsChangedNotAddedAgain) {
    CTrayIconHelper tray;
    tray.CreateTrayIcon(window, 130, L"one");
    // A second create while shown must send NIM_MODIFY with the new tip rather than another
    // NIM_ADD.
    tray.CreateTrayIcon(window, 130, L"two");
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].action, DWORD(NIM_MODIFY));
    EXPECT_STREQ(g_calls[1].data.szTip, L"two");
    EXPECT_TRUE(tray.IsAdded());
}

TEST_F(TrayTest, RefusedAddIsSeenAndRepeatedWhenTheTaskbarRestarts) {
    // Registering the same name yields the same message id each time, so this is the message the
    // helper checks for.
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    CTrayIconHelper tray;
    g_shellAccepts = false;
    tray.CreateTrayIcon(window, 130, L"Veltharion");
    EXPECT_FALSE(tray.IsAdded());

    g_shellAccepts = true;
    // Any other message returns false and sends nothing.
    EXPECT_FALSE(tray.OnTaskbarCreated(WM_USER + 1));
    EXPECT_EQ(g_calls.size(), 1u);
    // After a refused add, the taskbar message retries NIM_ADD with the stored tip and marks the
    // icon added.
    EXPECT_TRUE(tray.OnTaskbarCreated(taskbarCreated));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].action, DWORD(NIM_ADD));
    EXPECT_STREQ(g_calls[1].data.szTip, L"Veltharion");
    EXPECT_TRUE(tray.IsAdded());

    // A shown icon is lost with the old shell, so it is added again too;
    // a deleted one is not.
    EXPECT_TRUE(tray.OnTaskbarCreated(taskbarCreated));
    EXPECT_EQ(g_calls.back().action, DWORD(NIM_ADD));
    tray.DeleteTrayIcon();
    size_t calls = g_calls.size();
    // After delete the message is still recognised and returns true, but no shell call is made.
    EXPECT_TRUE(tray.OnTaskbarCreated(taskbarCreated));
    EXPECT_EQ(g_calls.size(), calls);
}

} // namespace
