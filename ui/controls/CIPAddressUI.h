#pragma once

#include "CEditUI.h"
#include "CLabelUI.h"
#include "CWindowWnd.h"
#include "NativeFieldHost.h"

#include <olectl.h>

namespace SkinUI {

class CIPAddressWnd;

// A label showing an IPv4 address; while it is edited the system's IP
// address control lies over it.
class CIPAddressUI : public CLabelUI {
    friend class CIPAddressWnd;
    friend class CNativeFieldWnd<CIPAddressWnd, CIPAddressUI>;

public:
    // What the next text update does.
    enum EUpdateMode { kModeKeep = 0, kModeWrite = 1, kModeClear = 2, kModeCancelled = 3 };

    CIPAddressUI();
    ~CIPAddressUI() override;

    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;

    // The first address of this host in host order (first octet in the top
    // byte), 0 when there is none.
    static DWORD LocalAddress();

    DWORD GetAddress() const { return address_; }
    void SetAddress(DWORD address);
    HWND GetNativeWindow() const;

private:
    void UpdateText();

    DWORD address_ = 0;
    int mode_ = kModeKeep;
    CIPAddressWnd* window_ = nullptr;
};

// The superclassed system IP address control of a CIPAddressUI; deletes
// itself when its window is destroyed.
class CIPAddressWnd final : public CNativeFieldWnd<CIPAddressWnd, CIPAddressUI> {
public:
    static constexpr UINT kReflectedCommand = OCM__BASE + WM_COMMAND;

    void Init(CIPAddressUI* owner);

    const wchar_t* GetWindowClassName() const override;
    const wchar_t* GetSuperClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The fields are edit controls of the system control: their key-ups
    // come to this window through a subclass.
    void WatchFields();
    static LRESULT CALLBACK FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR data);

    bool initialised_ = false;
};

// Four numeric fields drawn by the framework: digits, arrows, the period,
// clicks and the wheel change them; the native edit never opens.
class CIPAddressExUI : public CEditUI {
public:
    static constexpr DWORD kCurrentFieldBack = 0xFF9933;

    CIPAddressExUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;
    void PaintText(HDC dc) override;

    int GetOctet(int field) const { return octets_[field - 1]; }
    // 0 when none, else 1 to 4.
    int GetCurrentField() const { return current_; }

private:
    void WriteText();
    void OnKey(WORD key);
    void StepOctet(int delta);

    int octets_[4] = {0, 0, 0, 0};
    int current_ = 0;
    CWideString typed_;
};

} // namespace SkinUI
