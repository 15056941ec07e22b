#pragma once

#include <windows.h>
#include <iphlpapi.h>

#include <string>

// "%08X%08X" of CPUID leaf 1: EDX (feature flags) then EAX (signature).
std::wstring GetCpuId();

// The first Ethernet adapter address that is not all zeros, as 12 uppercase
// hex digits; falls back to the previous call's answer when the adapters
// cannot be listed.
std::wstring GetMacAddress();
// The adapter walk of GetMacAddress over a list the system returned.
std::wstring PickMacAddress(const IP_ADAPTER_INFO* adapters, const std::wstring& previous);

// WMI: Win32_BaseBoard.SerialNumber and Win32_ComputerSystemProduct.UUID;
// empty when not available.
std::wstring GetBaseBoardSerial();
std::wstring GetSystemUuid();

// A new GUID as 32 uppercase hex digits, no braces or hyphens.
std::string NewGuidString();

// The per-user id "UDID2" under HKEY_CURRENT_USER\subKey, created once.
std::wstring GetOrCreateUdid2(const std::wstring& subKey);
