/*
 * Walks the library folders and gathers their audio files in a CollectedAudioBatch, where a file
 * is a small record pointing into shared directory and name texts. Collect resets the batch,
 * WalkDirectory recurses through the listings, and CollectAudioFile records a regular file or puts
 * it in one of the skipped lists. SortFiles can then bring the records into collected-file order.
 * CollectedKeyIndex answers whether a path key was met, but it empties the batch when it is built,
 * so whatever else needs the batch must run before that.
 */
#include "library/AudioCollection.h"

#include <algorithm>

#include "lib/text/PathBytes.h"
#include "library/LibraryPaths.h"
#include "media/AudioFileTypes.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"
#include "platform/sys/Clock.h"

namespace {

// The largest length that fits the 16-bit nameLength of a record.
constexpr size_t kMaxNameBytes = 65535;
// Progress while the walk runs: every 50 collected files, and every 2 s while entries arrive.
constexpr uint32_t kProgressEveryRecords = 50;
constexpr int64_t kProgressEveryMs = 2000;

// Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole and the order does not depend
// on the locale.
unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Bytewise with A-Z folded to a-z; a prefix sorts first.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldAscii(static_cast<unsigned char>(a[i]));
    const unsigned char y = FoldAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A code unit with A-Z folded to a-z.
char16_t FoldAsciiUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// A directory's files, then its subdirectories, each by name with A-Z folded: the walk then meets
// the files nearly in collected-file order, whatever order the file system lists them in. The
// rows get their ids in that order, so the tag writes that follow in collected-file order, and the
// inserts of neighbouring names into the indexes, land on neighbouring pages instead of all over
// the database.
void SortListing(std::vector<zfs::DirEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const zfs::DirEntry& a, const zfs::DirEntry& b) {
    if (a.isRegular != b.isRegular) return a.isRegular;
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
        [](char16_t x, char16_t y) { return FoldAsciiUnit(x) < FoldAsciiUnit(y); });
  });
}

// Brings spellings of one folder to one text: "/music//" becomes "/music", while "/" stays as it
// is. The walk compares directories by this text to notice overlapping folders.
std::string TrimmedFolder(std::u16string_view folder) {
  std::string f = PathToBytes(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

}  // namespace

std::string_view CollectedAudioBatch::DirOf(const CollectedAudioFile& f) const {
  return f.directoryIndex < dirs.size() ? std::string_view(dirs[f.directoryIndex])
                                        : std::string_view();
}

std::string_view CollectedAudioBatch::NameOf(const CollectedAudioFile& f) const {
  // The offset is widened before the addition, so the sum cannot wrap at 32 bits and slip past the
  // bounds check.
  if (f.nameLength == 0 || size_t{f.nameOffset} + f.nameLength > namePool.size()) return {};
  return std::string_view(namePool).substr(f.nameOffset, f.nameLength);
}

std::u16string CollectedAudioBatch::KeyOf(const CollectedAudioFile& f) const {
  return IsValid(f) ? MakeLibraryPathKey(DirOf(f), NameOf(f)) : std::u16string();
}

std::u16string CollectedAudioBatch::PathOf(const CollectedAudioFile& f) const {
  return IsValid(f) ? JoinLibraryPath(DirOf(f), NameOf(f)) : std::u16string();
}

void CollectedAudioBatch::SortFiles() {
  const auto less = [this](const CollectedAudioFile& a, const CollectedAudioFile& b) {
    return CollectedFileLess(*this, a, b);
  };
  // The walk meets the files mostly in this order already: one look along them is then all, where
  // sorting would compare the long directory texts again and again.
  if (std::is_sorted(files.begin(), files.end(), less)) return;
  // Names that differ only in A-Z case compare as equal, and std::sort may leave such files in
  // either order.
  std::sort(files.begin(), files.end(), less);
}

// Joins with exactly one slash before taking the key: "/music" and "a.mp3" give the key of
// "/music/a.mp3", and the root "/" gives that of "/a.mp3".
std::u16string MakeLibraryPathKey(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return PathKey(PathFromBytes(path));
}

std::u16string JoinLibraryPath(std::string_view directory, std::string_view name) {
  return zfs::JoinPath(PathFromBytes(directory), PathFromBytes(name));
}

// Orders by directory first and by name second, not by the joined path: "/a/z.mp3" comes before
// "/a/b/c.mp3", because "/a" is a prefix of "/a/b". Two directories that differ only in case, such
// as "/Music" and "/music", tie, and their files are then ordered together by name.
bool CollectedFileLess(const CollectedAudioBatch& batch, const CollectedAudioFile& a,
                       const CollectedAudioFile& b) {
  if (a.directoryIndex != b.directoryIndex) {
    const int byDir = CompareFolded(batch.DirOf(a), batch.DirOf(b));
    if (byDir != 0) return byDir < 0;
  }
  return CompareFolded(batch.NameOf(a), batch.NameOf(b)) < 0;
}

// The key ends in a slash, so that appending a file's name key yields the key of the whole path.
// CollectedKeyIndex relies on this to store the two halves apart.
std::string CollectedDirKey(std::string_view directory) {
  std::string dir(directory);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if constexpr (kCaseSensitivePaths) return dir;
  return PathToBytes(PathKey(PathFromBytes(dir)));
}

// The result points either into name or into storage, so it is valid only as long as that text is,
// and the next call with the same storage overwrites it.
std::string_view CollectedNameKey(std::string_view name, std::string& storage) {
  if constexpr (kCaseSensitivePaths) return name;
  storage = PathToBytes(PathKey(PathFromBytes(name)));
  return storage;
}

namespace {

// Continues a hash over more bytes: hashing the directory key and then the name from there gives
// the same value as hashing the joined key in one go.
uint64_t Fnv1a64From(uint64_t h, std::string_view bytes) {
  for (const char c : bytes) h = Fnv1a64Step(h, static_cast<uint8_t>(c));
  return h;
}

}  // namespace

// Builds an open-addressing hash table over the batch's valid files, with directory keys and name
// keys kept apart so that a long directory text is stored once. The batch's files, names and
// directories are released before the table is allocated, which keeps the two from taking memory
// together.
CollectedKeyIndex::CollectedKeyIndex(CollectedAudioBatch& batch) {
  dirKeys_.reserve(batch.dirs.size());
  for (const std::string& dir : batch.dirs) dirKeys_.push_back(CollectedDirKey(dir));
  files_.reserve(batch.files.size());
  std::string storage;
  for (const CollectedAudioFile& f : batch.files) {
    if (!batch.IsValid(f)) continue;
    if constexpr (kCaseSensitivePaths) {
      // The offsets still fit later, because the whole name pool is moved into names_ unchanged
      // after the loop.
      files_.push_back({f.directoryIndex, f.nameOffset, f.nameLength});
    } else {
      const std::string_view key = CollectedNameKey(batch.NameOf(f), storage);
      files_.push_back({f.directoryIndex, static_cast<uint32_t>(names_.size()),
                        static_cast<uint32_t>(key.size())});
      names_ += key;
    }
  }
  if constexpr (kCaseSensitivePaths) names_ = std::move(batch.namePool);
  batch.files = {};
  batch.namePool = {};
  batch.dirs = {};

  // A power of two lets a mask replace the modulo, and at least twice as many slots as files keeps
  // empty ones for a probe to stop at: 1000 files get 2048 slots.
  size_t slotCount = 16;
  while (slotCount < files_.size() * 2) slotCount *= 2;
  slots_.assign(slotCount, 0);
  hashes_.reserve(files_.size());
  const size_t mask = slotCount - 1;
  for (size_t i = 0; i < files_.size(); ++i) {
    const Record& r = files_[i];
    const uint64_t h =
        Fnv1a64From(Fnv1a64(dirKeys_[r.dir]), std::string_view(names_).substr(r.offset, r.length));
    hashes_.push_back(h);
    size_t at = static_cast<size_t>(h) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    // Slots hold the file's index plus one, since 0 marks an empty slot.
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

// Compares against the two stored halves without joining them; the length test comes first and
// rules out most other keys cheaply.
bool CollectedKeyIndex::Matches(const Record& r, std::string_view key) const {
  const std::string& dir = dirKeys_[r.dir];
  return key.size() == dir.size() + r.length && key.starts_with(dir) &&
         key.substr(dir.size()) == std::string_view(names_).substr(r.offset, r.length);
}

bool CollectedKeyIndex::Contains(std::string_view key) const {
  if (files_.empty()) return false;
  const uint64_t h = Fnv1a64(key);
  const size_t mask = slots_.size() - 1;
  // Probes onward from the hash's slot until an empty one shows that the key is absent. Stored
  // hashes are compared first, so the texts are read only on a likely match.
  for (size_t at = static_cast<size_t>(h) & mask; slots_[at] != 0; at = (at + 1) & mask) {
    const uint32_t i = slots_[at] - 1;
    if (hashes_[i] == h && Matches(files_[i], key)) return true;
  }
  return false;
}

bool CollectedKeyIndex::Contains(std::u16string_view key) const {
  return !files_.empty() && Contains(std::string_view(PathToBytes(key)));
}

bool IsKeyBelowAny(std::u16string_view key, const std::vector<std::u16string>& folderKeys) {
  return std::any_of(folderKeys.begin(), folderKeys.end(),
                     [key](const std::u16string& folder) { return IsKeyAtOrBelow(key, folder); });
}

// Mixes in the directory index, so that a name common to many directories, such as "01.mp3", does
// not land on one hash value.
size_t AudioCollector::RecordHash::operator()(uint32_t index) const noexcept {
  const CollectedAudioFile& f = batch->files[index];
  return static_cast<size_t>(Fnv1a64(batch->NameOf(f)) ^
                             (uint64_t{f.directoryIndex} * kFnv1a64Prime));
}

// Comparing indexes is enough for the directories, since DirectoryIndex gives one text one index.
bool AudioCollector::RecordEqual::operator()(uint32_t a, uint32_t b) const noexcept {
  const CollectedAudioFile& x = batch->files[a];
  const CollectedAudioFile& y = batch->files[b];
  return x.directoryIndex == y.directoryIndex && batch->NameOf(x) == batch->NameOf(y);
}

// The set names_ holds only indexes and reads the names through a pointer to out, so the batch
// must stay at its address while the collector uses it.
AudioCollector::AudioCollector(CollectedAudioBatch& out, const PathKeyMap<int64_t>& storedSkipped,
                               Hooks hooks)
    : out_(out),
      storedSkipped_(storedSkipped),
      hooks_(std::move(hooks)),
      names_(0, RecordHash{&out}, RecordEqual{&out}) {}

void AudioCollector::ReportProgress() {
  lastTickMs_ = zsys::Clock::Instance().NowMs();
  if (hooks_.progress) hooks_.progress(audioCount_);
}

uint32_t AudioCollector::DirectoryIndex(const std::string& dir) {
  const auto it = dirIndex_.find(std::string_view(dir));
  if (it != dirIndex_.end()) return it->second;
  const auto index = static_cast<uint32_t>(out_.dirs.size());
  out_.dirs.push_back(dir);
  dirIndex_.emplace(dir, index);
  return index;
}

void AudioCollector::CollectAudioFile(const std::string& dir, std::u16string_view wideDir,
                                      const zfs::DirEntry& entry) {
  if (!IsAudioFile(entry.name)) return;
  ++audioCount_;
  const int64_t mtime = entry.statOk ? static_cast<int64_t>(entry.writeTicks) : 0;
  const bool bigEnough = entry.statOk && entry.size >= kMinAudioFileBytes;
  // The key is needed only to look for a stored skip or to record a new one.
  std::u16string key;
  // Fills key on its first call only; the lines below that use key directly depend on an earlier
  // makeKey() having run.
  auto makeKey = [&] {
    if (key.empty()) key = PathKey(zfs::JoinPath(wideDir, entry.name));
    return key;
  };
  if (!storedSkipped_.empty()) {
    const auto stored = storedSkipped_.find(makeKey());
    if (stored != storedSkipped_.end() && bigEnough) {
      // Large enough, yet set aside at this very write time: it held no playable audio, and
      // unchanged it stays set aside without being opened again.
      if (mtime != 0 && stored->second == mtime) {
        out_.keptSkipped.push_back(key);
        return;
      }
      // The write time has changed or is unknown (0), so the file leaves the skipped ones and goes
      // on to be collected like a new one.
      out_.unskipped.push_back(key);
    }
  }
  if (!bigEnough) {
    out_.newSkipped.push_back(MediaLibrary::SkippedFile{makeKey(), mtime, SkipReason::TooSmall});
    out_.seenSkipped.insert(key);
    return;
  }
  // The name's bytes go straight into the pool (and back out when it is not kept).
  const size_t nameOffset = out_.namePool.size();
  AppendPathBytes(out_.namePool, entry.name);
  const size_t nameBytes = out_.namePool.size() - nameOffset;
  if (nameBytes == 0 || nameBytes > kMaxNameBytes) {
    out_.namePool.resize(nameOffset);
    return;
  }

  CollectedAudioFile record;
  record.directoryIndex = DirectoryIndex(dir);
  record.nameOffset = static_cast<uint32_t>(nameOffset);
  record.nameLength = static_cast<uint16_t>(nameBytes);
  record.mtime = mtime;
  out_.files.push_back(record);
  const auto index = static_cast<uint32_t>(out_.files.size() - 1);
  // The record has to be in files before this insert, because the set hashes and compares an index
  // by looking the record up there. A duplicate is taken back from both files and the name pool.
  if (dedupe_ && !names_.insert(index).second) {
    // Met before through an overlapping folder.
    out_.files.pop_back();
    out_.namePool.resize(record.nameOffset);
    return;
  }
  // Reached only by files that stay in the batch, so the index passed on remains valid for the
  // rest of the walk.
  if (hooks_.onFile) hooks_.onFile(out_, index);
  if (++recordCounter_ == kProgressEveryRecords) {
    recordCounter_ = 0;
    ReportProgress();
  }
}

// Returns false only when the walk is to stop, and each level passes that straight up; a folder
// that cannot be listed does not end the walk of the others.
bool AudioCollector::WalkDirectory(const std::string& dir, const std::u16string& wideDir,
                                   bool recursive, bool isRoot) {
  if (!walked_.insert(dir).second && !dedupe_) {
    // Met before through an overlapping folder: names met twice must be told from here on.
    dedupe_ = true;
    // No set was kept until now, so the files collected so far are entered at once; later ones are
    // entered as they come.
    names_.reserve(out_.files.size());
    for (uint32_t i = 0; i < out_.files.size(); ++i) names_.insert(i);
  }
  // Each depth has its own listing, as the parent is still going through its entries while a
  // child's are read. Siblings at one depth reuse the same one.
  if (listings_.size() <= depth_) listings_.resize(depth_ + 1);
  std::vector<zfs::DirEntry>& entries = listings_[depth_];
  uint32_t error = 0;
  if (!zfs::ListDirectory(wideDir, &entries, &error)) {
    // A folder that vanished during the walk is simply gone; one that cannot be listed only
    // cannot be seen, so nothing below it counts as deleted.
    if (isRoot || (error != zfs::kErrorFileNotFound && error != zfs::kErrorPathNotFound))
      out_.unavailable.push_back(PathKey(wideDir));
    return !Stopping();
  }
  if (isRoot && entries.empty()) out_.emptyRoots.push_back(PathKey(wideDir));
  SortListing(entries);
  for (const zfs::DirEntry& entry : entries) {
    if (Stopping()) return false;
    if (lastTickMs_ != 0 && zsys::Clock::Instance().NowMs() - lastTickMs_ >= kProgressEveryMs)
      ReportProgress();
    if (entry.isRegular) {
      CollectAudioFile(dir, wideDir, entry);
    } else if (entry.isDirectory && recursive && !entry.isSymlink) {
      // Linked directories are not entered, so a link to a parent cannot make the walk endless.
      // The root needs its own case: "/" and "music" must give "/music", not "//music".
      const std::string child =
          dir == "/" ? dir + PathToBytes(entry.name) : dir + "/" + PathToBytes(entry.name);
      ++depth_;
      const bool go = WalkDirectory(child, zfs::JoinPath(wideDir, entry.name), true, false);
      // Undone before the stop check, so the depth is right on either way out.
      --depth_;
      if (!go) return false;
    }
  }
  return true;
}

void AudioCollector::Collect(const std::vector<LibraryFolder>& folders) {
  // Assigned in place, so the pointer held by names_ still leads to this batch.
  out_ = CollectedAudioBatch();
  out_.files.reserve(hooks_.expectedFiles);
  names_.clear();
  dirIndex_.clear();
  walked_.clear();
  dedupe_ = false;
  depth_ = 0;
  audioCount_ = 0;
  recordCounter_ = 0;
  lastTickMs_ = 0;
  for (const LibraryFolder& folder : folders) {
    if (folder.path.empty()) continue;
    const std::string dir = TrimmedFolder(folder.path);
    const std::u16string wideDir = PathFromBytes(dir);
    if (hooks_.rootAnswers && !hooks_.rootAnswers(wideDir)) {
      // A root that does not answer is noted and left unwalked, and the remaining folders still
      // get their turn.
      out_.unavailable.push_back(PathKey(wideDir));
      continue;
    }
    if (Stopping()) return;
    ReportProgress();
    if (!WalkDirectory(dir, wideDir, folder.recursive, true)) return;
  }
  // Swapping with an empty container gives the memory back, which clear() need not do. A stopped
  // walk returns earlier and skips this.
  decltype(dirIndex_)().swap(dirIndex_);
  decltype(walked_)().swap(walked_);
  decltype(listings_)().swap(listings_);
  decltype(names_)(0, RecordHash{&out_}, RecordEqual{&out_}).swap(names_);
  out_.namePool.shrink_to_fit();
  out_.files.shrink_to_fit();
  out_.dirs.shrink_to_fit();
}
