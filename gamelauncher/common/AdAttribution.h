#pragma once

#include <string>

// The channel record of this build: which advertising channel and package
// distributed this launcher. One line of JSON, fixed at build time.
extern const wchar_t* const kAdChannelRecord;

// HKEY_CURRENT_USER key of the ad values and the names of its two values.
extern const wchar_t* const kAdInfoSubKey;
extern const wchar_t* const kAdInfoValueName;  // the game id
extern const wchar_t* const kClickIdValueName; // the game id followed by "_ClickId"

// Stores the channel record, Base64 of its UTF-8 bytes, as the REG_SZ value
// named by the game id. Returns the registry write's Win32 error code.
int WriteAdInfo();
// Base64 (standard alphabet, "=" padding, no line breaks) of the record's
// UTF-8 bytes.
std::string EncodeAdInfo(const std::wstring& record);

// The media click id the installer or the ad side left in the registry, read
// on the first call and kept for the rest of the run.
const std::string& GetMediaClickId();
// Reads and decodes the click-id value; empty when it is missing, unreadable
// or not Base64.
std::string ReadMediaClickId();
std::string ReadMediaClickIdFrom(const std::wstring& subKey, const std::wstring& valueName);
// The decoded bytes up to the first zero byte (the decoder writes zeros for
// the "=" padding); empty when the text is not Base64.
std::string DecodeMediaClickId(const std::wstring& base64);

// The channel record as UTF-8, converted once.
const std::string& GetAdInfoUtf8();

// Whether this is an internet-cafe build: the record's "pc_internet_channel"
// is the JSON string "1". Looked at once.
bool IsPcInternetChannel();
bool IsPcInternetChannelRecord(const std::wstring& record);
