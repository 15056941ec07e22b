/*
 * Lets a test driver read a launcher window's state when test hooks are built in; otherwise both
 * entry points return at once. The window's message handler passes every message through
 * AnswerControlQuery. WM_PAINT opens a per-window first-paint record and WM_NCDESTROY drops it.
 * The registered query message is answered by describing the window and its named controls as
 * compact JSON and sending that back by WM_COPYDATA. NoteFirstPaintDone closes the record the
 * first WM_PAINT opened, so a later reply carries both times.
 */
#include "TestControlQuery.h"

#include "BuildConfig.h"
#include "ControlQueryProtocol.h"
#include "JsonText.h"
#include "TextUtils.h"

#include "CControlUI.h"
#include "CPaintManagerUI.h"

#include <json/json.h>

#include <map>
#include <vector>

namespace {

// How long a reply may wait for the driver; a hung driver must not freeze
// the window.
constexpr UINT kReplyTimeoutMs = 5000;

// When each window's first WM_PAINT came and when it was done (zero until
// then), kept until the window goes. Only the UI thread touches them.
struct TFirstPaint {
    // Both are FILETIME values, hundreds of nanoseconds since 1601, read as 64-bit numbers; zero
    // means that moment has not come yet.
    ULARGE_INTEGER begun = {};
    ULARGE_INTEGER done = {};
};

std::map<HWND, TFirstPaint>& FirstPaints() {
    static std::map<HWND, TFirstPaint> paints;
    return paints;
}

UINT QueryMessage() {
    // Registered once per process; a failed registration gives 0, which AnswerControlQuery refuses
    // to treat as the query.
    static const UINT message = RegisterWindowMessageW(kControlQueryMessageName);
    return message;
}

ULARGE_INTEGER Now() {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value = {};
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    return value;
}

SkinUI::CControlUI* CollectNamed(SkinUI::CControlUI* control, void* data) {
    if (!control->GetName().IsEmpty())
        static_cast<std::vector<SkinUI::CControlUI*>*>(data)->push_back(control);
    return nullptr; // keep walking
}

bool EffectivelyVisible(SkinUI::CControlUI* control, HWND window) {
    // A control counts as shown only when it and every ancestor up to the root are visible, and
    // then only if the window itself is visible.
    for (SkinUI::CControlUI* c = control; c != nullptr; c = c->GetParent()) {
        if (!c->IsVisible())
            return false;
    }
    return IsWindowVisible(window) != FALSE;
}

Json::Value RectJson(const RECT& rect) {
    Json::Value value(Json::arrayValue);
    value.append(static_cast<int>(rect.left));
    value.append(static_cast<int>(rect.top));
    value.append(static_cast<int>(rect.right));
    value.append(static_cast<int>(rect.bottom));
    return value;
}

std::wstring WindowText(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, static_cast<int>(sizeof(text) / sizeof(text[0])));
    return text;
}

std::wstring WindowClass(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, static_cast<int>(sizeof(name) / sizeof(name[0])));
    return name;
}

Json::Value ControlJson(SkinUI::CControlUI* control, HWND window) {
    Json::Value entry(Json::objectValue);
    entry["name"] = WideToUtf8(control->GetName().GetData());
    entry["class"] = WideToUtf8(control->GetClass());
    entry["visible"] = control->IsVisible();
    entry["effectiveVisible"] = EffectivelyVisible(control, window);
    entry["enabled"] = control->IsEnabled();
    entry["text"] = WideToUtf8(control->GetText().GetData());
    RECT rect = control->GetPos();
    entry["rect"] = RectJson(rect);
    // Maps the rectangle's two corners from the window's client coordinates to screen coordinates,
    // so the driver gets both forms.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), sizeof(RECT) / sizeof(POINT));
    entry["screenRect"] = RectJson(rect);
    return entry;
}

std::string DescribeWindow(SkinUI::CPaintManagerUI& paintManager, HWND window) {
    Json::Value answer(Json::objectValue);
    // The handle, given as a number, lets the driver match the reply to the window it asked.
    answer["window"] = static_cast<Json::UInt64>(reinterpret_cast<UINT_PTR>(window));
    answer["class"] = WideToUtf8(WindowClass(window));
    answer["title"] = WideToUtf8(WindowText(window));
    answer["visible"] = IsWindowVisible(window) != FALSE;
    answer["iconic"] = IsIconic(window) != FALSE;
    // This uses find, not operator[]: a lookup that inserted an empty record would make NotePaint
    // think the first paint had already been seen.
    auto paint = FirstPaints().find(window);
    const TFirstPaint first = paint != FirstPaints().end() ? paint->second : TFirstPaint{};
    answer["firstPaint"] = static_cast<Json::UInt64>(first.begun.QuadPart);
    answer["firstPaintDone"] = static_cast<Json::UInt64>(first.done.QuadPart);
    Json::Value controls(Json::arrayValue);
    if (SkinUI::CControlUI* root = paintManager.GetRoot()) {
        std::vector<SkinUI::CControlUI*> named;
        root->FindControl(CollectNamed, &named, SkinUI::CControlUI::kFindMeFirst);
        for (SkinUI::CControlUI* control : named)
            controls.append(ControlJson(control, window));
    }
    answer["controls"] = controls;
    return WriteJsonCompact(answer);
}

void NotePaint(HWND window) {
    if (FirstPaints().count(window) != 0)
        return;
    // Only a window's first WM_PAINT sets begun; later ones return above.
    FirstPaints()[window].begun = Now();
}

} // namespace

bool AnswerControlQuery(SkinUI::CPaintManagerUI& paintManager, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT& result) {
    if constexpr (!BuildConfig::kTestHooks)
        return false;
    HWND window = paintManager.GetPaintWindow();
    // Returning false lets the window paint as usual; the hook only watches.
    if (message == WM_PAINT && window != nullptr) {
        NotePaint(window);
        return false;
    }
    if (message == WM_NCDESTROY) {
        // Dropped so that a later window given the same handle value starts with no record.
        FirstPaints().erase(window);
        return false;
    }
    if (message != QueryMessage() || message == 0 || window == nullptr)
        return false;
    // The driver passes its reply window in wParam and a tag in lParam; the tag comes back as
    // dwData so answers can be paired with questions.
    HWND replyTo = reinterpret_cast<HWND>(wParam);
    std::string json = DescribeWindow(paintManager, window);
    COPYDATASTRUCT data = {};
    data.dwData = static_cast<ULONG_PTR>(lParam);
    // The JSON text is always at least an object, so json is never empty; cbData counts no
    // terminating zero.
    data.cbData = static_cast<DWORD>(json.size());
    data.lpData = &json[0];
    DWORD_PTR ignored = 0;
    // Sent, not posted, because data must stay alive until the driver has copied it. The timeout
    // and SMTO_ABORTIFHUNG bound how long a hung driver holds the window. The query counts as
    // answered whether or not delivery worked.
    SendMessageTimeoutW(replyTo, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                        reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, kReplyTimeoutMs, &ignored);
    result = kControlQueryAnswered;
    return true;
}

void NoteFirstPaintDone(HWND window) {
    if constexpr (!BuildConfig::kTestHooks)
        return;
    auto paint = FirstPaints().find(window);
    // Only the first call after the first paint stamps done; with no record (no WM_PAINT yet, or
    // the window gone) nothing is stored.
    if (paint != FirstPaints().end() && paint->second.done.QuadPart == 0)
        paint->second.done = Now();
}
