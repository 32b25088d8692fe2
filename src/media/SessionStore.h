#pragma once
// session.json: where the user left off. Save writes the whole record through a temporary sibling
// that is renamed over the file; Load rebuilds the record from the file and repairs every range,
// index and list flag. One store per application object, used on the UI thread only (no lock).
// The session file records what many areas own (track locations, tag types), so its reader and
// writer are the one place foundation code includes media and metadata helpers.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CompactPaths.h"
#include "foundation/SessionState.h"

class SessionPackedList;

class SessionStore {
 public:
  // An empty path means DefaultSessionPath().
  explicit SessionStore(std::u16string path = {});

  // Resets out to the defaults and fills it from the file. False (with LastError) when the file is
  // missing, unreadable, empty or of another version; a damaged body still loads.
  bool Load(SessionState& out);
  // The same; fileText (when given) receives the text of the file itself, empty when it was
  // missing or unreadable (the record may then come from the temporary a save left).
  bool Load(SessionState& out, std::string* fileText);
  // Writes the record; false with LastError on failure, the previous file then stays in place.
  // With items, the record's queue list is those (its items field is not read): a long queue is
  // written from its packed snapshot without being unpacked.
  bool Save(const SessionState& state, const SessionPackedList* items = nullptr);
  // The same with the queue's list given apart (its items field is not read); the caller keeps
  // queueItems unchanged until Save returns. The shut-down's save writes the live queue so.
  bool Save(const SessionState& state, const CompactPaths& queueItems);

  const std::u16string& Path() const { return path_; }
  // The path, DefaultSessionPath() taken now when none was given (as Load and Save take it).
  const std::u16string& ResolvedPath();
  const std::string& LastError() const { return lastError_; }

  // The text Save writes for a record (after the layout of the loaded skin has been captured).
  static std::string BuildText(const SessionState& state);
  // The same with the skins' layouts given apart from the record, and the queue list as Save
  // takes it.
  static std::string BuildText(const SessionState& state, const SkinLayoutMap& layouts,
                               const SessionPackedList* items = nullptr);
  // Reads a record from a file's text; false with error set as Load reports it.
  static bool ParseText(std::string_view text, SessionState& out, std::string& error);

 private:
  // Appends the record's text to out; ready (when given) is called as the lists grow it.
  // The queue's list is packed when given, else queueItems when given, else the record's.
  static void AppendText(std::string& out, const SessionState& state, const SkinLayoutMap& layouts,
                         const SessionPackedList* items,
                         const CompactPaths* queueItems,
                         const std::function<void()>* ready);
  bool SaveWith(const SessionState& state, const SessionPackedList* items,
                const CompactPaths* queueItems);

  std::u16string path_;
  std::string lastError_;
};

std::u16string DefaultSessionPath();

// Copies the first entry of zipPlaylists into the single-list ZIP fields (they mirror it).
void MirrorFirstZipPlaylist(SessionState& state);

// A local file path of an audio type: not a CD track, ZIP member or network stream location.
bool IsLocalAudioPath(std::u16string_view path);
