/*
 * Drives a launcher window from another process by message exchange. FindWindows enumerates
 * top-level windows by class and process, and WaitUntil polls a condition every 20 ms against a
 * deadline; WaitForWindow and WaitForState are built on it. Query sends the registered control
 * query with a message-only reply window and a cookie, and waits inside SendMessageTimeout while
 * the target answers with WM_COPYDATA carrying JSON, which Parse turns into a WindowState. Click
 * waits for a laid-out state before posting mouse messages, and the remaining functions read
 * timings and memory from the process handle or defer to the screenshot code.
 */
#include "LauncherDriver.h"

#include "ControlQueryProtocol.h"
#include "Screenshot.h"

#include <psapi.h>

#include <nlohmann/json.hpp>

#include <thread>

namespace launcher_driver {

namespace {

const wchar_t kReplyClass[] = L"VeltharionDriverReply";

// Filled by the reply window while Query waits in SendMessageTimeout.
struct PendingReply {
    // Sent as the query's lParam and expected back as dwData, so a copy that carries another
    // number is refused.
    ULONG_PTR cookie = 0;
    bool received = false;
    std::string json;
};

// GWLP_USERDATA is 0 until Query stores its PendingReply there, so a WM_COPYDATA arriving before
// that is refused. The bytes are copied at once because lpData is only valid while the message is
// being handled.
LRESULT CALLBACK ReplyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto* pending = reinterpret_cast<PendingReply*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (pending != nullptr && data != nullptr && data->dwData == pending->cookie) {
            pending->json.assign(static_cast<const char*>(data->lpData), data->cbData);
            pending->received = true;
            // TRUE tells the sender the copy was taken.
            return TRUE;
        }
        return FALSE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterReplyClass() {
    // A function-local static registers the class once per process. A failed registration leaves 0
    // and is not retried, so CreateWindowExW fails and Query returns nothing.
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = ReplyProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kReplyClass;
        return RegisterClassExW(&windowClass);
    }();
    (void)atom;
}

// Expects [left, top, right, bottom], such as [10, 20, 110, 44]; any other shape gives an empty
// rectangle.
RECT RectFrom(const nlohmann::json& value) {
    RECT rect{};
    if (value.is_array() && value.size() == 4) {
        rect.left = value[0].get<LONG>();
        rect.top = value[1].get<LONG>();
        rect.right = value[2].get<LONG>();
        rect.bottom = value[3].get<LONG>();
    }
    return rect;
}

std::optional<WindowState> Parse(const std::string& text) {
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing.
    nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return std::nullopt;
    WindowState state;
    // The handle travels as an unsigned number and is turned back into an HWND.
    state.window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(answer.value("window", 0ULL)));
    state.className = answer.value("class", "");
    state.title = answer.value("title", "");
    state.visible = answer.value("visible", false);
    state.iconic = answer.value("iconic", false);
    state.firstPaint = answer.value("firstPaint", 0ULL);
    state.firstPaintDone = answer.value("firstPaintDone", 0ULL);
    // A missing "controls" key gives an empty array, so the state has no controls.
    for (const nlohmann::json& entry : answer.value("controls", nlohmann::json::array())) {
        ControlInfo control;
        control.name = entry.value("name", "");
        control.className = entry.value("class", "");
        control.text = entry.value("text", "");
        control.visible = entry.value("visible", false);
        control.effectiveVisible = entry.value("effectiveVisible", false);
        control.enabled = entry.value("enabled", false);
        control.rect = RectFrom(entry.value("rect", nlohmann::json()));
        control.screenRect = RectFrom(entry.value("screenRect", nlohmann::json()));
        state.controls.push_back(std::move(control));
    }
    return state;
}

struct FindRequest {
    const wchar_t* className;
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
    auto* request = reinterpret_cast<FindRequest*>(data);
    wchar_t name[256] = {};
    // Longer class names are cut to 255 characters and then simply fail to match.
    GetClassNameW(window, name, static_cast<int>(sizeof(name) / sizeof(name[0])));
    if (wcscmp(name, request->className) != 0)
        return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (request->processId == 0 || owner == request->processId)
        request->found.push_back(window);
    // Always TRUE, so every top-level window is visited.
    return TRUE;
}

} // namespace

const ControlInfo* WindowState::Find(const std::string& name) const {
    for (const ControlInfo& control : controls) {
        if (control.name == name)
            return &control;
    }
    return nullptr;
}

std::vector<HWND> FindWindows(const wchar_t* className, DWORD processId) {
    FindRequest request{className, processId, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&request));
    return request.found;
}

// The condition runs at least once, even with a zero ceiling. Once the deadline has passed, the
// function returns false without checking again.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds ceiling) {
    auto deadline = std::chrono::steady_clock::now() + ceiling;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

HWND WaitForWindow(const wchar_t* className, DWORD processId, bool visibleOnly,
                   std::chrono::milliseconds ceiling) {
    HWND found = nullptr;
    // The result is ignored because found stays null when the ceiling passes. Otherwise it holds
    // the first qualifying window in z order.
    WaitUntil(
        [&] {
            for (HWND window : FindWindows(className, processId)) {
                if (!visibleOnly || IsWindowVisible(window)) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        ceiling);
    return found;
}

std::optional<WindowState> Query(HWND window, std::chrono::milliseconds ceiling) {
    // Both are static, so the message is registered once and each call gets a new cookie: 1, 2, 3
    // and so on.
    static const UINT queryMessage = RegisterWindowMessageW(kControlQueryMessageName);
    static ULONG_PTR nextCookie = 1;
    RegisterReplyClass();
    // HWND_MESSAGE keeps the reply window out of the top-level windows that EnumWindows lists.
    HWND reply = CreateWindowExW(0, kReplyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (reply == nullptr)
        return std::nullopt;
    PendingReply pending;
    pending.cookie = nextCookie++;
    SetWindowLongPtrW(reply, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&pending));
    DWORD_PTR answer = 0;
    // The window's WM_COPYDATA reaches the reply window while this thread
    // waits here: Windows delivers sent messages to a thread blocked in a send.
    LRESULT sent = SendMessageTimeoutW(window, queryMessage, reinterpret_cast<WPARAM>(reply),
                                       static_cast<LPARAM>(pending.cookie), SMTO_NORMAL,
                                       static_cast<UINT>(ceiling.count()), &answer);
    // The window is destroyed before returning, so no later WM_COPYDATA can write into pending
    // after it leaves scope.
    DestroyWindow(reply);
    // A timeout (sent is 0), any other answer code, or no matching copy all count as no answer.
    if (sent == 0 || static_cast<LRESULT>(answer) != kControlQueryAnswered || !pending.received)
        return std::nullopt;
    return Parse(pending.json);
}

bool WaitForState(HWND window, const std::function<bool(const WindowState&)>& predicate,
                  std::optional<WindowState>* last, std::chrono::milliseconds ceiling) {
    std::optional<WindowState> state;
    bool held = WaitUntil(
        [&] {
            // Each poll is a full Query with its own 20-second ceiling, so the whole wait can run
            // past the ceiling by up to one query.
            state = Query(window);
            return state && predicate(*state);
        },
        ceiling);
    // Gets the last state seen even when the predicate never held, or nothing when the last query
    // failed.
    if (last != nullptr)
        *last = state;
    return held;
}

bool Click(HWND window, const std::string& controlName, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why != nullptr)
            *why = reason;
        return false;
    };
    // Before its first layout every control's rectangle is empty, and a click
    // there would land on whatever lies at the window's corner.
    std::optional<WindowState> state;
    WaitForState(
        window,
        [&](const WindowState& seen) {
            const ControlInfo* control = seen.Find(controlName);
            // A hidden control counts as settled so that the check below can report it. A visible
            // control must have a non-empty rectangle.
            return seen.firstPaint != 0 && control != nullptr &&
                   (!control->effectiveVisible || !IsRectEmpty(&control->rect));
        },
        &state, kLayoutCeiling);
    // WaitForState's result is not used: state holds whatever was seen last, and the checks below
    // decide what to report.
    if (!state)
        return fail("the window does not answer the control query");
    const ControlInfo* control = state->Find(controlName);
    if (control == nullptr)
        return fail("no control named " + controlName);
    if (!control->effectiveVisible)
        return fail(controlName + " is not visible");
    if (!control->enabled)
        return fail(controlName + " is disabled");
    // Client coordinates, as mouse messages expect. For example, rect {10, 20, 110, 44} gives x 60
    // and y 32, packed with x in the low word.
    LPARAM at = MAKELPARAM((control->rect.left + control->rect.right) / 2,
                           (control->rect.top + control->rect.bottom) / 2);
    // Posted rather than sent, so this returns before the window handles the click. The chain
    // stops at the first failure, and GetLastError reports that one.
    if (!PostMessageW(window, WM_MOUSEMOVE, 0, at) || !PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at) ||
        !PostMessageW(window, WM_LBUTTONUP, 0, at))
        return fail("posting to the window failed: error " + std::to_string(GetLastError()));
    return true;
}

SIZE_T PrivateBytes(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    // The EX structure is passed as the base type with its own cb, so PrivateUsage is filled in. A
    // failed call gives 0.
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof(counters)))
        return 0;
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

std::optional<double> StartupMilliseconds(HANDLE process, const WindowState& state) {
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    if (state.firstPaintDone == 0 || !GetProcessTimes(process, &created, &exited, &kernel, &user))
        return std::nullopt;
    ULARGE_INTEGER start = {};
    start.LowPart = created.dwLowDateTime;
    start.HighPart = created.dwHighDateTime;
    // FILETIME counts 100-nanosecond steps.
    return (static_cast<double>(state.firstPaintDone) - static_cast<double>(start.QuadPart)) / 10000.0;
}

std::wstring SaveScreenshot(HWND window, const std::string& label) {
    return screenshot::SaveWindow(window, label);
}

} // namespace launcher_driver
