/*
 * Hands out heap blocks and pixel surfaces, parks a few released ones for reuse, and counts bytes
 * per category and per tag. Alloc and AcquireDib look for a parked item of the same size class, or
 * of the same width and height, before they call malloc. Releasing an item either parks it or
 * gives its memory back, and TrimIdle and ReleaseIdle empty the parked lists later. One mutex
 * guards the maps and counters, and methods ending in Locked expect it to be held. Events are
 * filled in under that mutex but logged after it is released, under a separate log mutex.
 */
#include "foundation/MemPool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/AppDataDir.h"
#include "foundation/LogText.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"

namespace {

constexpr char16_t kMemPoolFileName[] = u"mempool.log";
constexpr uint64_t kKb = 1024;
constexpr uint64_t kMb = 1024 * 1024;
constexpr size_t kEventLineBytes = 384;
constexpr size_t kSnapshotLineBytes = 512;
constexpr size_t kTopTags = 16;
constexpr uint64_t kBytesPerPixel = 4;

// Indexed by the enumerator's value, so the order must match MemCategory. A new category needs an
// entry here, in the enum and in kMemCategoryCount.
constexpr const char* kCategoryNames[kMemCategoryCount] = {
    "General",    "TrackMeta", "CoverCache", "ParseTemp", "UiNode",
    "DisplayDib", "Lyrics",    "SkinAsset",  "AudioBuf",
};

// Subtracts but stops at zero, so a counter that is out of step cannot wrap to a huge value: 5
// less 8 leaves 0.
void Dec(uint64_t& v, uint64_t by) { v = v > by ? v - by : 0; }

// Width goes in the upper 32 bits and height in the lower, so 2x3 and 3x2 are different keys. The
// casts through uint32_t keep a sign extension of h out of the width's half.
uint64_t DibKey(int32_t w, int32_t h) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(w)) << 32) | static_cast<uint32_t>(h);
}

}  // namespace

MemPool& MemPool::Instance() {
  static MemPool* pool = new MemPool();  // never destroyed: blocks may be freed during exit
  return *pool;
}

std::mutex& MemPool::Mutex() { return Instance().mutex_; }

// blocks_ and dibs_ hold live and idle items alike, so these two passes reach all the memory, and
// pointers still held by callers dangle afterwards. The PooledDib objects go with their
// unique_ptr, but their pixels come from malloc and need their own free.
MemPool::~MemPool() {
  for (auto& [payload, block] : blocks_) std::free(block.header);
  for (auto& [ptr, dib] : dibs_) std::free(dib->pixels);
}

// Rounds up to a power of two from 16 bytes to 4 MiB: 100 walks 16, 32, 64, 128 and gives 128.
// Larger requests keep their exact size, so nothing is lost to rounding there.
uint64_t MemPool::SizeClass(uint64_t bytes) {
  if (bytes <= kSmallestClass) return kSmallestClass;
  if (bytes > kLargestPowerClass) return bytes;
  uint64_t c = kSmallestClass;
  while (c < bytes) c <<= 1;
  return c;
}

const char* MemPool::CategoryName(int32_t category) {
  if (category < 0 || category >= static_cast<int32_t>(kMemCategoryCount)) return "Unknown";
  return kCategoryNames[category];
}

// An unknown category is counted under index 0, so the result can index stats_ without a further
// check.
uint16_t MemPool::CategoryIndex(int32_t category) {
  if (category < 0 || category >= static_cast<int32_t>(kMemCategoryCount)) return 0;
  return static_cast<uint16_t>(category);
}

// Units are powers of 1024: 1536 gives "1.50KB" and 1572864 gives "1.500MB".
std::string MemPool::FormatBytes(uint64_t bytes) {
  if (bytes < kKb) return FormatTruncated(32, "%lluB", static_cast<unsigned long long>(bytes));
  if (bytes < kMb) return FormatTruncated(32, "%.2fKB", static_cast<double>(bytes) / kKb);
  return FormatTruncated(32, "%.3fMB", static_cast<double>(bytes) / kMb);
}

uint64_t MemPool::NowTick() const {
  const int64_t ms = zsys::Clock::Instance().NowMs();
  return ms > 0 ? static_cast<uint64_t>(ms) : 1;  // 0 means "in use"
}

// Counts one hand-out. size is what the caller asked for and capacity what the item occupies;
// their difference is the rounding loss that LogSnapshot reports.
void MemPool::NoteAllocLocked(uint16_t cat, uint64_t size, uint64_t capacity, const char* tag) {
  MemPoolStats& s = stats_[cat];
  s.liveBytes += size;
  s.liveCapacity += capacity;
  s.liveBlocks += 1;
  s.allocs += 1;
  s.bytesIn += size;
  s.peakLive = std::max(s.peakLive, s.liveBytes);
  totalLive_ += size;
  globalPeak_ = std::max(globalPeak_, totalLive_);
  if (tag && *tag) {
    // The map is keyed by the pointer, not the characters, so equal texts at two addresses get two
    // entries. The entry outlives the block and LogSnapshot reads the text through it, so a tag
    // must stay valid as long as the pool is used, as a string literal does.
    TagStats& t = tags_[tag];
    t.category = cat;
    t.liveBytes += size;
    t.bytesIn += size;
    t.allocs += 1;
  }
}

// Uses find rather than operator[], so a release cannot create an entry for a tag that was never
// counted. Realloc also calls this with only the bytes a block shrank by.
void MemPool::ReleaseTagLocked(const char* tag, uint16_t cat, uint64_t size) {
  if (!tag) return;
  auto it = tags_.find(tag);
  if (it == tags_.end()) return;
  it->second.category = cat;
  it->second.bytesOut += size;
  it->second.frees += 1;
  Dec(it->second.liveBytes, size);
}

// Moves an item from live to idle in the counters, even when the caller is about to destroy it.
// The caller that does so has to take the idle share off again.
void MemPool::NoteFreeLocked(uint16_t cat, uint64_t size, uint64_t capacity, const char* tag) {
  MemPoolStats& s = stats_[cat];
  Dec(s.liveBytes, size);
  Dec(s.liveCapacity, capacity);
  Dec(s.liveBlocks, 1);
  s.idleBytes += capacity;
  s.idleBlocks += 1;
  s.frees += 1;
  s.bytesOut += size;
  Dec(totalLive_, size);
  ReleaseTagLocked(tag, cat, size);
}

// Copies the counters as they stand, so it must run after the hand-out or release has been noted.
// The tag's text is copied as well, because the event is logged once the mutex is gone and the
// item may be reused or freed by then.
MemPoolEvent MemPool::MakeEventLocked(bool alloc, bool dib, uint16_t cat, uint64_t size,
                                      uint64_t id, const char* tag, int32_t w, int32_t h) const {
  MemPoolEvent e;
  e.valid = true;
  e.alloc = alloc;
  e.dib = dib;
  e.category = cat;
  e.size = size;
  e.live = stats_[cat].liveBytes;
  e.in = stats_[cat].bytesIn;
  e.out = stats_[cat].bytesOut;
  e.id = id;
  e.width = w;
  e.height = h;
  e.tag[0] = '\0';
  if (tag) {
    strncpy(e.tag, tag, sizeof(e.tag) - 1);
    // strncpy adds no terminator when the tag fills the space; longer tags are cut to 95
    // characters.
    e.tag[sizeof(e.tag) - 1] = '\0';
  }
  return e;
}

// Returns the memory right behind the block's header, or null when malloc fails. The bytes are not
// cleared, and a reused block still holds what its last user left.
void* MemPool::Alloc(uint64_t bytes, MemCategory category, const char* tag) {
  // A request for nothing still gets a block and a payload address of its own.
  if (bytes == 0) bytes = 1;
  const uint64_t capacity = SizeClass(bytes);
  const uint16_t cat = CategoryIndex(static_cast<int32_t>(category));
  MemPoolEvent event;
  void* payload = nullptr;
  {
    std::lock_guard<std::mutex> g(mutex_);
    Block* block = nullptr;
    auto idle = idleHeap_.find(capacity);
    if (idle != idleHeap_.end() && !idle->second.empty()) {
      std::vector<Block*>& list = idle->second;
      size_t pick = list.size() - 1;
      // Looks from newest to oldest for a block last used by the same category; if there is none,
      // the newest block of the class is taken.
      for (size_t i = list.size(); i-- > 0;) {
        if (list[i]->category == cat) {
          pick = i;
          break;
        }
      }
      block = list[pick];
      list.erase(list.begin() + static_cast<ptrdiff_t>(pick));
      payload = PayloadOf(block->header);
      // The idle counts belong to the category that released the block, so they come off before
      // block->category is overwritten below.
      Dec(stats_[block->category].idleBytes, block->capacity);
      Dec(stats_[block->category].idleBlocks, 1);
    } else {
      // Reached only when no idle block fits, so reuse neither fails nor uses up a simulated
      // failure.
      if (failAllocations_ > 0) {
        --failAllocations_;
        return nullptr;
      }
      // Without this check, adding the header to a huge request could wrap round to a small
      // malloc.
      if (capacity > SIZE_MAX - sizeof(MemPoolBlockHeader)) return nullptr;
      void* mem = std::malloc(sizeof(MemPoolBlockHeader) + capacity);
      if (!mem) return nullptr;
      auto* header = new (mem) MemPoolBlockHeader();
      payload = PayloadOf(header);
      // An unordered_map keeps its elements in place when it rehashes, so idleHeap_ can hold
      // pointers to these Block entries until they are erased.
      block = &blocks_[payload];
      block->header = header;
      block->capacity = capacity;
      resident_ += capacity + sizeof(MemPoolBlockHeader);
    }
    block->inUse = true;
    block->idleSince = 0;
    block->category = cat;
    MemPoolBlockHeader* h = block->header;
    h->magic = kMagic;
    h->category = cat;
    h->capacity = block->capacity;
    // Keeps the requested size, not the capacity, since the release must take off exactly the
    // bytes counted here.
    h->size = bytes;
    h->id = nextId_++;
    h->tag = tag;
    NoteAllocLocked(cat, bytes, block->capacity, tag);
    if (bytes >= kEventThreshold)
      event = MakeEventLocked(true, false, cat, bytes, h->id, tag, 0, 0);
  }
  // Called outside the locked scope, so a slow disk write does not hold up other threads'
  // allocations. Below the threshold the event stays invalid and nothing is logged.
  LogEvent(event);
  return payload;
}

// Expects a block already counted as idle. It does not touch idleHeap_, so the caller must drop
// the list's pointer to the Block, which dies with the erase.
void MemPool::FreeBlockForGoodLocked(void* payload) {
  auto it = blocks_.find(payload);
  if (it == blocks_.end()) return;
  Block& b = it->second;
  Dec(stats_[b.category].idleBytes, b.capacity);
  Dec(stats_[b.category].idleBlocks, 1);
  Dec(resident_, b.capacity + sizeof(MemPoolBlockHeader));
  b.header->magic = 0;
  std::free(b.header);
  blocks_.erase(it);
}

void MemPool::Free(void* payload) {
  if (!payload) return;
  MemPoolEvent event;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The pointer is looked up before its header is read, so a pointer the pool never handed out
    // is never dereferenced.
    auto it = blocks_.find(payload);
    // A second Free of a parked payload stops here because inUse is already false.
    if (it == blocks_.end() || !it->second.inUse || it->second.header->magic != kMagic) return;
    Block& b = it->second;
    MemPoolBlockHeader* h = b.header;
    b.inUse = false;
    b.idleSince = NowTick();
    // The counters and the event read the tag from the header, so both steps come before it is
    // cleared.
    NoteFreeLocked(b.category, h->size, b.capacity, h->tag);
    if (h->size >= kEventThreshold)
      event = MakeEventLocked(false, false, b.category, h->size, h->id, h->tag, 0, 0);
    h->tag = nullptr;
    auto idle = idleHeap_.find(b.capacity);
    const bool haveIdle = idle != idleHeap_.end() && !idle->second.empty();
    // At most one idle block is kept per capacity, and none of 128 KiB or more. Of two 100-byte
    // blocks freed in a row, both of class 128, the first is parked and the second goes back to
    // the system.
    if (b.capacity >= kKeepHeapBelow || haveIdle)
      FreeBlockForGoodLocked(payload);
    else
      idleHeap_[b.capacity].push_back(&b);
  }
  LogEvent(event);
}

// Resizes in place when the block is big enough and the category stays the same; otherwise it
// allocates, copies and frees. When the new allocation fails, null is returned and the old block
// stays valid and owned by the caller.
void* MemPool::Realloc(void* old, uint64_t bytes, MemCategory category, const char* tag) {
  if (!old) return Alloc(bytes, category, tag);
  if (bytes == 0) {
    Free(old);
    return nullptr;
  }
  const uint16_t cat = CategoryIndex(static_cast<int32_t>(category));
  uint64_t oldSize = 0;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = blocks_.find(old);
    if (it == blocks_.end() || !it->second.inUse || it->second.header->magic != kMagic)
      return nullptr;
    Block& b = it->second;
    MemPoolBlockHeader* h = b.header;
    oldSize = h->size;
    // A 100-byte block has capacity 128: growing to 120 stays in place, while 200 needs class 256
    // and moves. Shrinking to 10 also stays and keeps all 128 bytes.
    if (b.capacity >= SizeClass(bytes) && b.category == cat) {
      MemPoolStats& s = stats_[cat];
      const char* useTag = tag ? tag : h->tag;
      // Only the difference is applied, so going from 100 to 120 adds 20. The check keeps the
      // plain subtraction below from wrapping.
      if (s.liveBytes >= oldSize) {
        if (bytes >= oldSize) {
          s.liveBytes += bytes - oldSize;
          totalLive_ += bytes - oldSize;
        } else {
          s.liveBytes -= oldSize - bytes;
          Dec(totalLive_, oldSize - bytes);
        }
      }
      if (bytes > oldSize) {
        const uint64_t grow = bytes - oldSize;
        s.bytesIn += grow;
        if (useTag && *useTag) {
          TagStats& t = tags_[useTag];
          t.category = cat;
          t.liveBytes += grow;
          t.bytesIn += grow;
          // Growth in place counts as an allocation of the tag, but the category's allocs stays as
          // it was.
          t.allocs += 1;
        }
      } else if (bytes < oldSize) {
        const uint64_t shrink = oldSize - bytes;
        s.bytesOut += shrink;
        ReleaseTagLocked(useTag, cat, shrink);
      }
      h->size = bytes;
      if (tag) h->tag = tag;
      s.peakLive = std::max(s.peakLive, s.liveBytes);
      globalPeak_ = std::max(globalPeak_, totalLive_);
      return old;
    }
  }
  // The scope above has ended because Alloc and Free take the same mutex, which is not recursive.
  // The caller must leave old alone on other threads until this returns.
  void* fresh = Alloc(bytes, category, tag);
  if (!fresh) return nullptr;
  // Copies the smaller of the two sizes; when the block grows, the bytes beyond oldSize are not
  // set.
  memcpy(fresh, old, std::min(bytes, oldSize));
  Free(old);
  return fresh;
}

PooledDib* MemPool::CreateDibLocked(int32_t width, int32_t height, bool withDc) {
  // Widened before multiplying, since an int32_t product could overflow. Even two sides of
  // 2147483647 at 4 bytes a pixel fit in 64 bits.
  const uint64_t bytes =
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kBytesPerPixel;
  if (failAllocations_ > 0) {
    --failAllocations_;
    return nullptr;
  }
  auto* pixels = static_cast<uint8_t*>(std::malloc(bytes));
  if (!pixels) return nullptr;
  auto dib = std::make_unique<PooledDib>();
  dib->bitmap = nextBitmap_++;
  dib->hasDc = withDc;
  dib->pixels = pixels;
  dib->width = width;
  dib->height = height;
  dib->bytes = bytes;
  resident_ += bytes;
  // Taken before the move below, which leaves dib empty. The map then owns the object, and its
  // address holds until DestroyDibLocked erases it.
  PooledDib* raw = dib.get();
  dibs_.emplace(raw, std::move(dib));
  return raw;
}

// Erasing the entry deletes the PooledDib itself, so the pointer is dead afterwards. Only
// resident_ is adjusted here; the caller handles the idle counts and the idle list.
void MemPool::DestroyDibLocked(PooledDib* dib) {
  auto it = dibs_.find(dib);
  if (it == dibs_.end()) return;
  Dec(resident_, dib->bytes);
  std::free(dib->pixels);
  dibs_.erase(it);
}

// Reuses a surface only when width and height both match, so no stride or size has to change.
// Returns null for a side below 1 or when memory runs out, and without clear the pixels may show
// an earlier picture.
PooledDib* MemPool::AcquireDib(int32_t width, int32_t height, MemCategory category, bool withDc,
                               bool clear, const char* tag) {
  if (width < 1 || height < 1) return nullptr;
  const uint16_t cat = CategoryIndex(static_cast<int32_t>(category));
  MemPoolEvent event;
  PooledDib* dib = nullptr;
  {
    std::lock_guard<std::mutex> g(mutex_);
    const uint64_t bytes =
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kBytesPerPixel;
    auto idle = idleDibs_.find(DibKey(width, height));
    if (idle != idleDibs_.end() && !idle->second.empty()) {
      std::vector<PooledDib*>& list = idle->second;
      size_t pick = list.size() - 1;
      for (size_t i = list.size(); i-- > 0;) {
        if (list[i]->category == cat) {
          pick = i;
          break;
        }
      }
      dib = list[pick];
      list.erase(list.begin() + static_cast<ptrdiff_t>(pick));
      // Unlike the heap lists, an emptied list leaves the map. This ends the life of list, so dib
      // was read from it first.
      if (list.empty()) idleDibs_.erase(idle);
      Dec(stats_[dib->category].idleBytes, dib->bytes);
      Dec(stats_[dib->category].idleBlocks, 1);
      if (withDc) dib->hasDc = true;  // a reused surface keeps a context it has
    } else {
      dib = CreateDibLocked(width, height, withDc);
      if (!dib) return nullptr;
    }
    dib->inUse = true;
    dib->idleSince = 0;
    dib->category = cat;
    dib->tag = tag;
    // The id is new for each hand-out, while bitmap stays with the surface for its whole life.
    dib->id = nextId_++;
    NoteAllocLocked(cat, bytes, bytes, tag);
    if (bytes >= kEventThreshold)
      event = MakeEventLocked(true, true, cat, bytes, dib->id, tag, width, height);
    if (clear) memset(dib->pixels, 0, bytes);
  }
  LogEvent(event);
  return dib;
}

// Expects a surface that is in dibs_ and in use. It may destroy it, so callers must not read dib
// afterwards.
void MemPool::ReleaseDibLocked(PooledDib* dib, MemPoolEvent* event) {
  dib->inUse = false;
  dib->idleSince = NowTick();
  NoteFreeLocked(dib->category, dib->bytes, dib->bytes, dib->tag);
  if (dib->bytes >= kEventThreshold)
    *event = MakeEventLocked(false, true, dib->category, dib->bytes, dib->id, dib->tag, dib->width,
                             dib->height);
  dib->tag = nullptr;
  const uint64_t key = DibKey(dib->width, dib->height);
  auto idle = idleDibs_.find(key);
  const bool haveIdle = idle != idleDibs_.end() && !idle->second.empty();
  // Same rule as for heap blocks, with a limit of 256 KiB and one idle surface per width and
  // height. 300x200 takes 240000 bytes and can be parked; 256x256 takes 262144 and is destroyed.
  if (dib->bytes >= kKeepDibBelow || haveIdle) {
    // NoteFreeLocked has just counted the surface as idle, so that is undone before it goes.
    Dec(stats_[dib->category].idleBytes, dib->bytes);
    Dec(stats_[dib->category].idleBlocks, 1);
    DestroyDibLocked(dib);
  } else {
    idleDibs_[key].push_back(dib);
  }
}

void MemPool::ReleaseDib(PooledDib* dib) {
  if (!dib) return;
  MemPoolEvent event;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = dibs_.find(dib);
    // inUse is read only after the lookup has found the pointer, so an unknown one is not
    // dereferenced.
    if (it == dibs_.end() || !dib->inUse) return;
    ReleaseDibLocked(dib, &event);
  }
  LogEvent(event);
}

bool MemPool::ReleaseDibByBitmap(uint64_t bitmap) {
  MemPoolEvent event;
  bool found = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // dibs_ is keyed by pointer, so finding a handle means walking all surfaces.
    for (auto& [ptr, dib] : dibs_) {
      if (dib->bitmap != bitmap) continue;
      found = true;
      // A surface that is already idle still counts as found, and the method returns true without
      // releasing anything.
      if (dib->inUse) ReleaseDibLocked(ptr, &event);
      // The release may have erased the entry this loop stands on, so going on to the next one
      // would use an invalid iterator.
      break;
    }
  }
  LogEvent(event);
  return found;
}

// Gives back items that have been idle for at least 600 ms, heap blocks first. Both loops share
// one count of 64, which bounds how long the mutex is held; what remains waits for a later call.
void MemPool::TrimIdle() {
  const uint64_t now = NowTick();
  std::lock_guard<std::mutex> g(mutex_);
  int count = 0;
  auto old = [&](uint64_t since) {
    // now is read before the lock is taken, so another thread may park an item with a later stamp.
    // Without since <= now the unsigned difference would wrap and the fresh item would look old.
    return since != 0 && since <= now && now - since >= kTrimAfterMs;
  };
  for (auto it = idleHeap_.begin(); it != idleHeap_.end() && count < kTrimMaxPerCall;) {
    std::vector<Block*>& list = it->second;
    // Walks backwards, so an erase shifts only entries that were already visited.
    for (size_t i = list.size(); i-- > 0 && count < kTrimMaxPerCall;) {
      if (!old(list[i]->idleSince)) continue;
      // The payload is worked out and the list entry removed first, because freeing destroys the
      // Block that list[i] points to.
      void* payload = PayloadOf(list[i]->header);
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      FreeBlockForGoodLocked(payload);
      ++count;
    }
    // Also removes the empty lists that Alloc leaves behind.
    it = list.empty() ? idleHeap_.erase(it) : std::next(it);
  }
  for (auto it = idleDibs_.begin(); it != idleDibs_.end() && count < kTrimMaxPerCall;) {
    std::vector<PooledDib*>& list = it->second;
    for (size_t i = list.size(); i-- > 0 && count < kTrimMaxPerCall;) {
      PooledDib* dib = list[i];
      if (!old(dib->idleSince)) continue;
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      Dec(stats_[dib->category].idleBytes, dib->bytes);
      Dec(stats_[dib->category].idleBlocks, 1);
      DestroyDibLocked(dib);
      ++count;
    }
    it = list.empty() ? idleDibs_.erase(it) : std::next(it);
  }
}

// Frees all parked items whatever their age and without a cap, leaving live ones alone. The lists
// hold dead pointers during the loops, so each map is cleared before the mutex is released.
void MemPool::ReleaseIdle() {
  std::lock_guard<std::mutex> g(mutex_);
  for (auto& [cap, list] : idleHeap_)
    for (Block* b : list) FreeBlockForGoodLocked(PayloadOf(b->header));
  idleHeap_.clear();
  for (auto& [key, list] : idleDibs_) {
    for (PooledDib* dib : list) {
      Dec(stats_[dib->category].idleBytes, dib->bytes);
      Dec(stats_[dib->category].idleBlocks, 1);
      DestroyDibLocked(dib);
    }
  }
  idleDibs_.clear();
}

MemPoolStats MemPool::CategoryStats(MemCategory category) {
  std::lock_guard<std::mutex> g(mutex_);
  return stats_[CategoryIndex(static_cast<int32_t>(category))];
}

MemPoolGlobalStats MemPool::GlobalStats() {
  std::lock_guard<std::mutex> g(mutex_);
  MemPoolGlobalStats r;
  for (const MemPoolStats& s : stats_) {
    r.liveBytes += s.liveBytes;
    r.liveCapacity += s.liveCapacity;
    r.idleBytes += s.idleBytes;
    r.bytesIn += s.bytesIn;
    r.bytesOut += s.bytesOut;
    r.liveBlocks += s.liveBlocks;
    r.idleBlocks += s.idleBlocks;
  }
  // The pool's own peak, not the sum of the categories' peaks, which may have come at different
  // times.
  r.peak = globalPeak_;
  r.resident = resident_;
  return r;
}

// Replaces the list's contents. For a surface the address is the PooledDib, not its pixels.
size_t MemPool::ListLive(std::vector<MemPoolLiveBlock>& list) {
  list.clear();
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& [payload, b] : blocks_) {
    if (!b.inUse) continue;
    list.push_back({b.category, payload, b.header->size, b.capacity, b.header->id, b.header->tag});
  }
  for (const auto& [ptr, dib] : dibs_) {
    if (!dib->inUse) continue;
    list.push_back({dib->category, ptr, dib->bytes, dib->bytes, dib->id, dib->tag});
  }
  return list.size();
}

// Must be called without the pool's mutex, which each part takes for itself. The parts are read
// one after another, so totals may differ slightly while other threads allocate.
void MemPool::LogSnapshot(const char* reason) {
  auto line = [&](const std::string& text) { WriteLog(text.c_str()); };
  line(FormatTruncated(kSnapshotLineBytes, "[MemPool] ==== SNAPSHOT reason=%s ====",
                       (reason && *reason) ? reason : "snapshot"));
  const MemPoolGlobalStats gs = GlobalStats();
  // Bytes lost to rounding up: a live 100-byte block in class 128 adds 28.
  const uint64_t frag = gs.liveCapacity > gs.liveBytes ? gs.liveCapacity - gs.liveBytes : 0;
  const double denom = static_cast<double>(gs.idleBytes) + static_cast<double>(gs.liveCapacity);
  // The idle share of idle plus live capacity: 1 MB idle beside 3 MB live gives 25.0. An empty
  // pool gives 0 instead of dividing by zero.
  const double ratio = denom > 0 ? static_cast<double>(gs.idleBytes) / denom * 100.0 : 0.0;
  line(FormatTruncated(
      kSnapshotLineBytes,
      "[MemPool] GLOBAL used=%s free=%s peak=%s resident=%s live=%zu idle=%zu total_in=%s "
      "total_out=%s frag_int=%llu free_ratio=%.1f%%",
      FormatBytes(gs.liveBytes).c_str(), FormatBytes(gs.idleBytes).c_str(),
      FormatBytes(gs.peak).c_str(), FormatBytes(gs.resident).c_str(),
      static_cast<size_t>(gs.liveBlocks), static_cast<size_t>(gs.idleBlocks),
      FormatBytes(gs.bytesIn).c_str(), FormatBytes(gs.bytesOut).c_str(),
      static_cast<unsigned long long>(frag), ratio));
  for (size_t c = 0; c < kMemCategoryCount; ++c) {
    const MemPoolStats s = CategoryStats(static_cast<MemCategory>(c));
    if (s.liveBytes == 0 && s.idleBytes == 0 && s.allocs == 0 && s.bytesIn == 0) continue;
    line(FormatTruncated(
        kSnapshotLineBytes,
        "[MemPool]   %-12s used=%s free=%s peak=%s live=%zu idle=%zu in=%s out=%s allocs=%llu "
        "frees=%llu",
        kCategoryNames[c], FormatBytes(s.liveBytes).c_str(), FormatBytes(s.idleBytes).c_str(),
        FormatBytes(s.peakLive).c_str(), static_cast<size_t>(s.liveBlocks),
        static_cast<size_t>(s.idleBlocks), FormatBytes(s.bytesIn).c_str(),
        FormatBytes(s.bytesOut).c_str(), static_cast<unsigned long long>(s.allocs),
        static_cast<unsigned long long>(s.frees)));
  }
  // Copied under the mutex, then sorted and written without it.
  std::vector<std::pair<const char*, TagStats>> top;
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& [tag, t] : tags_)
      if (tag && *tag && t.bytesIn != 0) top.emplace_back(tag, t);
  }
  std::sort(top.begin(), top.end(),
            [](const auto& a, const auto& b) { return a.second.liveBytes > b.second.liveBytes; });
  if (top.empty()) return;
  line("[MemPool] TOP tags by live:");
  for (size_t i = 0; i < top.size() && i < kTopTags; ++i) {
    const TagStats& t = top[i].second;
    line(FormatTruncated(kSnapshotLineBytes,
                         "[MemPool]   tag=%-28s cat=%-12s live=%s in=%s out=%s allocs=%llu",
                         top[i].first, CategoryName(t.category), FormatBytes(t.liveBytes).c_str(),
                         FormatBytes(t.bytesIn).c_str(), FormatBytes(t.bytesOut).c_str(),
                         static_cast<unsigned long long>(t.allocs)));
  }
}

// Disabled file logging silences the test sink too, as it is checked first. The sink runs with
// logMutex_ held, so it must not log through this pool itself.
void MemPool::WriteLog(const char* text) {
  if (!text || !*text || IsFileLoggingDisabled()) return;
  std::lock_guard<std::mutex> g(logMutex_);
  if (logSink_) {
    logSink_(text);
    return;
  }
  if (!logTried_) {
    // Set before the attempt, so a file that cannot be opened is not tried again for each line.
    logTried_ = true;
    MigrateLegacyLogsOnce();
    const std::u16string path = zfs::JoinPath(GetLogsDir(), kMemPoolFileName);
    zfs::CreateDirectories(zfs::ParentPath(path));
    PruneLogs({path}, 1);
    logFile_.Open(path, zfs::OpenMode::CreateTruncate);
    logSize_.Start(0);
  }
  if (!logFile_.IsOpen()) return;
  const auto lineOf = [](std::string_view words) {
    std::string line = FormatLogTimestamp();
    line += ' ';
    AppendLineSafe(line, words);
    line += "\r\n";
    return line;
  };
  std::string line = lineOf(text);
  std::string stop;
  // The size includes the timestamp and CR LF, so the count follows the bytes handed to the file.
  if (!logSize_.Take(line.size(), &stop)) {
    if (stop.empty()) return;
    line = lineOf(stop);
    logSize_.Count(line.size());
  }
  logFile_.Write(line);
}

void MemPool::LogEvent(const MemPoolEvent& e) {
  if (!e.valid) return;
  const char* tag = e.tag[0] ? e.tag : "-";
  std::string text;
  if (e.dib) {
    // FREE carries a trailing blank to match the width of ALLOC, which keeps the columns aligned.
    text = FormatTruncated(kEventLineBytes,
                           "[MemPool] %s DIB cat=%-12s tag=%s size=%s (%dx%d) live=%s in=%s "
                           "out=%s id=%llu",
                           e.alloc ? "ALLOC" : "FREE ", CategoryName(e.category), tag,
                           FormatBytes(e.size).c_str(), e.width, e.height,
                           FormatBytes(e.live).c_str(), FormatBytes(e.in).c_str(),
                           FormatBytes(e.out).c_str(), static_cast<unsigned long long>(e.id));
  } else {
    text = FormatTruncated(kEventLineBytes,
                           "[MemPool] %s HEAP cat=%-12s tag=%s size=%s live=%s in=%s out=%s "
                           "id=%llu",
                           e.alloc ? "ALLOC" : "FREE ", CategoryName(e.category), tag,
                           FormatBytes(e.size).c_str(), FormatBytes(e.live).c_str(),
                           FormatBytes(e.in).c_str(), FormatBytes(e.out).c_str(),
                           static_cast<unsigned long long>(e.id));
  }
  WriteLog(text.c_str());
}

// Waits for a line that is being written, so the old sink is not called after this returns. An
// empty function sends lines to mempool.log again.
void MemPool::SetLogSinkForTesting(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> g(logMutex_);
  logSink_ = std::move(sink);
}

// Heap blocks and surfaces draw on the same count, one for each attempt that would have reached
// malloc.
void MemPool::FailAllocationsForTesting(int count) {
  std::lock_guard<std::mutex> g(mutex_);
  failAllocations_ = count;
}
