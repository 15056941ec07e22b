#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

// The telemetry reporter's offline store: the table FailedLog of one SQLite
// file, one unsent event text per row. Texts are bound as parameters, so an
// event comes back byte for byte whatever quotes or non-ASCII text it holds.
// Not thread-safe: the owner holds its lock around every call.
class CFailedLogStore {
public:
    struct Row {
        int64_t rowId = 0;
        std::string text; // UTF-8
    };

    CFailedLogStore() = default;
    ~CFailedLogStore();
    CFailedLogStore(const CFailedLogStore&) = delete;
    CFailedLogStore& operator=(const CFailedLogStore&) = delete;

    // Opens (or creates) the file, path in UTF-16, and makes sure the table
    // exists. False when the file cannot be opened.
    bool Open(const std::wstring& path);
    bool IsOpen() const { return db_ != nullptr; }
    void Close();

    bool Insert(const std::string& text);
    // The row that has waited longest; false when the table is empty or the
    // query fails.
    bool First(Row& row);
    // Deletes the row and every other row holding the same text: the
    // collector has that event now, and a copy left behind would only be
    // delivered twice.
    bool Delete(const Row& row);

private:
    sqlite3* db_ = nullptr;
};
