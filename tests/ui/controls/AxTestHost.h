#pragma once

#include <windows.h>

#include "CActiveXUI.h"
#include "CNotifyPump.h"
#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"
#include "axtest/AxTestState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Loads the tests' own ActiveX module from the program's folder, as the
// hosts will, and resets what it records; OLE runs on the thread meanwhile.
namespace ax_test {

constexpr wchar_t kModuleName[] = L"axtest_control.dll";
constexpr wchar_t kControlClsid[] = L"{5C2E1A40-7B1D-4E55-9A0C-3D6E8F10A001}";
// Where the hosting tests place their control.
constexpr RECT kPos = {10, 20, 210, 120};

// Writes the notifications into the module's record, so their place among
// the object's calls shows.
class NotifyLogger : public SkinUI::INotifyUI {
public:
    explicit NotifyLogger(AxTestState* state) : state_(state) {}
    void Notify(SkinUI::tagTNotifyUI& msg) override { AxTestLog(state_, msg.type.GetData()); }

private:
    AxTestState* state_;
};

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        SkinUI::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
        wchar_t path[MAX_PATH + 1] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring folder(path);
        folder.resize(folder.find_last_of(L'\\') + 1);
        module_ = LoadLibraryW((folder + kModuleName).c_str());
        ASSERT_NE(nullptr, module_) << "the test control module lies beside the tests";
        auto getState = reinterpret_cast<AxTestGetStateProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, "AxTestGetState")));
        ASSERT_NE(nullptr, getState);
        state_ = getState();
        ASSERT_EQ(0, state_->liveObjects) << "a test before left an object alive";
        ZeroMemory(state_, sizeof(*state_));
        state_->config.windowless = TRUE;
        state_->config.color = RGB(0, 0, 255);
    }

    void TearDown() override {
        if (module_ != nullptr)
            FreeLibrary(module_);
        OleUninitialize();
    }

    // Attached to the window for notifications, never added to a tree: the
    // test frees it.
    template <class T = SkinUI::CActiveXUI>
    std::unique_ptr<T> MakeHost(const wchar_t* clsid = kControlClsid) {
        auto host = std::make_unique<T>();
        host->SetManager(&window_.Manager(), nullptr, false);
        host->SetAttribute(L"modulename", kModuleName);
        host->SetAttribute(L"clsid", clsid);
        return host;
    }

    std::wstring Calls() const { return state_->calls; }
    void ClearCalls() { state_->calls[0] = 0; }

    HMODULE module_ = nullptr;
    AxTestState* state_ = nullptr;
    control_test::TestWindow window_{400, 300};
};

} // namespace ax_test
