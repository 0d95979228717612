// Sticky notes of the sidebar, kept in an SQLite database file.
//
// Every call opens the database by path, does its one piece of work, reads
// back the whole list and closes the database again; the file is the only
// state. Errors are SQLite's own texts; on an error there is no list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vellomar::notes {

struct Note {
  std::string id;
  std::string text;
  std::int64_t createdAt = 0;  // Unix milliseconds
  std::int64_t updatedAt = 0;  // Unix milliseconds

  bool operator==(const Note&) const = default;
};

using NoteList = std::vector<Note>;

// The newest note first; notes created in the same millisecond by id, highest first.
base::Result<NoteList> List(const std::string& path);
// Adds the trimmed text as a new note; a blank text adds nothing.
base::Result<NoteList> Add(const std::string& path, const std::string& text);
// Sets the note's text; a blank text deletes the note, a blank id changes
// nothing, and an id no row has is inserted with that id.
base::Result<NoteList> Update(const std::string& path, const std::string& id, const std::string& text);
// Deletes the note; a blank or unknown id deletes nothing.
base::Result<NoteList> Delete(const std::string& path, const std::string& id);

// {"id","text","createdAt","updatedAt"}, all always written.
base::json::Ordered toJson(const Note& note);
base::json::Ordered toJson(const NoteList& notes);

// Where new ids and the current time come from. The four operations use
// the real ones; tests pass their own to the overloads below.
struct Sources {
  std::function<std::string()> newId;
  std::function<std::int64_t()> nowMillis;  // wall clock, Unix milliseconds
};
Sources defaultSources();

base::Result<NoteList> Add(const std::string& path, const std::string& text, const Sources& sources);
base::Result<NoteList> Update(const std::string& path, const std::string& id, const std::string& text,
                              const Sources& sources);

// "note-" and 16 lower-case hex digits from the system's random source, or
// "note-" and the Unix time in nanoseconds when that source fails.
std::string newNoteID();

}  // namespace vellomar::notes
