#include "notes/notes.h"

#include <sqlite3.h>
#include <sys/random.h>

#include <chrono>

#include "base/text.h"

namespace vellomar::notes {

namespace {

// Two processes (shell and panel) share the file. SQLite's busy handler
// waits this long for the other's lock instead of failing at once with
// "database is locked".
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS sidebar_notes ("
    " id TEXT PRIMARY KEY,"
    " text TEXT NOT NULL,"
    " created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL"
    ");"
    "CREATE INDEX IF NOT EXISTS idx_sidebar_notes_created_at ON sidebar_notes (created_at DESC);";

constexpr const char* kInsert = "INSERT INTO sidebar_notes (id, text, created_at, updated_at) VALUES (?, ?, ?, ?)";
constexpr const char* kUpdate = "UPDATE sidebar_notes SET text = ?, updated_at = ? WHERE id = ?";
constexpr const char* kDelete = "DELETE FROM sidebar_notes WHERE id = ?";
constexpr const char* kSelect =
    "SELECT id, text, created_at, updated_at FROM sidebar_notes ORDER BY created_at DESC, id DESC";

// An open database, closed on every path.
class Database {
 public:
  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
  }
  sqlite3* get() const { return db_; }
  sqlite3** out() { return &db_; }
  base::Error lastError() const { return base::Error(sqlite3_errmsg(db_)); }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, finalised on every path.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }
  sqlite3_stmt** out() { return &stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A bound parameter: text or integer.
struct Param {
  const std::string* text = nullptr;
  std::int64_t integer = 0;
  Param(const std::string& s) : text(&s) {}  // NOLINT(google-explicit-constructor)
  Param(std::int64_t v) : integer(v) {}      // NOLINT(google-explicit-constructor)
};

base::Status runScript(const Database& db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return base::okStatus();
  base::Error err(message != nullptr ? message : sqlite3_errmsg(db.get()));
  sqlite3_free(message);
  return err;
}

base::Status openDatabase(Database& db, const std::string& path) {
  const int rc = sqlite3_open_v2(path.c_str(), db.out(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open still hands back a handle that carries the message.
    if (db.get() == nullptr) return base::Error(sqlite3_errstr(rc));
    return db.lastError();
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  // sqlite3_exec runs every statement of the script (prepare would run
  // only the first).
  return runScript(db, kSchema);
}

base::Status prepare(const Database& db, Statement& stmt, const char* sql) {
  if (sqlite3_prepare_v2(db.get(), sql, -1, stmt.out(), nullptr) != SQLITE_OK) return db.lastError();
  return base::okStatus();
}

// Runs one statement with its parameters bound (never pasted into the SQL).
base::Status execute(const Database& db, const char* sql, std::initializer_list<Param> params) {
  Statement stmt;
  if (auto st = prepare(db, stmt, sql); !st) return st;
  int index = 1;
  for (const Param& p : params) {
    const int rc = p.text != nullptr
                       ? sqlite3_bind_text(stmt.get(), index, p.text->data(), static_cast<int>(p.text->size()),
                                           SQLITE_TRANSIENT)
                       : sqlite3_bind_int64(stmt.get(), index, p.integer);
    if (rc != SQLITE_OK) return db.lastError();
    ++index;
  }
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return base::okStatus();
    if (rc != SQLITE_ROW) return db.lastError();
  }
}

std::string columnText(sqlite3_stmt* stmt, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  const int n = sqlite3_column_bytes(stmt, col);  // after column_text: the length of that form
  return p != nullptr ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

base::Result<NoteList> listWithDB(const Database& db) {
  Statement stmt;
  if (auto st = prepare(db, stmt, kSelect); !st) return st.error();
  NoteList notes;
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return notes;
    if (rc != SQLITE_ROW) return db.lastError();
    Note n;
    n.id = columnText(stmt.get(), 0);
    n.text = columnText(stmt.get(), 1);
    n.createdAt = sqlite3_column_int64(stmt.get(), 2);
    n.updatedAt = sqlite3_column_int64(stmt.get(), 3);
    notes.push_back(std::move(n));
  }
}

// Opens the database, runs the step (when there is one) and lists.
template <typename Step>
base::Result<NoteList> withDatabase(const std::string& path, Step step) {
  Database db;
  if (auto st = openDatabase(db, path); !st) return st.error();
  if (auto st = step(db); !st) return st.error();
  return listWithDB(db);
}

base::Status noStep(const Database&) { return base::okStatus(); }

// Runs the step inside one write transaction: taken at once (IMMEDIATE), so
// no other process can change the rows between the step's statements; the
// busy time-out waits for a transaction another process holds.
template <typename Step>
base::Status inWriteTransaction(const Database& db, Step step) {
  if (auto st = runScript(db, "BEGIN IMMEDIATE"); !st) return st;
  if (auto st = step(); !st) {
    (void)runScript(db, "ROLLBACK");
    return st;
  }
  if (auto st = runScript(db, "COMMIT"); !st) {
    (void)runScript(db, "ROLLBACK");
    return st;
  }
  return base::okStatus();
}

base::Status deleteNote(const Database& db, const std::string& id) { return execute(db, kDelete, {id}); }

std::string hex(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace

std::string newNoteID() {
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes)) {
    return "note-" + hex(bytes, sizeof bytes);
  }
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return "note-" + base::formatInt(ns);
}

Sources defaultSources() {
  return Sources{newNoteID, [] {
                   return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::system_clock::now().time_since_epoch())
                                                        .count());
                 }};
}

base::Result<NoteList> List(const std::string& path) { return withDatabase(path, noStep); }

base::Result<NoteList> Add(const std::string& path, const std::string& text) {
  return Add(path, text, defaultSources());
}

base::Result<NoteList> Add(const std::string& path, const std::string& text, const Sources& sources) {
  const std::string trimmed = base::trim(text);
  if (trimmed.empty()) return List(path);
  return withDatabase(path, [&](const Database& db) {
    const std::int64_t now = sources.nowMillis();
    return execute(db, kInsert, {sources.newId(), trimmed, now, now});
  });
}

base::Result<NoteList> Update(const std::string& path, const std::string& id, const std::string& text) {
  return Update(path, id, text, defaultSources());
}

base::Result<NoteList> Update(const std::string& path, const std::string& id, const std::string& text,
                              const Sources& sources) {
  const std::string trimmedId = base::trim(id);
  const std::string trimmed = base::trim(text);
  if (trimmedId.empty()) return List(path);
  if (trimmed.empty()) return Delete(path, trimmedId);
  return withDatabase(path, [&](const Database& db) {
    const std::int64_t now = sources.nowMillis();
    // One transaction: another process deleting and recreating the note
    // between the update and the insert would make the insert clash.
    return inWriteTransaction(db, [&]() -> base::Status {
      if (auto st = execute(db, kUpdate, {trimmed, now, trimmedId}); !st) return st;
      // Matched rows: an update to the same text still counts, so only a
      // note that no longer exists (deleted elsewhere) is inserted again.
      if (sqlite3_changes(db.get()) != 0) return base::okStatus();
      return execute(db, kInsert, {trimmedId, trimmed, now, now});
    });
  });
}

base::Result<NoteList> Delete(const std::string& path, const std::string& id) {
  const std::string trimmedId = base::trim(id);
  if (trimmedId.empty()) return List(path);
  return withDatabase(path, [&](const Database& db) { return deleteNote(db, trimmedId); });
}

base::json::Ordered toJson(const Note& note) {
  base::json::Ordered j = base::json::Ordered::object();
  j["id"] = note.id;
  j["text"] = note.text;
  j["createdAt"] = note.createdAt;
  j["updatedAt"] = note.updatedAt;
  return j;
}

base::json::Ordered toJson(const NoteList& notes) {
  base::json::Ordered j = base::json::Ordered::array();
  for (const Note& n : notes) j.push_back(toJson(n));
  return j;
}

}  // namespace vellomar::notes
