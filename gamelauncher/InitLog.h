#pragma once

// Prepares "LauncherLog\" beside the executable as the log folder and writes
// the first log line, which builds the logger.
void InitLog();
