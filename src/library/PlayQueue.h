#pragma once
// The play queue: the track locations the player works through, which one is current, the play
// mode with its shuffle order and back history, and where the list came from. One per
// application, used on the UI thread only; it never opens or checks a location.
//
// The controller reads and writes index, mode, shufflePos and history itself when the user jumps
// to a row, changes the mode or steps back; every edit here keeps an empty queue at index -1 with
// an empty history and, in shuffle mode, rebuilds the shuffle order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/CompactPaths.h"

enum class PlayMode : int32_t {
  Sequential = 0,  // next item, stop after the last
  RepeatOne = 1,   // the same item again at track end; a skip moves on
  Shuffle = 2,     // next item of the shuffle order
  RepeatAll = 3,   // next item, the first after the last
};
// Any other value behaves as Sequential.

enum class PlaylistSource : int32_t {
  Temporary = 0,  // dropped or opened files
  Saved = 1,      // a saved playlist, its id in sourceId
  Category = 2,   // a library view
  Cd = 3,         // the tracks of an audio CD
  Zip = 4,        // the tracks of a ZIP archive
  Url = 5,        // a list of stream URLs
};

// The name logged for a source kind ("Unknown" for other values).
const char* PlaylistSourceName(PlaylistSource kind);

// Default names of the source kinds.
inline constexpr char16_t kTemporaryListName[] = u"临时列表";
inline constexpr char16_t kSavedListName[] = u"未命名歌单";
inline constexpr char16_t kAudioCdListName[] = u"Audio CD";
inline constexpr char16_t kZipListName[] = u"zip";
inline constexpr char16_t kUrlListName[] = u"电台URL列表";

// Locale keys of the edits' failure texts.
inline constexpr char kErrQueueEmpty[] = "error.queue.empty";
inline constexpr char kErrNothingToAdd[] = "error.queue.nothing_to_add";
inline constexpr char kErrBadTrackIndex[] = "error.queue.bad_index";
inline constexpr char kErrNothingToMove[] = "error.queue.nothing_to_move";

struct PlayQueue {
  // Longest back history kept for stepping back in shuffle play.
  static constexpr size_t kMaxHistory = 256;

  // Track locations in list order, held compactly: a read hands out the wide text by value.
  CompactPaths items;
  std::vector<int32_t> shuffleOrder;  // shuffle mode: a permutation of the item indexes
  uint64_t shufflePos = 0;            // position in shuffleOrder of the item being played
  std::vector<int32_t> history;       // items shuffle play left, oldest first
  int32_t index = -1;                 // current item, -1 for none
  PlayMode mode = PlayMode::Sequential;
  PlaylistSource sourceKind = PlaylistSource::Temporary;
  std::string sourceId;  // the saved playlist's id (Saved only)
  std::u16string sourceName = kTemporaryListName;
  std::string lastError;  // text of the last failed edit
  // Counts the edits of the list below (the list's length or order changed): work that holds
  // item positions across the UI loop's rounds knows from it whether they still hold.
  uint64_t edits = 0;

  // Edits: each empties lastError first and sets it on failure.
  // The lists come compact: a vector of wide texts is encoded on the way in.
  bool SetTemporaryList(CompactPaths newItems, int32_t startIndex, PlayMode newMode);
  bool ReplaceItems(CompactPaths newItems, int32_t startIndex);
  // Empties the list and makes it a temporary one; keeps mode and lastError.
  void Clear();
  bool Append(const CompactPaths& added);
  // A compact batch's blocks are taken over: a long batch is not copied.
  bool InsertAt(int32_t position, CompactPaths added);
  bool RemoveAt(int32_t position);
  // Removes every item the test picks in one pass, index moving as RemoveAt over them from the
  // last to the first would move it; the number removed.
  size_t RemoveIf(const std::function<bool(const std::u16string&)>& picked);
  // The same for the items whose position is marked (marked as long as the list, else nothing).
  size_t RemoveMarked(const std::vector<bool>& marked);
  // Moves the selected items (indexes before the move) to the insertion position target.
  bool MoveItems(std::vector<int32_t> selection, int32_t target);

  // Source setters: an empty name gives the kind's default (none for Category).
  void SetSourceTemporary(const std::u16string& name);
  void SetSourceSavedPlaylist(const std::string& id, const std::u16string& name);
  void SetSourceLibrary(const std::u16string& name);
  void SetSourceAudioCd(const std::u16string& name);
  void SetSourceZip(const std::u16string& name);
  void SetSourceRadioUrls(const std::u16string& name);

  // The current location; an empty text when index names no item.
  std::u16string CurrentItem() const;
  // A new shuffle order from the calling thread's generator; shufflePos 0.
  void RebuildShuffleOrder();
  // The item of the next shuffle step (-1 for an empty queue); advances shufflePos.
  int32_t NextShuffleIndex();
  // Moves index to the item that follows a track that ended by itself; false to stop.
  bool AdvanceAtTrackEnd();
  // Moves index for the user's skip; false when there is no next item.
  bool Next();
  // Which item AdvanceAtTrackEnd would choose, without changing anything.
  bool PeekNext(int32_t& outIndex, std::u16string& outPath) const;

  // Tests: seeds the calling thread's shuffle generator.
  static void SeedShuffleGeneratorForThisThread(uint32_t seed);

 private:
  bool IsShuffle() const { return mode == PlayMode::Shuffle; }
  bool HasValidIndex() const;
  // Position of index in the shuffle order, 0 when absent.
  uint64_t ShufflePosOf(int32_t item) const;
  // Rebuilds the order in shuffle mode and points shufflePos at the current item.
  void ResyncShuffle();
  // After items were added to an empty queue: the first item (shuffle: the order's first) plays.
  void StartAfterFirstAdd();
  void PushHistory();
  // RemoveIf by position: picked is asked once for each position, in order.
  size_t RemoveWhere(const std::function<bool(size_t)>& picked);
  void SetSource(PlaylistSource kind, const std::u16string& name, const char16_t* fallback);
};
