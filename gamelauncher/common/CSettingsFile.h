#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

// A small text file of "[section]" headers and "key=value" lines, held as
// bytes (UTF-8 by convention). The file is rewritten from the parsed content
// with sections and keys in byte order; comments and blank lines are not kept.
//
// Saving merges: the file is read again and only the keys this object changed
// are applied to it, so keys another object wrote meanwhile survive. Saves
// within the process are serialised, and each replaces the file in one step,
// so the file on disk is always either the old or the new one.
class CSettingsFile {
public:
    // Ordered by unsigned bytes, a proper prefix first (std::string's own
    // order): GAME, GAMECONFIG, GAME_LOG.
    using KeyMap = std::map<std::string, std::string>;

    // "default.conf" in the game code's folder under Documents; an empty file
    // is created there when none can be opened.
    CSettingsFile();
    // The file at path (UTF-16; empty means the default.conf path, but the
    // file is not created). readResult receives whether it could be read.
    CSettingsFile(const std::wstring& path, bool& readResult);
    // Saves what this object changed.
    ~CSettingsFile();

    CSettingsFile(const CSettingsFile&) = delete;
    CSettingsFile& operator=(const CSettingsFile&) = delete;

    // The section's keys; a missing section is added empty.
    KeyMap& GetSection(const std::string& section);
    // A missing section or key is added in memory with an empty value; that
    // alone is never saved.
    std::string GetValue(const std::string& section, const std::string& key);
    // Marks the key for the next save when the value differs.
    void SetValue(const std::string& section, const std::string& key, const std::string& value);

    // Writes the changed keys, merged into the file as it is on disk now.
    // A non-empty path (UTF-8) stands in for the object's path for this call.
    // False when the file could not be replaced (logged once); true when it
    // was, or when nothing had changed.
    bool Save(const std::string& path = std::string());
    // Writes the whole content, replacing the file; false as for Save.
    bool WriteFile(const std::string& path = std::string());
    // Reads the file into the content; false when it cannot be opened. A path
    // given while the object has none becomes its path.
    bool Load(const std::string& path = std::string());

    const std::string& GetPath() const { return path_; }
    bool HasKeysBeforeSection() const { return keysBeforeSection_; }
    bool IsDirty() const { return dirty_; }
    bool LastReadResult() const { return lastReadResult_; }
    const std::map<std::string, std::unique_ptr<KeyMap>>& Sections() const { return sections_; }

    // The default.conf path, UTF-16; creates the game code's folder.
    static std::wstring DefaultPath();

private:
    explicit CSettingsFile(const std::string& path);

    bool LoadUnlocked(const std::string& path);
    void ParseLine(const std::string& line);
    bool WriteUnlocked(const std::string& target) const;
    std::string Render() const;

    std::map<std::string, std::unique_ptr<KeyMap>> sections_;
    KeyMap* currentSection_ = nullptr;
    std::string path_;
    bool keysBeforeSection_ = false;
    bool dirty_ = false;
    bool lastReadResult_ = false;
    std::map<std::string, std::set<std::string>> pendingKeys_;
};
