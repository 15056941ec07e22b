#include "CSettingsFile.h"

#include "CLogger.h"
#include "GameIdentity.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <mutex>

namespace {

const char kUtf8Signature[] = "\xEF\xBB\xBF";

// Serialises every read and write of settings files in the process: a save's
// re-read and write must not interleave with another save, or the later one
// drops the keys of the earlier; and no reader may hold a file open while a
// save replaces it.
std::mutex& FileLock() {
    static std::mutex lock;
    return lock;
}

std::string UpToNul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

// What of a name, key or value fits on its line. A line break inside a value
// (an address or folder from a server answer) would otherwise start a line of
// its own and read back as another key or section.
std::string OneLine(const std::string& text) {
    return text.substr(0, text.find_first_of(std::string("\0\r\n", 3)));
}

// The file is text: CR LF pairs read as one line feed.
std::string JoinCrLf(const std::string& content) {
    std::string text;
    text.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
            continue;
        text += content[i];
    }
    return text;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

std::wstring CSettingsFile::DefaultPath() {
    return GetDocumentsSubDir(FormatWide(L"\\%s\\", kGameCode).c_str()) + L"default.conf";
}

CSettingsFile::CSettingsFile() : path_(WideToUtf8(DefaultPath())) {
    std::lock_guard<std::mutex> lock(FileLock());
    std::wstring path = Utf8ToWide(path_);
    bool exists =
        static_cast<bool>(UniqueFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!exists) {
        UniqueFile created(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    LoadUnlocked(std::string());
}

CSettingsFile::CSettingsFile(const std::wstring& path, bool& readResult)
    : path_(WideToUtf8(path.empty() ? DefaultPath() : path)) {
    readResult = Load();
}

CSettingsFile::CSettingsFile(const std::string& path) : path_(path) {}

CSettingsFile::~CSettingsFile() {
    Save();
}

CSettingsFile::KeyMap& CSettingsFile::GetSection(const std::string& section) {
    std::unique_ptr<KeyMap>& keys = sections_[section];
    if (!keys)
        keys = std::make_unique<KeyMap>();
    return *keys;
}

std::string CSettingsFile::GetValue(const std::string& section, const std::string& key) {
    return GetSection(section)[key];
}

void CSettingsFile::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    std::string& current = GetSection(section)[key];
    if (current == value)
        return;
    current = value;
    pendingKeys_[section].insert(key);
    dirty_ = true;
}

bool CSettingsFile::Load(const std::string& path) {
    std::lock_guard<std::mutex> lock(FileLock());
    return LoadUnlocked(path);
}

bool CSettingsFile::LoadUnlocked(const std::string& path) {
    if (path_.empty()) {
        if (path.empty())
            return lastReadResult_ = false;
        path_ = path;
    }

    currentSection_ = nullptr;
    std::string content;
    if (!ReadWholeFile(Utf8ToWide(path_), content))
        return lastReadResult_ = false;

    // Editors such as Notepad put a UTF-8 signature in front; read as part of
    // the first header it would hide the first section.
    if (content.compare(0, 3, kUtf8Signature) == 0)
        content.erase(0, 3);

    std::string text = JoinCrLf(content);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        ParseLine(text.substr(start, end - start));
        start = end + 1;
    }
    return lastReadResult_ = true;
}

void CSettingsFile::ParseLine(const std::string& rawLine) {
    std::string line = UpToNul(rawLine);
    if (line.empty())
        return;
    if (line[0] == '/' && line[1] == '/')
        return;
    // Too short to hold a header with a name or a key with a value.
    if (line.size() <= 2)
        return;

    if (line[0] == '[') {
        size_t end = line.size();
        while (end > 1 && IsSpace(line[end - 1]))
            --end;
        // The closing bracket is assumed and dropped unchecked.
        std::string name = end >= 2 ? line.substr(1, end - 2) : std::string();
        currentSection_ = &GetSection(name);
        return;
    }

    if (currentSection_ == nullptr) {
        keysBeforeSection_ = true;
        return;
    }

    size_t keyStart = line.find_first_not_of('=');
    if (keyStart == std::string::npos)
        return;
    size_t keyEnd = line.find('=', keyStart);
    std::string key =
        line.substr(keyStart, keyEnd == std::string::npos ? std::string::npos : keyEnd - keyStart);
    // The value is the whole rest of the line: addresses with query strings
    // hold "=" themselves.
    std::string value = keyEnd == std::string::npos ? std::string() : line.substr(keyEnd + 1);
    if (value == "\r" || value == "\r\n" || value == "\n")
        value.clear();
    (*currentSection_)[key] = value;
}

bool CSettingsFile::Save(const std::string& path) {
    std::string target = path.empty() ? path_ : path;
    if (!dirty_)
        return true;

    bool saved = false;
    {
        std::lock_guard<std::mutex> lock(FileLock());
        CSettingsFile onDisk(target);
        bool read = onDisk.LoadUnlocked(std::string());
        if (read && !onDisk.sections_.empty() && !onDisk.keysBeforeSection_) {
            for (const auto& section : pendingKeys_) {
                for (const std::string& key : section.second) {
                    onDisk.GetSection(section.first)[key] = GetValue(section.first, key);
                }
            }
            saved = onDisk.WriteUnlocked(target);
        } else {
            saved = WriteUnlocked(target);
        }
    }

    // A failed save is not tried again by the destructor: its caller has
    // the result, and the failure was logged once.
    pendingKeys_.clear();
    dirty_ = false;
    return saved;
}

bool CSettingsFile::WriteFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(FileLock());
    return WriteUnlocked(path.empty() ? path_ : path);
}

bool CSettingsFile::WriteUnlocked(const std::string& target) const {
    if (target.empty()) {
        LOG_INFO(L"cannot save a settings file without a path");
        return false;
    }
    return ReplaceFileContent(Utf8ToWide(target), Render());
}

std::string CSettingsFile::Render() const {
    std::string text;
    for (const auto& section : sections_) {
        if (section.second->empty())
            continue;
        text += "[" + OneLine(section.first) + "]\n";
        for (const auto& entry : *section.second)
            text += OneLine(entry.first) + "=" + OneLine(entry.second) + "\n";
    }
    // Line feeds are written as CR LF, as a text-mode stream would.
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}
