/*
 * Creates "LauncherLog\" beside the executable, gives it to the logger as ANSI text and writes the
 * log's opening line.
 */
#include "InitLog.h"

#include "CLogger.h"
#include "PathUtils.h"
#include "TextUtils.h"

void InitLog() {
    std::wstring folder = GetExeDir() + L"LauncherLog\\";
    CreateDirectoryTree(folder);
    CLogger::SetLogFolder(WideToAnsi(folder));
    CLogger::SetLogFolderFlag(true);
    LOG_INFO_A("**************************** Log Start *********************************");
}
