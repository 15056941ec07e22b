#pragma once

#include <windows.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// The launcher's log: dated lines to a daily file beside the executable, to
// standard error and to the debugger output.
class CLogger {
public:
    enum Sink : int {
        kSinkFile = 0x1,
        kSinkConsole = 0x4,
        kSinkDebugger = 0x10,
    };
    // File, console and debugger; or console and debugger only (0x2 marks
    // "no file" and reaches no sink).
    static constexpr int kSinksWithFile = 0x15;
    static constexpr int kSinksWithoutFile = 0x16;

    // What construction looks at. GetInstance fills it from the process;
    // tests pass their own.
    struct Environment {
        std::string folder; // ANSI, empty or ending in a backslash
        bool folderFlag = false;
        std::string moduleName;
        // Whether a file can be created in the folder (empty: working folder).
        std::function<bool(const std::string& folder)> probeFolder;
        // The console user's Documents folder: nullopt without a token for
        // that user, an empty text when the folder could not be had.
        std::function<std::optional<std::string>()> consoleUserFolder;
        // Whether the last-resort drive D:\ exists.
        std::function<bool()> fallbackDriveExists;
    };

    static CLogger& GetInstance();
    static Environment ProcessEnvironment();

    // Set by the start-up before the first line; the flag asks for a file.
    static void SetLogFolder(const std::string& folder);
    static void SetLogFolderFlag(bool flag);

    explicit CLogger(const Environment& environment);
    ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    void Open(const std::string& prefix, int sinks);
    void Write(int level, const std::string& sourceFile, int line, const std::string& function,
               const std::string& message);
    void WriteW(int level, const std::string& sourceFile, int line, const std::string& function,
                const std::wstring& message);

    bool IsEnabled() const;
    int GetSinks() const;
    std::string GetFileName() const;

    // Pieces of a line, reachable on their own.
    static std::string FormatTimestamp(const SYSTEMTIME& time);
    static std::string SourceFileName(const std::string& path);
    static std::string FormatLine(const SYSTEMTIME& time, const std::string& sourceFile, int line,
                                  const std::string& function, const std::string& message);
    static std::string MakeFileName(const std::string& prefix, const std::tm& date);

private:
    mutable std::mutex mutex_;
    bool enabled_ = false;
    std::string fileName_;
    int sinks_ = 0;
    std::ofstream file_;
    int fileThreshold_ = 0;
    int consoleThreshold_ = 0;
    int debuggerThreshold_ = 0;
};

// Call-site logging at level 2: a UTF-16 message, or an ANSI one.
#define LOG_INFO(message) ::CLogger::GetInstance().WriteW(2, __FILE__, __LINE__, __FUNCTION__, (message))
#define LOG_INFO_A(message) ::CLogger::GetInstance().Write(2, __FILE__, __LINE__, __FUNCTION__, (message))
