#include "Screenshot.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Moves the mouse as a user would, through the input queue, to a point of
// the primary screen.
void MoveMouse(POINT to) {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // Absolute coordinates run from 0 to 65535 over the screen; rounding up
    // keeps the target pixel whichever way the conversion back rounds.
    input.mi.dx = static_cast<LONG>((to.x * 65536LL + width - 1) / width);
    input.mi.dy = static_cast<LONG>((to.y * 65536LL + height - 1) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1u) << "error " << GetLastError();
}

void Click() {
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(2, inputs, sizeof(inputs[0])), 2u) << "error " << GetLastError();
}

bool LastMoveAt(const TestWindow& window, POINT client) {
    const auto& messages = window.Messages();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->id == WM_MOUSEMOVE)
            return it->point.x == client.x && it->point.y == client.y;
    return false;
}

std::string Focus(const TestWindow& left, const TestWindow& right) {
    auto name = [&](HWND window) -> std::string {
        if (window == left.get())
            return "left";
        if (window == right.get())
            return "right";
        std::ostringstream other;
        other << window;
        return window == nullptr ? "none" : "other " + other.str();
    };
    return "foreground " + name(GetForegroundWindow()) + ", focus " + name(GetFocus());
}

} // namespace

// Two windows side by side: the one brought forward has the focus, the mouse
// reaches the other one's client area where it was sent, and a click there
// moves the focus across.
TEST(DisplayTest, Window_TakesFocusFollowsTheMouseAndLosesFocusToAClick) {
    TestWindow left({40, 40, 280, 220}, RGB(200, 40, 40));
    TestWindow right({320, 40, 560, 220}, RGB(40, 40, 200));
    ASSERT_NE(left.get(), nullptr);
    ASSERT_NE(right.get(), nullptr);
    right.Show();
    left.Show();
    ASSERT_TRUE(PumpUntil([&] { return left.Painted() && right.Painted(); }));

    SetForegroundWindow(left.get());
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == left.get() && GetFocus() == left.get(); }))
        << Focus(left, right);
    EXPECT_TRUE(left.Received(WM_SETFOCUS));

    POINT target = right.ScreenCentre();
    POINT client = target;
    ScreenToClient(right.get(), &client);
    MoveMouse(target);
    ASSERT_TRUE(PumpUntil([&] { return LastMoveAt(right, client); }))
        << "no WM_MOUSEMOVE at (" << client.x << ", " << client.y << ") in the right window";
    POINT cursor = {};
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, target.x);
    EXPECT_EQ(cursor.y, target.y);
    EXPECT_EQ(WindowFromPoint(target), right.get());
    EXPECT_EQ(GetFocus(), left.get()) << "a move alone must not move the focus; " << Focus(left, right);

    Click();
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == right.get() && GetFocus() == right.get(); }))
        << Focus(left, right);
    EXPECT_TRUE(left.Received(WM_KILLFOCUS));
    EXPECT_TRUE(PumpUntil([&] { return right.Received(WM_LBUTTONUP); }));

    screenshot::SaveWindow(left.get(), "left");
    screenshot::SaveWindow(right.get(), "right");
}
