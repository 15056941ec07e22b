/*
 * A process-wide logger that writes each line to a dated file, stderr and the debugger, each sink
 * with its own level threshold. SetLogFolder and SetLogFolderFlag take effect only before the
 * first GetInstance, which copies them into an Environment. The constructor then probes that
 * folder, falls back to the console user's Documents, and calls Open with the chosen sinks. Write
 * holds one mutex for formatting and all sinks, and the destructor turns logging off so late lines
 * are dropped.
 */
#include "CLogger.h"

#include "PathUtils.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <psapi.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include <cstdio>
#include <iostream>

namespace {

const int kDefaultThreshold = 2;
// WTSGetActiveConsoleSessionId returns this value when no session is attached to the console.
const DWORD kNoConsoleSession = 0xFFFFFFFF;

struct LogFolderSetting {
    std::mutex mutex;
    std::string folder;
    bool flag = false;
};

LogFolderSetting& ProcessLogFolder() {
    static LogFolderSetting setting;
    return setting;
}

bool ProbeFolder(const std::string& folder) {
    std::string probe = folder + "debug.txt";
    // Opened, not truncated: the folder may be the user's Documents or the
    // working folder, and a file of that name already there is not ours.
    UniqueFile file(CreateFileA(probe.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    // Read before reset, since closing the handle may change the last error. ERROR_ALREADY_EXISTS
    // after OPEN_ALWAYS means the file was already there, so only a file this probe made is
    // deleted.
    bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    file.reset();
    if (created)
        DeleteFileA(probe.c_str());
    return true;
}

// The Documents folder of the user at the console, for when the log folder
// beside the executable cannot be written.
std::optional<std::string> ConsoleUserDocuments() {
    DWORD session = WTSGetActiveConsoleSessionId();
    if (session == kNoConsoleSession)
        return std::nullopt;
    UniqueKernelHandle token;
    if (!WTSQueryUserToken(session, token.put()))
        return std::nullopt;

    std::string folder;
    PIDLIST_ABSOLUTE items = nullptr;
    // Resolved with the console user's token, so the folder is that user's Documents rather than
    // those of the account the process runs as.
    if (SUCCEEDED(SHGetFolderLocation(nullptr, CSIDL_PERSONAL, token.get(), 0, &items)) && items != nullptr) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(items, path) && path[0] != L'\0')
            folder = WideToAnsi(path) + "\\";
        CoTaskMemFree(items);
    }
    // An empty string, not nullopt, comes back when the path cannot be resolved. The constructor
    // then probes "debug.txt" relative to the working folder.
    return folder;
}

std::string ModuleBaseName() {
    char name[MAX_PATH] = {};
    DWORD length = GetModuleBaseNameA(GetCurrentProcess(), nullptr, name, MAX_PATH);
    // length is 0 on failure, which gives an empty name.
    return std::string(name, length);
}

} // namespace

CLogger& CLogger::GetInstance() {
    // Built on the first call from the settings in effect at that moment; later SetLogFolder calls
    // do not move this logger.
    static CLogger logger(ProcessEnvironment());
    return logger;
}

CLogger::Environment CLogger::ProcessEnvironment() {
    Environment environment;
    {
        LogFolderSetting& setting = ProcessLogFolder();
        // Copied under the setting's lock, because SetLogFolder may run on another thread.
        std::lock_guard<std::mutex> lock(setting.mutex);
        environment.folder = setting.folder;
        environment.folderFlag = setting.flag;
    }
    environment.moduleName = ModuleBaseName();
    environment.probeFolder = ProbeFolder;
    environment.consoleUserFolder = ConsoleUserDocuments;
    environment.fallbackDriveExists = [] { return DirectoryExists(L"D:\\"); };
    return environment;
}

void CLogger::SetLogFolder(const std::string& folder) {
    LogFolderSetting& setting = ProcessLogFolder();
    std::lock_guard<std::mutex> lock(setting.mutex);
    setting.folder = folder;
}

void CLogger::SetLogFolderFlag(bool flag) {
    LogFolderSetting& setting = ProcessLogFolder();
    std::lock_guard<std::mutex> lock(setting.mutex);
    setting.flag = flag;
}

CLogger::CLogger(const Environment& environment) {
    std::string folder = environment.folder;
    // An Environment with no probe function counts the folder as unwritable.
    bool writable = environment.probeFolder && environment.probeFolder(folder);
    if (!writable && environment.consoleUserFolder) {
        std::optional<std::string> userFolder = environment.consoleUserFolder();
        if (userFolder) {
            folder = *userFolder;
            writable = environment.probeFolder && environment.probeFolder(folder);
        }
    }

    std::string prefix = folder + environment.moduleName;
    // If the folder is unwritable, a logger with a D: drive opens without the file sink; otherwise
    // Open is not called at all.
    if (writable)
        Open(prefix, environment.folderFlag ? kSinksWithFile : kSinksWithoutFile);
    else if (environment.fallbackDriveExists && environment.fallbackDriveExists())
        Open(prefix, kSinksWithoutFile);
}

CLogger::~CLogger() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sinks_ & kSinkFile)
        file_.close();
    // Statics built before the logger are destroyed after it, and threads may
    // still be running at exit: a line that comes after this is dropped.
    enabled_ = false;
}

void CLogger::Open(const std::string& prefix, int sinks) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each Open resets all three thresholds and closes any file left open by a previous Open.
    fileThreshold_ = kDefaultThreshold;
    consoleThreshold_ = kDefaultThreshold;
    debuggerThreshold_ = kDefaultThreshold;
    if (sinks_ & kSinkFile)
        file_.close();

    std::time_t now = std::time(nullptr);
    std::tm date = {};
    localtime_s(&date, &now);
    // The name uses the date at Open time, so lines written after midnight still go to this file.
    fileName_ = MakeFileName(prefix, date);

    // Text mode: each newline reaches the file as CR LF. A file that cannot
    // be opened leaves the stream failed and its lines are dropped.
    if (sinks & kSinkFile)
        file_.open(fileName_, std::ios::out | std::ios::app);
    sinks_ = sinks;
    enabled_ = true;
}

void CLogger::Write(int level, const std::string& sourceFile, int line, const std::string& function,
                    const std::string& message) {
    // One lock around stamping and all sinks: lines from concurrent threads
    // stay whole and reach every sink in the same order.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_)
        return;

    SYSTEMTIME now = {};
    GetLocalTime(&now);
    std::string text = FormatLine(now, sourceFile, line, function, message);

    // A line reaches a sink when its level is at most that sink's threshold, so smaller level
    // numbers pass more readily.
    if ((sinks_ & kSinkFile) && level <= fileThreshold_) {
        file_ << text << '\n';
        file_.flush();
    }
    if ((sinks_ & kSinkConsole) && level <= consoleThreshold_) {
        std::cerr << text << '\n';
        std::cerr.flush();
    }
    if ((sinks_ & kSinkDebugger) && level <= debuggerThreshold_)
        OutputDebugStringA((text + "\r\n").c_str());
}

void CLogger::WriteW(int level, const std::string& sourceFile, int line, const std::string& function,
                     const std::wstring& message) {
    // The wide message is converted to ANSI text and written through Write.
    Write(level, sourceFile, line, function, WideToAnsi(message));
}

bool CLogger::IsEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

int CLogger::GetSinks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sinks_;
}

std::string CLogger::GetFileName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fileName_;
}

std::string CLogger::FormatTimestamp(const SYSTEMTIME& time) {
    char text[40] = {};
    std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d.%3d", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
    return text;
}

std::string CLogger::SourceFileName(const std::string& path) {
    // Cross-built objects carry forward slashes in their source paths.
    size_t slash = path.find_last_of("\\/");
    // A path with no separator, or whose last separator is its first character, is returned whole.
    if (slash == std::string::npos || slash == 0)
        return path;
    return path.substr(slash + 1);
}

std::string CLogger::FormatLine(const SYSTEMTIME& time, const std::string& sourceFile, int line,
                                const std::string& function, const std::string& message) {
    return FormatTimestamp(time) + " [" + SourceFileName(sourceFile) + "<" + std::to_string(line) + ">" +
           function + "] : " + message;
}

std::string CLogger::MakeFileName(const std::string& prefix, const std::tm& date) {
    // tm_year counts from 1900 and tm_mon from 0. The parts are not zero-padded, so month 3, day 7
    // ends the name with "_3_7.log".
    return prefix + "_" + std::to_string(date.tm_year + 1900) + "_" + std::to_string(date.tm_mon + 1) + "_" +
           std::to_string(date.tm_mday) + ".log";
}
