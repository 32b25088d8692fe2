#pragma once
// The walk of library folders into one compact batch of audio files: each directory text once,
// every file name in one pool, one 24-byte record per file. Files below 5,120 bytes are sorted out
// as skipped audio. The walk also names the folders it could not reach (a root that is missing,
// not a folder, does not answer in time or cannot be listed, a subfolder that cannot be listed),
// so that nothing below them is taken for deleted.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "library/LibraryFolder.h"
#include "library/LibraryPaths.h"
#include "library/MediaLibrary.h"
#include "platform/fs/FileSystem.h"

// Files smaller than this are not music; they become skipped audio.
inline constexpr uint64_t kMinAudioFileBytes = 5120;

struct CollectedAudioFile {
  uint32_t directoryIndex = 0;  // into CollectedAudioBatch::dirs
  uint32_t nameOffset = 0;      // byte offset in the name pool
  uint16_t nameLength = 0;      // bytes, 1 to 65535
  bool needsTags = false;       // the reconcile found that its tags must be read
  int64_t mtime = 0;            // last write, 100 ns ticks since 1601; 0 when unreadable
};

static_assert(sizeof(CollectedAudioFile) == 24);

struct CollectedAudioBatch {
  std::vector<std::string> dirs;          // bytes, as the walk met them, in order
  std::string namePool;                   // every collected name (its bytes), back to back
  std::vector<CollectedAudioFile> files;  // in walk order
  std::vector<MediaLibrary::SkippedFile> newSkipped;  // every skipped file met
  std::vector<std::u16string> unskipped;              // stored as skipped and now large enough
  std::vector<std::u16string> keptSkipped;  // stored as not playable and unchanged: not opened
  PathKeySet seenSkipped;                   // keys of every skipped file met
  // Path keys (no trailing separator) of the folders that could not be reached; rows below them
  // are kept. Also roots that listed empty: whether they count depends on the rows below them.
  std::vector<std::u16string> unavailable;
  std::vector<std::u16string> emptyRoots;

  bool IsValid(const CollectedAudioFile& f) const {
    return f.directoryIndex < dirs.size() && f.nameLength != 0 &&
           size_t{f.nameOffset} + f.nameLength <= namePool.size();
  }
  // Texts of a record; empty for an invalid one.
  std::string_view DirOf(const CollectedAudioFile& f) const;
  std::string_view NameOf(const CollectedAudioFile& f) const;
  std::u16string KeyOf(const CollectedAudioFile& f) const;
  std::u16string PathOf(const CollectedAudioFile& f) const;
  // Walk order to collected-file order: directory text, then name, bytewise with A-Z folded.
  void SortFiles();
};

// The path key of a collected file: directory, a separator unless it ends in one, name, as
// PathKey makes it.
std::u16string MakeLibraryPathKey(std::string_view directory, std::string_view name);
// The path to open a collected file with.
std::u16string JoinLibraryPath(std::string_view directory, std::string_view name);
// Collected-file order of two records of a batch.
bool CollectedFileLess(const CollectedAudioBatch& batch, const CollectedAudioFile& a,
                       const CollectedAudioFile& b);

// The keys of the valid records of a batch.
PathKeySet CollectedKeys(const CollectedAudioBatch& batch);

// The two parts of a collected file's path key in bytes, which joined give MakeLibraryPathKey's
// key: the directory's, with the separator it is joined by, and the name's. Where keys keep letter
// case the name's key is the name itself; storage holds it otherwise.
std::string CollectedDirKey(std::string_view directory);
std::string_view CollectedNameKey(std::string_view name, std::string& storage);

// The path keys of a batch's valid records, asked for by a key's bytes without one key made per
// record. It takes the batch's records and texts; the batch keeps its lists of folders and skips.
class CollectedKeyIndex {
 public:
  CollectedKeyIndex() = default;
  explicit CollectedKeyIndex(CollectedAudioBatch& batch);

  size_t Size() const { return files_.size(); }
  bool Contains(std::string_view key) const;
  bool Contains(std::u16string_view key) const;

 private:
  struct Record {
    uint32_t dir = 0;     // into dirKeys_
    uint32_t offset = 0;  // the name's key in names_
    uint32_t length = 0;
  };
  bool Matches(const Record& r, std::string_view key) const;

  std::vector<std::string> dirKeys_;
  std::string names_;
  std::vector<Record> files_;
  std::vector<uint64_t> hashes_;  // of each record's whole key
  // Open addressing: record index + 1 per slot, 0 for an empty slot; a power of two in size.
  std::vector<uint32_t> slots_;
};
// True when the key lies at or below one of the folder keys.
bool IsKeyBelowAny(std::u16string_view key, const std::vector<std::u16string>& folderKeys);

// One walk. The hooks are called on the walking thread.
class AudioCollector {
 public:
  struct Hooks {
    std::function<bool()> shouldStop;                   // the walk ends at the next entry
    std::function<void(uint64_t audioCount)> progress;  // empty: no progress reports
    std::function<void(CollectedAudioBatch&, uint64_t index)> onFile;  // after each record
    // Whether a root folder answers within the volume time limit; empty: it is not asked.
    std::function<bool(std::u16string_view root)> rootAnswers;
    size_t expectedFiles = 0;  // room made in the batch up front
  };

  AudioCollector(CollectedAudioBatch& out, const PathKeyMap<int64_t>& storedSkipped, Hooks hooks);

  // Walks the folders in list order into the batch (emptied first). Returns early, keeping what
  // was collected, once shouldStop says so.
  void Collect(const std::vector<LibraryFolder>& folders);
  // One regular file of a directory (its bytes and wide texts): collected, skipped or ignored.
  void CollectAudioFile(const std::string& dir, std::u16string_view wideDir,
                        const zfs::DirEntry& entry);

 private:
  // False when the walk must end.
  bool WalkDirectory(const std::string& dir, const std::u16string& wideDir, bool recursive,
                     bool isRoot);
  uint32_t DirectoryIndex(const std::string& dir);
  void ReportProgress();
  bool Stopping() const { return hooks_.shouldStop && hooks_.shouldStop(); }

  CollectedAudioBatch& out_;
  const PathKeyMap<int64_t>& storedSkipped_;
  Hooks hooks_;
  // Record indexes by directory and name, hashed over the pool's bytes: a name is collected once
  // per directory even when overlapping folders meet it twice.
  struct RecordHash {
    const CollectedAudioBatch* batch;
    size_t operator()(uint32_t index) const noexcept;
  };
  struct RecordEqual {
    const CollectedAudioBatch* batch;
    bool operator()(uint32_t a, uint32_t b) const noexcept;
  };

  std::unordered_map<std::string, uint32_t, Fnv1aKeyHash, std::equal_to<>> dirIndex_;
  // Only overlapping folders list a directory twice; from the first such listing on, every record
  // is in names_ and a name met again is dropped.
  std::unordered_set<std::string, Fnv1aKeyHash, std::equal_to<>> walked_;
  bool dedupe_ = false;
  std::unordered_set<uint32_t, RecordHash, RecordEqual> names_;
  // The listings of the directories being walked, one per depth, kept for their room.
  std::vector<std::vector<zfs::DirEntry>> listings_;
  size_t depth_ = 0;
  uint64_t audioCount_ = 0;
  uint32_t recordCounter_ = 0;
  int64_t lastTickMs_ = 0;
};
