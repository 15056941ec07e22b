#include "CIPAddressUI.h"

#include "CButtonUI.h"
#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

using control_test::TestWindow;
using SkinUI::CIPAddressUI;

namespace {

// A shown, active window with the IP label and a button to move focus to.
class IPAddressFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, window_.Handle());
        ShowWindow(window_.Handle(), SW_SHOW);
        SetForegroundWindow(window_.Handle());
        auto* root = new SkinUI::CContainerUI;
        root->SetAttribute(L"bkcolor", L"#FFFFFFFF");
        window_.Manager().AttachRoot(root);
        ip_ = new CIPAddressUI;
        ip_->ApplyAttributeList(L"float=\"true\" pos=\"10,10,210,34\"");
        root->Add(ip_);
        button_ = new SkinUI::CButtonUI;
        button_->ApplyAttributeList(L"float=\"true\" pos=\"10,50,110,80\"");
        root->Add(button_);
        UpdateWindow(window_.Handle());
        ip_->SetAddress(0x0A000001);
    }

    HWND Open() {
        window_.Manager().SetFocus(ip_);
        return ip_->GetNativeWindow();
    }
    bool WaitClosed() {
        return window_.PumpUntil([this] { return ip_->GetNativeWindow() == nullptr; });
    }
    HWND Field(HWND native, int index) {
        HWND field = GetWindow(native, GW_CHILD);
        for (int i = 0; i < index && field != nullptr; ++i)
            field = GetWindow(field, GW_HWNDNEXT);
        return field;
    }

    TestWindow window_{320, 120};
    CIPAddressUI* ip_ = nullptr;
    SkinUI::CButtonUI* button_ = nullptr;
};

} // namespace

// Focus opens the system control on the address; moving the focus between
// its fields keeps it open; focus leaving takes the edited address and
// closes it, and the next focus opens a fresh one.
TEST_F(IPAddressFixture, EditsTheAddressAndClosesOnFocusLoss) {
    HWND native = Open();
    ASSERT_NE(nullptr, native);
    EXPECT_TRUE(IsWindowVisible(native));
    DWORD shown = 0;
    SendMessageW(native, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(0x0A000001u, shown);
    SendMessageW(native, IPM_SETADDRESS, 0, MAKEIPADDRESS(172, 16, 5, 9));
    SetFocus(Field(native, 2));
    window_.PumpUntil([] { return false; }, 100);
    EXPECT_EQ(native, ip_->GetNativeWindow()) << "focus between fields keeps the editor";
    screenshot::SaveWindow(window_.Handle(), "ip-address-editing");
    window_.Manager().SetFocus(button_);
    SetFocus(window_.Handle());
    ASSERT_TRUE(WaitClosed());
    EXPECT_FALSE(IsWindow(native));
    EXPECT_EQ(std::wstring(L"172.16.5.9"), ip_->GetText().GetData());
    EXPECT_EQ(MAKEIPADDRESS(172, 16, 5, 9), ip_->GetAddress());
    ASSERT_NE(nullptr, Open()) << "focus opens it again";
}

// Backspace or Delete released in a field empties the text and closes;
// Escape closes and keeps the text.
TEST_F(IPAddressFixture, KeysInTheFieldsEmptyOrCancel) {
    struct Row {
        WPARAM key;
        const wchar_t* text;
    };
    const Row rows[] = {{VK_BACK, L""}, {VK_DELETE, L""}, {VK_ESCAPE, L"10.0.0.1"}};
    for (const Row& row : rows) {
        ip_->SetAddress(0x0A000001);
        HWND native = Open();
        ASSERT_NE(nullptr, native);
        HWND field = Field(native, 0);
        ASSERT_NE(nullptr, field);
        SendMessageW(field, WM_KEYUP, row.key, 0);
        ASSERT_TRUE(WaitClosed()) << "key " << row.key;
        EXPECT_EQ(std::wstring(row.text), ip_->GetText().GetData()) << "key " << row.key;
        window_.Manager().SetFocus(button_);
    }
}
