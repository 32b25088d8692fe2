#pragma once
// How the program's own data files (settings, session, track statistics) are replaced and read.
// A save writes the temporary sibling "<file>.tmp", flushes it to disk and renames it over the
// file, so the old file stays whole until the new one takes its place; when a save stopped after
// the old file was gone, a reader finds the new text in the sibling.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace DataFile {

inline constexpr char16_t kTempSuffix[] = u".tmp";

// Each store's own error text (its locale key) for the ways a save can fail; a null key leaves the
// error as it was.
struct SaveErrorTexts {
  const char* tempNotCreated = nullptr;  // the temporary sibling could not be created
  const char* notWritten = nullptr;      // writing or flushing it failed (it is removed)
  const char* notReplaced = nullptr;     // the rename failed twice (it stays behind, complete)
};

std::u16string TempPath(std::u16string_view path);

// Creates the parent folder when missing, then replaces the file with text. On a failure the
// matching text goes to error.
bool Save(std::u16string_view path, std::string_view text, const SaveErrorTexts& errorTexts,
          std::string& error);

// A file's text made a piece at a time: fill appends to text and calls ready wherever what it
// holds may go to the file (ready may write it and clear text).
using TextFill = std::function<void(std::string& text, const std::function<void()>& ready)>;

// As Save, for a text too large to hold whole: it goes to the temporary in pieces of about
// kSavePieceBytes as fill makes it.
inline constexpr size_t kSavePieceBytes = size_t{1} << 20;
bool Save(std::u16string_view path, const TextFill& fill, const SaveErrorTexts& errorTexts,
          std::string& error);

// Removes the temporaries that saves stopped by a kill left directly in the folder: "<file>.tmp"
// where "<file>" is there too (a temporary whose file is missing may hold the only copy and is
// kept for Read), never that of a save still running in this process.
void RemoveLeftoverTemps(std::u16string_view folder);

// The temporaries directly in the folder whose file is missing: saves stopped by a kill before
// their rename (for a new file, its only copy), never that of a save running in this process. Full
// paths, in name order; the caller decides what each becomes.
std::vector<std::u16string> TempsWithoutFile(std::u16string_view folder);

// Reads the file, or its temporary sibling when the file is missing, without the byte-order mark
// an editor may have put before the text. False when neither was read.
bool Read(std::u16string_view path, std::string* text);

// The suffix a damaged file is kept aside under.
inline constexpr char16_t kDamagedSuffix[] = u".bad";

// Keeps a file that could not be read aside as "<file>.bad", or as "<file>.bad.1", "<file>.bad.2",
// ... when earlier damaged copies hold those names (none is replaced), with its companions
// (suffixes such as "-wal" of files that belong to it, kept as "<copy>-wal"), so that a new file
// can start in its place without writing over what a person may still rescue. One log line names
// the store and the copy. False when the file stays where it is.
bool KeepAside(std::u16string_view path, std::string_view store,
               std::initializer_list<std::u16string_view> companions = {});

// Whether the folder takes new files: a probe file is created in it and removed again. False when
// the folder is missing or refuses the file (a read-only disk or folder).
bool FolderTakesFiles(std::u16string_view folder);

// What became of a store that could not be read.
enum class NoteKind : uint8_t {
  Unreadable,   // kept aside (or passed over where it could not be): the program goes on without it
  Remade,       // kept aside, and a new one was made in its place
  Refilled,     // as Remade, and the new one is filled again from what the old one named (a
                // library from its music folders)
  RemadeEmpty,  // as Remade, but what the old one named was lost with it (a library's folders)
  FoundAside,   // no note named it: a copy kept aside by a run that ended before its note
};

struct Note {
  std::u16string path;  // the store's file
  NoteKind kind = NoteKind::Unreadable;
  bool operator==(const Note&) const = default;
};

// The files of the user's stores that could not be read (each kept aside, or passed over where it
// could not be), noted by the stores as they meet them so that the application can name them all
// in one message once its main window shows. A path is noted once (a later note that it was made
// again says more, and replaces an earlier Unreadable). Any thread.
void NoteUnreadable(std::u16string_view path, NoteKind kind = NoteKind::Unreadable);

// The notes under the folder, in the order noted, after those a run without a window kept there
// for this one (KeepUnreadableForNextStart), then the damaged copies ("<file>.bad", "<file>.bad.N")
// directly in copyFolders that no note named and no earlier take told, except those of the files
// named in quietFiles (stores that keep their damage to the log). Every note is dropped; the
// damaged copies present then are remembered in the folder's list as told (each for as long as it
// is there), so that no later start names them again. Copies this process kept aside and has not
// noted yet are neither named nor remembered.
std::vector<Note> TakeNotes(std::u16string_view folder,
                            const std::vector<std::u16string>& copyFolders = {},
                            const std::vector<std::u16string>& quietFiles = {});
// The paths of TakeNotes(folder).
std::vector<std::u16string> TakeUnreadable(std::u16string_view folder);

// A run without a window hears of each path as it is noted (those noted before at once), instead
// of keeping it for TakeNotes; an empty handler keeps them again. Calls are made one at a time, on
// the thread that notes.
using UnreadableHandler = std::function<void(const std::u16string& path, NoteKind kind)>;
void SetUnreadableHandler(UnreadableHandler handler);

// The file in a data folder that keeps noted paths for the next start with a window, and the
// damaged copies told already.
inline constexpr char16_t kUnreadableListName[] = u"unreadable-stores.txt";
// Adds the note to that list in the folder (written whole, as Save writes). False when it could
// not be written.
bool KeepUnreadableForNextStart(std::u16string_view folder, std::u16string_view path,
                                NoteKind kind = NoteKind::Unreadable);

}  // namespace DataFile
