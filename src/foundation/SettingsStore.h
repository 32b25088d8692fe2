#pragma once
// settings.json in the application data directory. The reader is lenient (brings every value into
// range, understands older keys, reads what it can of damaged text) and reads the file once into
// its top-level members; the writer writes every key in a fixed order through a temporary sibling
// renamed over the file. A file above kMaxFileBytes is not read: it is kept aside as
// "settings.json.bad" and the defaults apply. Text that does not parse whole is damage: it is kept
// aside the same way before anything is written, and what could be read of it is saved in its
// place at once. A file that could not be read is never written over. Each is noted for the
// start-up message (DataFile::NoteUnreadable). UI thread only (no lock).

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Settings.h"

class SettingsStore {
 public:
  // An empty path means settings.json in the application data directory, set on first use.
  explicit SettingsStore(std::u16string path = {}) : path_(std::move(path)) {}

  // The largest settings file read; the program's own stay far below.
  static constexpr uint64_t kMaxFileBytes = 4u << 20;

  // Fills out from the file (defaults for a missing file or key; what could be read of damaged
  // text, which is then kept aside). False with LastError (and the defaults) when a file is there
  // but could not be read or is too large.
  bool Load(AppSettings& out);
  // Writes the file; false with LastError when the file could not be replaced, or when the last
  // Load found one it could not read. The previous file stays in place on every failure.
  bool Save(const AppSettings& settings);

  const std::u16string& Path() const { return path_; }
  const std::string& LastError() const { return lastError_; }

  // The text Save writes.
  static std::string BuildText(const AppSettings& settings);
  // The record the reader makes of a text.
  static AppSettings ParseText(std::string_view text);

 private:
  void EnsurePath();
  // A file too large or not parsing whole: noted, kept aside, and read saved in its place.
  void KeepDamagedAside(const std::u16string& file, const AppSettings& read);

  std::u16string path_;
  std::string lastError_;
  bool unreadable_ = false;  // the last Load found a file it could not read: never written over
};
