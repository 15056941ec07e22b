#include "LauncherRun.h"

#include "BuildConfig.h"
#include "CMD5.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "UrlDownloaderCURL.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The launcher's own key under HKEY_CURRENT_USER (downloader key, game path,
// installer events). The ad-channel record is rewritten alike at every start
// and the device id is meant to outlive installs; both are also read by
// tests running beside these, so they stay.
const wchar_t* const kPlayerKeys[] = {L"SOFTWARE\\QMTR"};

// The first call measures the wide length and the second converts into a buffer of that size.
// Empty input skips both calls.
std::wstring AnsiToWide(const std::string& text) {
    if (text.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
    return wide;
}

// CSIDL_FLAG_CREATE creates Documents if it is missing. An empty result means failure. The
// trailing backslash lets callers append file names directly.
std::wstring DocumentsGameFolder() {
    wchar_t documents[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                documents)))
        return std::wstring();
    return std::wstring(documents) + L"\\QMTR\\";
}

// A failed ASSERT returns only from this helper; the caller carries on.
void ResetPlayerState() {
    std::wstring game = DocumentsGameFolder();
    ASSERT_FALSE(game.empty()) << "no Documents folder";
    std::error_code error;
    // Removing a folder that does not exist is not an error, so a clean machine passes.
    fs::remove_all(fs::path(game), error);
    ASSERT_FALSE(error) << "cannot remove " << WideToUtf8(game) << ": " << error.message();
    for (const wchar_t* key : kPlayerKeys) {
        // ERROR_FILE_NOT_FOUND is accepted for a key that was never created.
        LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, key);
        ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
            << "cannot delete HKCU\\" << WideToUtf8(key) << ": " << status;
        RegDeleteKeyW(HKEY_CURRENT_USER, key);
    }
}

std::wstring FreshFolder() {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return FormatWide(L"%slauncher_%lu_%lu_%u\\", temp, GetCurrentProcessId(), GetTickCount(), counter++);
}

} // namespace

LauncherRun::LauncherRun(const StandinServer& standin) : folder_(FreshFolder()) {
    // Reset before anything is copied, so the first start finds no player state.
    ResetPlayerState();
    std::error_code error;
    fs::create_directories(fs::path(folder_), error);
    EXPECT_FALSE(error) << "cannot make " << WideToUtf8(folder_);
    for (const std::wstring& name : {std::wstring(L"VeltharionLauncher.exe"), std::wstring(L"7z.dll"),
                                     Utf8ToWide(BuildConfig::kCaFile)}) {
        // Sources come from the test executable's folder. On success copy_file clears error, so
        // each EXPECT checks only its own copy.
        fs::copy_file(fs::path(GetExeDir() + name), fs::path(folder_ + name),
                      fs::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << "cannot copy " << WideToUtf8(name) << ": " << error.message();
    }
    const std::pair<const wchar_t*, const char*> hosts[] = {
        {L"VELTHARION_API_HOST", "api"},
        {L"VELTHARION_CDN_HOST", "cdn"},
        {L"VELTHARION_COLLECTOR_HOST", "collector"},
        {L"VELTHARION_COLLECTOR_BACKUP_HOST", "collector_backup"},
    };
    for (const auto& [variable, role] : hosts) {
        // Set in this test process itself; names go into variables_ so the destructor can remove
        // them.
        SetEnvironmentVariableW(variable, Utf8ToWide(standin.host(role)).c_str());
        variables_.push_back(variable);
    }
}

LauncherRun::~LauncherRun() {
    // Demo programs go first, because they are found through files under folder_ that remove_all
    // deletes. Killed processes are waited on for up to 30 s so their files are released before
    // the folder is removed.
    EndDemoPrograms();
    for (Process& process : processes_) {
        if (process.handle == nullptr)
            continue;
        if (WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process.handle, 99);
            WaitForSingleObject(process.handle, 30000);
        }
        CloseHandle(process.handle);
    }
    for (const std::wstring& variable : variables_)
        SetEnvironmentVariableW(variable.c_str(), nullptr);
    std::error_code error;
    fs::remove_all(fs::path(folder_), error);
    ResetPlayerState();
}

// Appends, so two calls add two sections even when the name repeats. The folder is created first
// because ResetPlayerState removed it. Binary mode keeps "\n" as a bare LF.
void LauncherRun::WriteSetting(const std::string& section, const std::string& key, const std::string& value) {
    std::wstring game = DocumentsGameFolder();
    std::error_code error;
    fs::create_directories(fs::path(game), error);
    std::ofstream out((game + L"default.conf").c_str(), std::ios::binary | std::ios::app);
    out << "[" << section << "]\n" << key << "=" << value << "\n";
    ASSERT_TRUE(out.good()) << "cannot write default.conf";
}

// demogame.exe is installed as Veltharion.exe. The version file uses CRLF. The folder is stored as
// gamesavepath in default.conf and the exe as GameEXEPath in the registry.
std::wstring LauncherRun::InstallDemoGame(const std::string& version) {
    std::wstring folder = folder_ + L"Game\\";
    std::error_code error;
    fs::create_directories(fs::path(folder), error);
    EXPECT_FALSE(error) << "cannot make " << WideToUtf8(folder);
    fs::copy_file(fs::path(GetExeDir() + L"demogame.exe"), fs::path(folder + L"Veltharion.exe"),
                  fs::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << "cannot copy the demo game: " << error.message();
    std::ofstream((folder + L"QMTR_config.ini").c_str(), std::ios::binary)
        << "[GAME]\r\ngameversion=" << version << "\r\n";
    WriteSetting("GAME", "gamesavepath", WideToUtf8(folder));
    // Written when the install folder was confirmed.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\QMTR", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        std::wstring exe = folder + L"Veltharion.exe";
        // The size counts the terminating null: a 40-character path gives (40 + 1) × 2 = 82 bytes.
        RegSetValueExW(key, L"GameEXEPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(exe.c_str()),
                       static_cast<DWORD>((exe.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    } else {
        ADD_FAILURE() << "cannot write HKCU\\SOFTWARE\\QMTR";
    }
    return folder;
}

// The same demo program, placed under the installer's name, so its starts can be read with
// DemoStarts.
std::wstring LauncherRun::PlaceVcInstaller() {
    std::wstring folder = folder_ + L"VC_redist\\";
    std::error_code error;
    fs::create_directories(fs::path(folder), error);
    std::wstring installer = folder + L"VC_redist.x64.exe";
    fs::copy_file(fs::path(GetExeDir() + L"demogame.exe"), fs::path(installer),
                  fs::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << "cannot copy the demo installer: " << error.message();
    return installer;
}

std::vector<nlohmann::json> LauncherRun::DemoStarts(const std::wstring& program) {
    // Example: …\Game\Veltharion.exe becomes …\Game\Veltharion.starts.jsonl. A missing file reads
    // as no bytes and so gives an empty vector.
    std::wstring path = program.substr(0, program.find_last_of(L'.')) + L".starts.jsonl";
    std::vector<nlohmann::json> starts;
    std::istringstream lines(ReadFileBytes(path));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            starts.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return starts;
}

void LauncherRun::EndDemoPrograms() const {
    std::error_code error;
    // A folder that cannot be read stops the walk silently.
    for (fs::recursive_directory_iterator it(fs::path(folder_), error), end; !error && it != end;
         it.increment(error)) {
        std::wstring name = it->path().filename().wstring();
        // The 14-character minimum requires at least one character before the 13-character suffix.
        if (name.size() < 14 || name.compare(name.size() - 13, 13, L".starts.jsonl") != 0)
            continue;
        std::wstring program = it->path().wstring();
        // Swaps the suffix back for ".exe" to get the program path that DemoStarts expects.
        program = program.substr(0, program.size() - 13) + L".exe";
        for (const nlohmann::json& start : DemoStarts(program)) {
            if (!start.is_object() || !start.contains("process_id"))
                continue;
            HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                         FALSE, start["process_id"].get<DWORD>());
            if (process == nullptr)
                continue;
            // An id handed on to another program since is left alone.
            wchar_t image[MAX_PATH] = {};
            DWORD size = MAX_PATH;
            // Ordinal compare that ignores case, on null-terminated strings (-1 lengths).
            bool same = QueryFullProcessImageNameW(process, 0, image, &size) &&
                        CompareStringOrdinal(image, -1, program.c_str(), -1, TRUE) == CSTR_EQUAL;
            // Only a process that is still running is terminated.
            if (same && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process, 99);
                WaitForSingleObject(process, 30000);
            }
            CloseHandle(process);
        }
    }
}

// An empty value removes the variable. Each name is recorded once, however often it is set, and is
// stored as a copy.
void LauncherRun::SetVariable(const wchar_t* name, const std::wstring& value) {
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    if (std::find(variables_.begin(), variables_.end(), name) == variables_.end())
        variables_.push_back(name);
}

LauncherRun::Process LauncherRun::Start() {
    std::wstring exe = folder_ + L"VeltharionLauncher.exe";
    // CreateProcessW needs a writable command line, hence a mutable std::wstring. The quotes keep
    // a path with spaces as one argument.
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    Process process;
    auto create = [&] {
        return CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(),
                              &startup, &info) != FALSE;
    };
    bool created = create();
    // On a loaded machine Wine now and then fails a process's start with an
    // internal error before any of its code runs (wine-run.sh makes such a
    // start once more, too).
    if (!created && GetLastError() == ERROR_INTERNAL_ERROR) {
        std::printf("[launcher run] Wine failed the launcher's start with an internal error; starting it "
                    "once more\n");
        created = create();
    }
    if (!created) {
        ADD_FAILURE() << "cannot start the launcher: error " << GetLastError();
        return process;
    }
    // The thread handle is not needed. The process handle is shared with processes_, and the
    // destructor closes it, so callers must not close it.
    CloseHandle(info.hThread);
    process.handle = info.hProcess;
    process.id = info.dwProcessId;
    processes_.push_back(process);
    return process;
}

DWORD LauncherRun::WaitForExit(const Process& process, std::chrono::milliseconds ceiling) const {
    // STILL_ACTIVE is also returned for a null handle from a failed Start.
    DWORD code = STILL_ACTIVE;
    if (process.handle != nullptr &&
        WaitForSingleObject(process.handle, static_cast<DWORD>(ceiling.count())) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.handle, &code);
    return code;
}

HWND LauncherRun::WaitForMainWindow(const Process& process, std::chrono::milliseconds ceiling) const {
    // The two waits each get the full ceiling, so this can take up to twice its length.
    HWND window = launcher_driver::WaitForWindow(kMainWindowClass, process.id, true, ceiling);
    if (window != nullptr &&
        !launcher_driver::WaitForState(
            window, [](const launcher_driver::WindowState& state) { return state.firstPaint != 0; }, nullptr,
            ceiling))
        return nullptr;
    return window;
}

// Concatenates every file under LauncherLog in directory order. A missing folder gives an empty
// string.
std::wstring LauncherRun::Log() const {
    std::string bytes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(folder_ + L"LauncherLog"), error)) {
        std::ifstream in(entry.path().wstring().c_str(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        bytes += content.str();
    }
    // The log is written in the ANSI code page, which this process shares.
    return AnsiToWide(bytes);
}

bool LauncherRun::WaitForLog(const std::wstring& text, std::chrono::milliseconds ceiling) const {
    // Rereads every log file on each poll.
    return launcher_driver::WaitUntil([&] { return Log().find(text) != std::wstring::npos; }, ceiling);
}

// Primary endpoint first, then backup, so order holds only within each role. Only bodies with
// exactly one log entry count. A log_id already seen on either endpoint is dropped: one sent to
// collector and again to collector_backup counts once. Entries without a log_id share "", so only
// the first of them is kept.
std::vector<nlohmann::json> CollectorEvents(const StandinServer& standin) {
    std::vector<nlohmann::json> events;
    std::vector<std::string> seenIds;
    for (const char* role : {"collector", "collector_backup"}) {
        for (const StandinServer::Request& request : standin.requests(role)) {
            nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
            if (body.is_discarded() || !body.contains("logs") || !body["logs"].is_array() ||
                body["logs"].size() != 1)
                continue;
            const nlohmann::json& log = body["logs"][0];
            std::string id = log.value("log_id", "");
            // A resend of an event that a collector took once.
            if (std::find(seenIds.begin(), seenIds.end(), id) != seenIds.end())
                continue;
            seenIds.push_back(id);
            // An entry without kvs gives an empty object.
            events.push_back(log.value("kvs", nlohmann::json::object()));
        }
    }
    return events;
}

nlohmann::json WaitForEvent(const StandinServer& standin, const std::string& eventId,
                            std::chrono::milliseconds ceiling) {
    nlohmann::json found;
    launcher_driver::WaitUntil(
        [&] {
            // Rebuilt on every poll; the first match wins, and found stays null json at timeout.
            for (const nlohmann::json& kvs : CollectorEvents(standin)) {
                if (kvs.value("event_id", "") == eventId) {
                    found = kvs;
                    return true;
                }
            }
            return false;
        },
        ceiling);
    return found;
}

nlohmann::json WaitForKeyEvent(const StandinServer& standin, const std::string& key,
                               std::chrono::milliseconds ceiling) {
    nlohmann::json found;
    launcher_driver::WaitUntil(
        [&] {
            for (const nlohmann::json& kvs : CollectorEvents(standin)) {
                // AdditionalData is JSON text inside kvs. Only game_launcher_log events with a
                // matching logkey count.
                nlohmann::json data = nlohmann::json::parse(kvs.value("AdditionalData", ""), nullptr, false);
                if (kvs.value("event_id", "") == "game_launcher_log" && data.is_object() &&
                    data.value("logkey", "") == key) {
                    found = kvs;
                    return true;
                }
            }
            return false;
        },
        ceiling);
    return found;
}

nlohmann::json Extensions(const nlohmann::json& kvs) {
    nlohmann::json parsed = nlohmann::json::parse(kvs.value("extensions", ""), nullptr, false);
    // Missing or unparsable extensions give null json.
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

std::string KeyEventValue(const nlohmann::json& kvs) {
    nlohmann::json data = nlohmann::json::parse(kvs.value("AdditionalData", ""), nullptr, false);
    return data.is_object() ? data.value("logvaule", "<none>") : "<none>";
}

std::vector<std::string> VisibleActionButtons(const launcher_driver::WindowState& state) {
    // Listed in the row order that the result keeps.
    static const char* const kActionButtons[] = {"btn_download",   "btn_stopdownload", "btn_continuedownload",
                                                 "btn_updategame", "btn_stopupdate",   "btn_startgame",
                                                 "btn_cannotdown"};
    std::vector<std::string> visible;
    for (const char* name : kActionButtons) {
        if (Shown(state, name))
            visible.push_back(name);
    }
    return visible;
}

bool Shown(const launcher_driver::WindowState& state, const char* name) {
    const launcher_driver::ControlInfo* control = state.Find(name);
    return control != nullptr && control->effectiveVisible;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "(none)" : text;
}

std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string FetchFromCdn(const StandinServer& standin, const std::string& path) {
    static std::atomic<unsigned long> fetched{0};
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id and counter give each fetch its own temp file. It is read even after a failed
    // download, then deleted.
    std::wstring target = FormatWide(L"%sfetch_%lu_%lu", temp, GetCurrentProcessId(), ++fetched);
    UrlDownloaderCURL downloader;
    EXPECT_TRUE(downloader.DownloadFileResumable(Utf8ToWide(standin.url("cdn", path)), target, 0)) << path;
    std::string bytes = ReadFileBytes(target);
    DeleteFileW(target.c_str());
    return bytes;
}

std::string Md5OfBytes(const std::string& bytes) {
    CMD5 md5;
    md5.UpdateString(bytes);
    return md5.ToHexString();
}

HWND LauncherE2ETest::StartMain(LauncherRun& run) {
    // Kept in process_ so the test can wait for its exit later. On a null window the failure is
    // recorded and the test continues.
    process_ = run.Start();
    HWND main = run.WaitForMainWindow(process_);
    EXPECT_NE(main, nullptr) << "the launcher showed no window";
    return main;
}
