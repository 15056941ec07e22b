#pragma once

#include <string>

// The publisher's hosts (each "host" or "host:port"). A build for players
// always uses the hosts it was configured with; a test build takes a host
// from its environment variable when that is set, so one executable can be
// pointed at a stand-in publisher started at run time:
// VELTHARION_API_HOST, VELTHARION_CDN_HOST, VELTHARION_COLLECTOR_HOST,
// VELTHARION_COLLECTOR_BACKUP_HOST. Each is read once, on first use.
const std::wstring& ApiHost();
const std::wstring& CdnHost();
const std::wstring& CollectorHost();
const std::wstring& CollectorBackupHost();

// The host the variable names in a test build, otherwise builtIn; an unset or
// empty variable gives builtIn too.
std::wstring ResolveServiceHost(const wchar_t* variable, const wchar_t* builtIn);

// The value of a test hook's environment variable in a test build; empty in
// a build for players and when the variable is unset.
std::wstring TestHookVariable(const wchar_t* variable);
