#pragma once
// Path intake: the rules that turn raw paths (command line, a second instance, drops, the file
// choosers) into what the play queue and the library accept. Which files count, how a folder
// becomes its files and in which order, how ZIP archives and M3U lists are split off, how a batch
// is cleared of paths already present, and moving selected rows of a list. Free functions with no
// state; any thread. Directory errors never end the program: a folder that cannot be listed, or
// that fails while being listed, gives what was collected before the error.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/PathLists.h"  // DedupeImportPaths, MoveListItems
#include "media/Location.h"
#include "media/NetworkLocations.h"  // NormalizedPathKey

// What probing a path on its way in found, kept beside its parsed location so that a later step
// does not probe the same file again.
enum class PathFound : uint8_t {
  NotProbed,
  PlayableFile,  // a regular file (not a ZIP archive) that plays
  ZipFile,       // a regular file named ".zip"
};

struct IntakePath {
  MediaSource::Location location;
  PathFound found = PathFound::NotProbed;
};
using IntakePaths = std::vector<IntakePath>;

// Each text parsed once, nothing probed yet.
IntakePaths ToIntakePaths(PathsView paths);
PathList IntakeTexts(const IntakePaths& paths);

struct ZipTrackGroup {
  std::u16string archivePath;
  std::u16string name;  // the archive's file name (the whole path when that is empty)
  PathList tracks;      // "zip-audio://" locations
};

struct OpenPathBatch {
  PathList files;
  IntakePaths fileLocations;  // files, parsed, with what probing found
  std::vector<ZipTrackGroup> zipGroups;
  std::string zipError;  // the first failure met listing an archive (foundation/Failure.h)
  std::u16string zipErrorArchive;  // the archive of that failure
  bool zipMet = false;   // any archive or archive-member location was handled

  void AddZipTracks(const std::u16string& archivePath, const PathList& tracks);
};

struct DroppedFiles {
  PathList files;             // playable files and audio archives, in drop order
  IntakePaths fileLocations;  // files, parsed, with what probing found
  PathList folders;  // the dropped folders themselves (their sub-folders go to the deep scan)
  PathList m3uLists;
  bool audioArchiveDropped = false;
};

// Whether a location counts as a playable file (extension tables and the content sniff).
bool IsPlayablePath(const MediaSource::Location& path);
bool IsPlayablePath(std::u16string_view path);
// Path order: component by component (between '/'), each by UTF-16 code unit.
bool PathOrderLess(std::u16string_view a, std::u16string_view b);
void SortInPathOrder(PathList& paths);
// The playable regular files directly inside a folder, in path order (nothing when unreadable,
// or when the cancel flag was set while it was listed). Found, when given, counts the files as
// they are found (another thread may read it).
PathList ListFolderAudio(const std::u16string& folder, const std::atomic<bool>* cancel = nullptr,
                         std::atomic<size_t>* found = nullptr);

// Why a path handed to the program was left out.
enum class LeftOutReason : uint8_t {
  NotAudio,       // a file that is no audio file, list or archive
  WebPage,        // a web page or XML document saved under an audio name
  TagsOnly,       // an audio name holding tags and no audio
  NotFound,       // nothing there (and no audio file's name)
  NotRegular,     // a device, a pipe or a socket
  NoPermission,   // a file or folder the program may not read
  Unreadable,     // a file that cannot be opened for another reason
  FolderNoAudio,  // a folder with no audio file directly inside it
  TreeNoAudio,    // a folder with no audio file inside it or its sub-folders
};
struct LeftOutPath {
  std::u16string path;
  LeftOutReason reason;
};

// A folder becomes its playable files; a ZIP archive, an M3U list or a playable file stays as it
// is; anything else is left out (and added to leftOut, when given, with its reason, as is a folder
// that gives no file).
// A set cancel flag (read before each entry of a folder) leaves the folder out; found counts a
// folder's files as they are found.
void ExpandOpenPath(const MediaSource::Location& path, IntakePaths& out,
                    const std::atomic<bool>* cancel = nullptr, std::atomic<size_t>* found = nullptr,
                    std::vector<LeftOutPath>* leftOut = nullptr);
// The words that name the paths left out of one hand-off, each with its reason (the first few by
// name, the rest counted), in the program's language; empty for none.
std::u16string LeftOutText(const std::vector<LeftOutPath>& leftOut);
void ExpandOpenPath(const std::u16string& path, PathList& out);
// The program's arguments (after the program path), each made absolute against the working
// folder first and "file://" forms decoded, expanded in order. A "-" switch expands to nothing.
PathList CollectCommandLinePaths(const std::vector<std::string>& args);
// One argument as the sender hands it over: absolute, "file://" decoded, a name's bytes kept
// (UTF-8 or not); "" when it cannot be carried (a switch, a "file://" form that does not decode).
std::u16string AbsoluteArgumentPath(std::string_view arg, const std::string& workingFolder);
std::u16string JoinPathsWithNul(const PathList& paths);
// A set cancel flag (read before each path) ends the classification with what it had.
OpenPathBatch ClassifyOpenPaths(const IntakePaths& paths,
                                const std::atomic<bool>* cancel = nullptr);
OpenPathBatch ClassifyOpenPaths(const PathList& paths, const std::atomic<bool>* cancel = nullptr);
// Splits a drop (local paths, already decoded) into files, folders and lists; what is left out goes
// to leftOut (when given) with its reason (a folder that cannot be read; one without audio files
// directly inside it is kept for the deep scan of its sub-folders).
DroppedFiles ReadDroppedFiles(const PathList& dropped, bool* audioArchiveDropped = nullptr,
                              std::vector<LeftOutPath>* leftOut = nullptr);
// The playable files of the folder trees, last given folder first and sub-folders before earlier
// folders, sorted in path order at the end. Each (device, inode) is entered once, so directory
// links cannot loop. The cancel flag empties the result; progress gets the count every 32 files
// and once at the end.
void CollectAudioFilesDeep(const PathList& folders, PathList& result,
                           const std::atomic<bool>& cancel,
                           const std::function<void(size_t)>& progress = {});
// Drops the empty paths and the later repeats (SamePath) in place, keeping
// the order; besides the list it holds 16 bytes a path. A set cancel flag (read every 4096 paths)
// leaves the list as it was and gives false.
bool DropRepeatedPaths(PathList& paths, const std::atomic<bool>* cancel = nullptr);
// Whether a list entry is taken as a playable file by its name alone: an absolute local path with
// an audio extension, not an archive. A big list is opened without probing each file; a file
// that does not play is passed over when its turn comes.
bool TakesListEntryByName(std::u16string_view path);
// The first entry SamePath takes for path (-1 when none, or for an empty path).
int32_t IndexOfPath(PathsView list, std::u16string_view path);
bool ContainsPath(PathsView list, std::u16string_view path);
// Removes every entry that names the file: SamePath, or the same file (device and inode) when it
// exists.
bool RemovePathFromList(PathList& list, std::u16string_view path);
bool IsPlainLocalFilePath(std::u16string_view path);
int32_t LastDotIndex(std::u16string_view text);
