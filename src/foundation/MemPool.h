#pragma once
// The process-wide allocator for large, often recycled memory: heap blocks rounded to size classes
// and 32-bit pixel surfaces ("DIBs"), with a few released items kept idle for reuse, all accounted
// per MemCategory and per tag. Event and snapshot lines go to mempool.log.
//
// Surfaces here are plain top-down BGRA pixel memory; the bitmap handle is a process-unique number
// and the device context is a flag, since no GDI exists on this platform.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/LogText.h"
#include "foundation/MemCategory.h"
#include "platform/fs/File.h"

inline constexpr size_t kMemCategoryCount = 9;

struct MemPoolStats {
  uint64_t liveBytes = 0;
  uint64_t liveCapacity = 0;
  uint64_t idleBytes = 0;
  uint64_t peakLive = 0;
  uint64_t allocs = 0;
  uint64_t frees = 0;
  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;
  uint64_t liveBlocks = 0;
  uint64_t idleBlocks = 0;
};

struct MemPoolGlobalStats {
  uint64_t liveBytes = 0;
  uint64_t liveCapacity = 0;
  uint64_t idleBytes = 0;
  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;
  uint64_t liveBlocks = 0;
  uint64_t idleBlocks = 0;
  uint64_t peak = 0;
  uint64_t resident = 0;
};

// Placed directly in front of every heap payload.
struct alignas(16) MemPoolBlockHeader {
  uint32_t magic = 0;
  uint16_t category = 0;
  uint64_t capacity = 0;
  uint64_t size = 0;
  uint64_t id = 0;
  const char* tag = nullptr;
};

// One pooled pixel surface, handed out by pointer.
struct PooledDib {
  uint64_t bitmap = 0;  // process-unique handle
  bool hasDc = false;   // a drawing context was asked for
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool inUse = false;
  uint64_t idleSince = 0;
  uint16_t category = 0;
  uint64_t bytes = 0;
  uint64_t id = 0;
  const char* tag = nullptr;
};

struct MemPoolLiveBlock {
  uint16_t category = 0;
  const void* address = nullptr;
  uint64_t size = 0;
  uint64_t capacity = 0;
  uint64_t id = 0;
  const char* tag = nullptr;
};

// One prepared mempool.log line about a hand-out or release of at least 64 KiB.
struct MemPoolEvent {
  bool valid = false;
  bool alloc = false;
  bool dib = false;
  uint16_t category = 0;
  uint64_t size = 0;
  uint64_t live = 0;
  uint64_t in = 0;
  uint64_t out = 0;
  uint64_t id = 0;
  int32_t width = 0;
  int32_t height = 0;
  char tag[96];  // set by whoever fills the event
};

class MemPool {
 public:
  static constexpr uint32_t kMagic = 0x4D505A4C;
  static constexpr uint64_t kSmallestClass = 16;
  static constexpr uint64_t kLargestPowerClass = 4ULL * 1024 * 1024;
  static constexpr uint64_t kEventThreshold = 64 * 1024;
  static constexpr uint64_t kKeepHeapBelow = 128 * 1024;
  static constexpr uint64_t kKeepDibBelow = 256 * 1024;
  static constexpr uint64_t kTrimAfterMs = 600;
  static constexpr int kTrimMaxPerCall = 64;

  // The process-wide pool, never destroyed.
  static MemPool& Instance();
  // The process-wide pool's mutex.
  static std::mutex& Mutex();

  // Tests may build pools of their own.
  MemPool() = default;
  ~MemPool();
  MemPool(const MemPool&) = delete;
  MemPool& operator=(const MemPool&) = delete;

  static uint64_t SizeClass(uint64_t bytes);
  static const char* CategoryName(int32_t category);
  static const char* CategoryName(MemCategory category) {
    return CategoryName(static_cast<int32_t>(category));
  }
  // "%lluB", "%.2fKB" or "%.3fMB".
  static std::string FormatBytes(uint64_t bytes);

  void* Alloc(uint64_t bytes, MemCategory category, const char* tag);
  void Free(void* payload);
  void* Realloc(void* old, uint64_t bytes, MemCategory category, const char* tag);

  PooledDib* AcquireDib(int32_t width, int32_t height, MemCategory category, bool withDc,
                        bool clear, const char* tag);
  void ReleaseDib(PooledDib* dib);
  bool ReleaseDibByBitmap(uint64_t bitmap);

  void TrimIdle();
  void ReleaseIdle();

  MemPoolStats CategoryStats(MemCategory category);
  MemPoolGlobalStats GlobalStats();
  size_t ListLive(std::vector<MemPoolLiveBlock>& list);

  void LogSnapshot(const char* reason);
  void WriteLog(const char* text);
  void LogEvent(const MemPoolEvent& event);

  // Tests: receive the log lines (text without timestamp) instead of mempool.log; make the next n
  // heap allocations fail.
  void SetLogSinkForTesting(std::function<void(const std::string&)> sink);
  void FailAllocationsForTesting(int count);

 private:
  struct Block {
    MemPoolBlockHeader* header = nullptr;
    bool inUse = false;
    uint64_t idleSince = 0;
    uint64_t capacity = 0;
    uint16_t category = 0;
  };
  struct TagStats {
    uint16_t category = 0;
    uint64_t liveBytes = 0;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    uint64_t allocs = 0;
    uint64_t frees = 0;
  };

  static uint16_t CategoryIndex(int32_t category);
  static void* PayloadOf(MemPoolBlockHeader* h) { return h + 1; }
  uint64_t NowTick() const;
  void NoteAllocLocked(uint16_t cat, uint64_t size, uint64_t capacity, const char* tag);
  void NoteFreeLocked(uint16_t cat, uint64_t size, uint64_t capacity, const char* tag);
  void ReleaseTagLocked(const char* tag, uint16_t cat, uint64_t size);
  void FreeBlockForGoodLocked(void* payload);
  void DestroyDibLocked(PooledDib* dib);
  MemPoolEvent MakeEventLocked(bool alloc, bool dib, uint16_t cat, uint64_t size, uint64_t id,
                               const char* tag, int32_t w, int32_t h) const;
  void ReleaseDibLocked(PooledDib* dib, MemPoolEvent* event);
  PooledDib* CreateDibLocked(int32_t width, int32_t height, bool withDc);

  std::mutex mutex_;  // guards every field below except the log state
  MemPoolStats stats_[kMemCategoryCount];
  std::unordered_map<const char*, TagStats> tags_;
  std::unordered_map<void*, Block> blocks_;  // payload -> block (live and idle)
  // capacity -> idle blocks, newest last. Lists stay in the map when emptied, so the hot
  // alloc/free cycle of one class allocates nothing.
  std::unordered_map<uint64_t, std::vector<Block*>> idleHeap_;
  std::unordered_map<PooledDib*, std::unique_ptr<PooledDib>> dibs_;
  std::unordered_map<uint64_t, std::vector<PooledDib*>> idleDibs_;  // (w << 32 | h) -> newest last
  uint64_t resident_ = 0;
  uint64_t nextId_ = 1;
  uint64_t nextBitmap_ = 1;
  uint64_t totalLive_ = 0;
  uint64_t globalPeak_ = 0;
  int failAllocations_ = 0;

  std::mutex logMutex_;  // guards the log state below
  bool logTried_ = false;
  zfs::File logFile_;
  LogSizeBound logSize_;  // the file against the limit of every log
  std::function<void(const std::string&)> logSink_;
};
