#pragma once

#include "TextServices.h"

namespace SkinUI {

class CRichEditUI;

// The text host a rich edit gives the system's windowless rich-text engine:
// it owns the engine, keeps the default formats, the client rectangle and
// the caret, and answers the engine's calls in terms of the control, its
// paint manager and its scroll bars.
class CTxtWinHost : public ITextHostUI {
public:
    static constexpr DWORD kWordWrap = 0x2;
    static constexpr DWORD kRichText = 0x8;
    static constexpr DWORD kInPlaceActive = 0x20;
    static constexpr DWORD kTransparent = 0x40;
    static constexpr DWORD kTimerSet = 0x80;
    static constexpr DWORD kCaptured = 0x100;
    static constexpr DWORD kCaretShown = 0x200;
    static constexpr DWORD kCaretAfterResize = 0x400;

    CTxtWinHost();

    // Loads the engine and hands it the initial text; false leaves the host
    // to be deleted.
    bool Init(CRichEditUI* owner, const CREATESTRUCTW* create);
    // The engine library: the system folder's Msftedit.dll, or for tests
    // another file (a missing one stands for a system without the engine).
    // Null or empty restores the system library.
    static void SetLibraryForTests(const wchar_t* path);
    // Hosts alive in the process, to show a released host is deleted.
    static int LiveCount();

    ITextServicesUI* GetTextServices() const { return services_; }
    void SetClientRect(const RECT& rc);
    const RECT& GetClientRectangle() const { return clientRect_; }
    SIZEL GetExtentHimetric() const { return extent_; }
    void SetTextColor(DWORD argb);
    void SetFont(HFONT font);
    void SetMaxLength(DWORD length) { maxLength_ = length; }
    DWORD GetFlags() const { return flags_; }
    void SetFlag(DWORD flag, bool on);
    bool IsCaptured() const { return (flags_ & kCaptured) != 0; }
    bool IsCaretShown() const { return (flags_ & kCaretShown) != 0; }
    POINT GetCaretPos() const { return caretPos_; }
    SIZE GetCaretSize() const { return SIZE{caretWidth_, caretHeight_}; }
    ULONG GetRefCount() const { return refCount_; }
    const CHARFORMAT2W& GetCharFormat() const { return charFormat_; }
    const PARAFORMAT2& GetParaFormat() const { return paraFormat_; }
    DWORD GetStyle() const { return style_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HDC TX_CALL TxGetDC() override;
    INT TX_CALL TxReleaseDC(HDC dc) override;
    BOOL TX_CALL TxShowScrollBar(INT bar, BOOL show) override;
    BOOL TX_CALL TxEnableScrollBar(INT bars, INT arrows) override;
    BOOL TX_CALL TxSetScrollRange(INT bar, LONG min, INT max, BOOL redraw) override;
    BOOL TX_CALL TxSetScrollPos(INT bar, INT pos, BOOL redraw) override;
    void TX_CALL TxInvalidateRect(LPCRECT rect, BOOL mode) override;
    void TX_CALL TxViewChange(BOOL update) override;
    BOOL TX_CALL TxCreateCaret(HBITMAP bitmap, INT width, INT height) override;
    BOOL TX_CALL TxShowCaret(BOOL show) override;
    BOOL TX_CALL TxSetCaretPos(INT x, INT y) override;
    BOOL TX_CALL TxSetTimer(UINT id, UINT timeout) override;
    void TX_CALL TxKillTimer(UINT id) override;
    void TX_CALL TxScrollWindowEx(INT dx, INT dy, LPCRECT scroll, LPCRECT clip, HRGN updateRegion,
                                  LPRECT update, UINT flags) override;
    void TX_CALL TxSetCapture(BOOL capture) override;
    void TX_CALL TxSetFocus() override;
    void TX_CALL TxSetCursor(HCURSOR cursor, BOOL text) override;
    BOOL TX_CALL TxScreenToClient(LPPOINT point) override;
    BOOL TX_CALL TxClientToScreen(LPPOINT point) override;
    HRESULT TX_CALL TxActivate(LONG* oldState) override;
    HRESULT TX_CALL TxDeactivate(LONG newState) override;
    HRESULT TX_CALL TxGetClientRect(LPRECT rect) override;
    HRESULT TX_CALL TxGetViewInset(LPRECT rect) override;
    HRESULT TX_CALL TxGetCharFormat(const CHARFORMATW** format) override;
    HRESULT TX_CALL TxGetParaFormat(const PARAFORMAT** format) override;
    COLORREF TX_CALL TxGetSysColor(int index) override;
    HRESULT TX_CALL TxGetBackStyle(TTextBackStyle* style) override;
    HRESULT TX_CALL TxGetMaxLength(DWORD* length) override;
    HRESULT TX_CALL TxGetScrollBars(DWORD* bars) override;
    HRESULT TX_CALL TxGetPasswordChar(WCHAR* ch) override;
    HRESULT TX_CALL TxGetAcceleratorPos(LONG* pos) override;
    HRESULT TX_CALL TxGetExtent(LPSIZEL extent) override;
    HRESULT TX_CALL OnTxCharFormatChange(const CHARFORMATW* format) override;
    HRESULT TX_CALL OnTxParaFormatChange(const PARAFORMAT* format) override;
    HRESULT TX_CALL TxGetPropertyBits(DWORD mask, DWORD* bits) override;
    HRESULT TX_CALL TxNotify(DWORD code, void* record) override;
    HIMC TX_CALL TxImmGetContext() override;
    void TX_CALL TxImmReleaseContext(HIMC context) override;
    HRESULT TX_CALL TxGetSelectionBarWidth(LONG* width) override;

    virtual ~CTxtWinHost();

private:
    // Fills the character format's size, effects and face from a font.
    void CharFormatFromFont(HFONT font);
    void ChangeTwice(DWORD bit);
    HWND Window() const;

    CRichEditUI* owner_ = nullptr;
    ULONG refCount_ = 0;
    ITextServicesUI* services_ = nullptr;
    DWORD style_ = 0;
    DWORD flags_ = 0;
    int caretWidth_ = 0;
    int caretHeight_ = 0;
    int oldCaretWidth_ = 0;
    int oldCaretHeight_ = 0;
    POINT caretPos_ = {0, 0};
    POINT oldCaretPos_ = {0, 0};
    LONG selBarWidth_ = 0;
    DWORD maxLength_ = 0x7FFF;
    RECT clientRect_ = {0, 0, 0, 0};
    SIZEL extent_ = {0, 0};
    CHARFORMAT2W charFormat_;
    PARAFORMAT2 paraFormat_;
    LONG acceleratorPos_ = -1;
    WCHAR passwordChar_ = 0;
};

} // namespace SkinUI
