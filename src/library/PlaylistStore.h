#pragma once
// The user's saved playlists: "index.json" lists every playlist in display order with a short
// summary, and "<id>.json" beside it holds one playlist's tracks. Every change is written at once,
// playlist file first, index second, each through a temporary ".tmp" sibling renamed over the
// file; a removal first renames the playlist file "<id>.json.removed", then saves the index, then
// deletes the marked file. One store per application object, used on the UI thread only (no
// lock). Failures leave a Chinese UTF-8 text in LastError that callers show unchanged.
//
// A file that could not be read is never written over: a damaged playlist file (text that does not
// parse whole) is kept aside as "<id>.json.bad", and the list refuses edits until a readable file
// takes its place again. A damaged index is kept aside as "index.json.bad" before the rebuild.
//
// Ids are 1 to 64 ASCII letters, digits or '_' (what Create makes); any other id names no file,
// so no id can reach outside the folder. A lost or damaged index is rebuilt from a complete
// leftover "index.json.tmp", else from the playlist files themselves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CompactPaths.h"

struct PlayQueue;

struct PlaylistSummary {
  std::string id;
  std::u16string name;
  uint64_t trackCount = 0;
  int64_t modifiedAt = 0;    // Unix seconds
  std::u16string coverHint;  // first track's location, empty for an empty playlist

  // trackCount and coverHint from a playlist's tracks.
  void UpdateFromItems(PathsView items);
};

struct SavedPlaylist {
  std::string id;
  std::u16string name;
  // Track locations in play order, held compactly (a playlist of a million tracks is read, kept
  // and written without a wide text an entry).
  CompactPaths items;
  int64_t createdAt = 0;  // Unix seconds
  int64_t modifiedAt = 0;
};

// Locale keys of the failure texts.
inline constexpr char kErrPlaylistDir[] = "error.playlist.dir";
inline constexpr char kErrIndexOpen[] = "error.playlist.index_open";
inline constexpr char kErrIndexFormat[] = "error.playlist.index_format";
inline constexpr char kErrNameEmpty[] = "error.playlist.name_empty";
inline constexpr char kErrNameTaken[] = "error.playlist.name_taken";
inline constexpr char kErrNoPlaylist[] = "error.playlist.missing";
inline constexpr char kErrPlaylistRead[] = "error.playlist.read";
inline constexpr char kErrPlaylistDamaged[] = "error.playlist.damaged";
inline constexpr char kErrBadPlaylistIndex[] = "error.playlist.bad_index";
inline constexpr char kErrIndexTemp[] = "error.playlist.index_temp";
inline constexpr char kErrIndexWrite[] = "error.playlist.index_write";
inline constexpr char kErrIndexReplace[] = "error.playlist.index_replace";
inline constexpr char kErrPlaylistTemp[] = "error.playlist.temp";
inline constexpr char kErrPlaylistWrite[] = "error.playlist.write";
inline constexpr char kErrPlaylistReplace[] = "error.playlist.replace";

class PlaylistStore {
 public:
  static constexpr size_t kMaxIdLength = 64;
  static constexpr char16_t kIndexFileName[] = u"index.json";

  // An empty directory means "playlists" in the application data directory.
  explicit PlaylistStore(std::u16string directory = {});

  // Reads the index into the summaries. A missing index is no playlists, unless a leftover
  // temporary or playlist files can rebuild it; a damaged one is rebuilt the same way and still
  // reported as damaged.
  bool Load();

  const std::vector<PlaylistSummary>& Summaries() const { return summaries_; }
  const std::string& LastError() const { return lastError_; }
  const std::u16string& Directory() const { return directory_; }
  // The summary with exactly this id, or null.
  const PlaylistSummary* FindSummary(std::string_view id) const;

  bool Create(const std::u16string& name, std::vector<std::u16string> items,
              std::string* newId = nullptr);
  // Create in three steps, so that a long playlist's file is written off the UI thread:
  // PrepareNew (UI thread) checks the name and picks the id; WriteNew (any thread: it touches
  // nothing but the new playlist's own file) writes the file; AddNew (UI thread) lists it in the
  // index, or reports why it cannot. A prepared playlist that is not added is dropped with
  // DiscardNew, which removes a written file.
  struct NewPlaylist {
    SavedPlaylist playlist;  // the caller puts the tracks in
    std::u16string path;     // the playlist file
    bool written = false;
    std::string error;  // WriteNew's failure text
  };
  bool PrepareNew(const std::u16string& name, NewPlaylist* out);
  static bool WriteNew(NewPlaylist& made);
  bool AddNew(NewPlaylist& made, std::string* newId = nullptr);
  static void DiscardNew(const NewPlaylist& made);
  bool Rename(const std::string& id, const std::u16string& newName);
  bool Remove(const std::string& id);
  // to is an insertion position counted before the entry is taken out.
  bool Move(size_t from, size_t to);
  // The playlist's tracks; id and name come from the index.
  bool ReadPlaylist(const std::string& id, SavedPlaylist& out);
  // ReadPlaylist in three steps, so that a long playlist's file is read off the UI thread:
  // PrepareRead (UI thread) finds the playlist and names its file (false, with LastError, for an
  // id the index does not list); ReadPrepared (any thread: it touches nothing but the record)
  // reads and parses the file; FinishRead (UI thread) hands the tracks over as ReadPlaylist does,
  // or reports the failed read.
  enum class FileRead { Ok, Missing, Unreadable, Damaged };
  struct PendingRead {
    std::string id;
    std::u16string path;  // the playlist file
    FileRead result = FileRead::Missing;
    SavedPlaylist playlist;
  };
  bool PrepareRead(const std::string& id, PendingRead* out);
  static void ReadPrepared(PendingRead& read);
  bool FinishRead(PendingRead& read, SavedPlaylist& out);
  bool SetTracks(const std::string& id, std::vector<std::u16string> items);
  bool ReplaceTracks(const std::string& id, std::vector<std::u16string>&& items);
  bool AppendTracks(const std::string& id, const std::vector<std::u16string>& items);
  // Makes the playlist the play queue (first item current) in the given play mode.
  bool LoadIntoQueue(const std::string& id, PlayQueue& queue, int playMode);
  // The same with the playlist's tracks in hand (a list shown whole), its file not read again.
  bool LoadIntoQueue(const std::string& id, CompactPaths items, PlayQueue& queue, int playMode);

  // "<directory>/<id>.json", or "" for an id the store does not accept.
  std::u16string PlaylistFilePath(std::string_view id) const;
  // 1 to 64 ASCII letters, digits or '_', and not the index's own name.
  static bool IsValidId(std::string_view id);
  // The playlist files in the folder that no summary lists (a create or import stopped between
  // the playlist file and the index), in name order; they are left as they are.
  std::vector<std::u16string> UnlistedPlaylistFiles() const;
  // Lists every readable unlisted playlist file again at the end, under its own name, and saves
  // the index; the names listed, in file-name order. A damaged one is kept aside (and noted). When
  // the index cannot be saved nothing is listed. First a playlist's temporary left without its
  // file (a create, import or save stopped before its rename) takes the file's place when it was
  // written whole, and is removed when it was cut short.
  std::vector<std::u16string> RelistUnlisted();

  // File texts (fixed key order, two-space indentation, LF line ends).
  static std::string IndexText(const std::vector<PlaylistSummary>& summaries);
  static std::string PlaylistText(const SavedPlaylist& playlist);
  // Reads an index text. False for a damaged one; complete (when given) tells whether the text
  // also closes its array and object, as a finished save leaves it.
  static bool ParseIndexText(std::string_view text, std::vector<PlaylistSummary>& out,
                             bool* complete = nullptr);
  // Reads a playlist file's text (fields missing from it keep their defaults). False for text that
  // is not one whole JSON object or whose items are not all strings.
  static bool ParsePlaylistText(std::string_view text, SavedPlaylist& out);

 private:
  std::u16string IndexPath() const;
  bool EnsureDirectory();
  bool SaveIndex();
  bool SavePlaylistFile(const SavedPlaylist& playlist);
  static bool WritePlaylistFile(const std::u16string& path, const SavedPlaylist& playlist,
                                std::string& error);
  // A missing file beside a kept-aside damaged one reads as Damaged.
  FileRead ReadPlaylistFile(const std::string& id, SavedPlaylist& out) const;
  static FileRead ReadPlaylistFileAt(const std::u16string& path, const std::string& id,
                                     SavedPlaylist& out);
  // The error text of a failed read; a damaged file is kept aside.
  void ReportFailedRead(const std::string& id, FileRead result);
  PlaylistSummary* MutableSummary(std::string_view id);
  bool NameTaken(const std::u16string& name, std::string_view exceptId) const;
  // The playlist temporaries without their file: a whole one becomes the file, a cut one goes.
  void SettleLeftoverTemps();
  // "<directory>/<id>.json.removed": a playlist file Remove has taken out of use.
  std::u16string RemovedFilePath(std::string_view id) const;
  // Completes what a Remove stopped by a kill left: a listed list whose file was marked removed is
  // dropped from the index, and every marked file the index does not list is deleted.
  void FinishInterruptedRemovals();
  // Summaries from a complete "index.json.tmp", else from the playlist files; true when any.
  bool RecoverSummaries();
  // The ids of the playlist files no summary lists, in file-name order.
  std::vector<std::string> UnlistedIds() const;
  // The index entry of a playlist read from its file (named by its id when it has no name).
  static PlaylistSummary SummaryOf(const SavedPlaylist& playlist);
  // Puts the summaries back from the index file after a failed index save; keeps lastError.
  void ReloadAfterFailedSave();
  std::string MakeId() const;

  std::u16string directory_;
  std::u16string dataFolder_;  // the application's data folder, when directory_ lies in it
  std::vector<PlaylistSummary> summaries_;
  std::string lastError_;
  bool damagedIndexInPlace_ = false;  // a damaged index that could not be kept aside
};
