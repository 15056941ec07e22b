/*
 * Keeps unsent telemetry events as rows of a SQLite table FailedLog, holding one text value each.
 * Open connects and creates the table; Insert, First and Delete each prepare, run and finalise
 * their own statement, and return false once Close has run. The object takes no lock itself, so
 * callers must not use it from two threads at once.
 */
#include "CFailedLogStore.h"

#include "CLogger.h"
#include "TextUtils.h"

#include <sqlite3.h>

namespace {

// A statement blocked by another connection retries for up to 2000 ms before failing.
const int kBusyTimeoutMs = 2000;

// Finalises the statement however the caller leaves.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

bool Prepare(sqlite3* db, const char* sql, Statement& statement) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement.handle, nullptr) == SQLITE_OK)
        return true;
    LOG_INFO_A(std::string("telemetry store: cannot prepare \"") + sql + "\": " + sqlite3_errmsg(db));
    return false;
}

} // namespace

CFailedLogStore::~CFailedLogStore() {
    Close();
}

bool CFailedLogStore::Open(const std::wstring& path) {
    // Closes any earlier connection first, so a second Open replaces it without leaking it.
    Close();
    sqlite3* db = nullptr;
    if (sqlite3_open(WideToUtf8(path).c_str(), &db) != SQLITE_OK) {
        LOG_INFO_A("telemetry store: cannot open " + WideToUtf8(path) + ": " +
                   (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
        // A failed open still hands back a connection to close.
        sqlite3_close(db);
        return false;
    }
    db_ = db;
    // Another connection to the file (a second launcher of another session)
    // would otherwise make a statement fail at once instead of waiting.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // On later starts the table exists and this fails harmlessly.
    char* error = nullptr;
    sqlite3_exec(db_, "create table FailedLog( logvalue TEXT)", nullptr, nullptr, &error);
    sqlite3_free(error);
    return true;
}

void CFailedLogStore::Close() {
    if (db_ != nullptr) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

bool CFailedLogStore::Insert(const std::string& text) {
    Statement statement;
    if (db_ == nullptr || !Prepare(db_, "insert into FailedLog (logvalue) values (?)", statement))
        return false;
    // Passing the exact size keeps embedded zero bytes, and SQLITE_TRANSIENT makes SQLite copy the
    // text before text can go away.
    sqlite3_bind_text(statement.handle, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return sqlite3_step(statement.handle) == SQLITE_DONE;
}

bool CFailedLogStore::First(Row& row) {
    Statement statement;
    if (db_ == nullptr || !Prepare(db_, "select rowid, logvalue from FailedLog LIMIT 1", statement))
        return false;
    if (sqlite3_step(statement.handle) != SQLITE_ROW)
        return false;
    row.rowId = sqlite3_column_int64(statement.handle, 0);
    // The value is read as a blob, so its bytes come back unchanged. An empty value can give null,
    // which becomes an empty string.
    const void* text = sqlite3_column_blob(statement.handle, 1);
    int size = sqlite3_column_bytes(statement.handle, 1);
    row.text.assign(text != nullptr ? static_cast<const char*>(text) : "", static_cast<size_t>(size));
    return true;
}

bool CFailedLogStore::Delete(const Row& row) {
    Statement statement;
    // Also removes every other row with the same text, so duplicates of an event that was sent go
    // with it.
    if (db_ == nullptr || !Prepare(db_, "DELETE FROM FailedLog WHERE rowid = ?1 OR logvalue = ?2", statement))
        return false;
    sqlite3_bind_int64(statement.handle, 1, row.rowId);
    sqlite3_bind_text(statement.handle, 2, row.text.data(), static_cast<int>(row.text.size()),
                      SQLITE_TRANSIENT);
    return sqlite3_step(statement.handle) == SQLITE_DONE;
}
