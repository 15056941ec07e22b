#pragma once

#include "LauncherDriver.h"
#include "StandinServer.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// One run of the real launcher program for a test: a fresh folder holding
// VeltharionLauncher.exe, 7z.dll and the CA file, the player's state reset
// (Documents\QMTR and the launcher's keys under HKEY_CURRENT_USER), the
// stand-in's hosts in the launcher's environment. Every process it started is
// ended by its handle when the object goes.
class LauncherRun {
public:
    struct Process {
        HANDLE handle = nullptr;
        DWORD id = 0;
    };

    static constexpr std::chrono::milliseconds kCeiling = launcher_driver::kDefaultCeiling;

    explicit LauncherRun(const StandinServer& standin);
    ~LauncherRun();
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;

    // Writes [section] key=value into the player's default.conf before a start.
    void WriteSetting(const std::string& section, const std::string& key, const std::string& value);

    // An environment variable of the launchers started from now on (a test
    // hook); an empty value removes it. Removed again when the run ends.
    void SetVariable(const wchar_t* name, const std::wstring& value);

    // The demo game installed in "<run folder>Game\\" as version: the demo
    // program as Veltharion.exe, the installation's version file, the
    // store's install folder and the registry's game path. Returns the folder (ending in a backslash).
    std::wstring InstallDemoGame(const std::string& version);
    // The demo's VC++ runtime installer at VC_redist\VC_redist.x64.exe beside
    // the launcher; it records its start beside itself and exits.
    std::wstring PlaceVcInstaller();
    // The start records ("<program>.starts.jsonl") the demo program left at
    // program's path, in order.
    static std::vector<nlohmann::json> DemoStarts(const std::wstring& program);

    // Starts one more process of the launcher; null handle on failure (the
    // test has failed then).
    Process Start();
    // The first one started.
    const Process& First() const { return processes_.front(); }

    // The exit code, or STILL_ACTIVE when it is still running after ceiling.
    DWORD WaitForExit(const Process& process, std::chrono::milliseconds ceiling = kCeiling) const;
    // The process's visible main window once it is painted; null when none
    // came within the ceiling.
    HWND WaitForMainWindow(const Process& process, std::chrono::milliseconds ceiling = kCeiling) const;

    // Everything the launcher logged so far (LauncherLog\ beside the exe).
    std::wstring Log() const;
    bool WaitForLog(const std::wstring& text, std::chrono::milliseconds ceiling = kCeiling) const;

    const std::wstring& Folder() const { return folder_; }

private:
    // Ends the demo programs that recorded a start under the run's folder
    // (the games the launcher started), by their process ids.
    void EndDemoPrograms() const;

    std::wstring folder_;
    std::vector<Process> processes_;
    std::vector<std::wstring> variables_;
};

// The main window class and title a second start looks for.
constexpr wchar_t kMainWindowClass[] = L"CGameLauncherWnd";
// Where the launcher asks the web API for the game's version.
constexpr char kVersionCheckPath[] = "/api/pcg/config/pkgVerCheck/v2";

// The telemetry events the stand-in's two collector endpoints received, each
// once (the "kvs" object of its one log entry), in arrival order.
std::vector<nlohmann::json> CollectorEvents(const StandinServer& standin);
// The first event whose kvs.event_id is eventId (for the old form, whose
// AdditionalData.logkey is key) once it arrived; null json when none came.
nlohmann::json WaitForEvent(const StandinServer& standin, const std::string& eventId,
                            std::chrono::milliseconds ceiling = LauncherRun::kCeiling);
nlohmann::json WaitForKeyEvent(const StandinServer& standin, const std::string& key,
                               std::chrono::milliseconds ceiling = LauncherRun::kCeiling);
// The value ("logvaule") of an old-form event.
std::string KeyEventValue(const nlohmann::json& kvs);
// An event's "extensions" text parsed.
nlohmann::json Extensions(const nlohmann::json& kvs);

// The names of the visible action buttons of the main window, in their row order.
std::vector<std::string> VisibleActionButtons(const launcher_driver::WindowState& state);

// The control exists and shows on screen.
bool Shown(const launcher_driver::WindowState& state, const char* name);

// Names joined with ", " for failure messages; "(none)" when empty.
std::string Joined(const std::vector<std::string>& names);

// The bytes the stand-in's content network serves at path (a failed
// fetch is a test failure).
std::string FetchFromCdn(const StandinServer& standin, const std::string& path);
std::string ReadFileBytes(const std::wstring& path);
std::string Md5OfBytes(const std::string& bytes);

// What every test of the real program shares: a stand-in of its own and the
// launcher process started last.
class LauncherE2ETest : public testing::Test {
protected:
    // Starts the launcher and waits for its painted main window.
    HWND StartMain(LauncherRun& run);

    StandinServer standin;
    LauncherRun::Process process_;
};
