/*
 * Checks the memory pool from outside: size classes, accounting by category, which freed blocks
 * stay idle for reuse, reallocation, pixel surfaces, trimming by age and the exact text it logs.
 * The fixture gives each of its cases a fresh pool on a virtual clock, so counters start at zero
 * and idle ages grow only when a case advances the time. Logged lines are collected in a vector,
 * where cases compare or count them. The buffer case works on the shared process-wide pool
 * instead, and the last case writes a real log file under a temporary directory.
 */
#include "foundation/MemPool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/AppDataDir.h"
#include "foundation/PoolBuf.h"
#include "platform/sys/Clock.h"
#include "support/LogMatch.h"
#include "support/TempDir.h"

namespace {

constexpr uint64_t kKiB = 1024;

class MemPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_.SetLogSinkForTesting([this](const std::string& line) { lines_.push_back(line); });
  }

  // The clock comes first and the pool after the scope that installs it, so the pool is built and
  // destroyed while virtual time is in force.
  zsys::VirtualClock clock_;
  zsys::ScopedClock useClock_{clock_};
  MemPool pool_;
  std::vector<std::string> lines_;
};

TEST(MemPoolSizeClass, Table) {
  struct Case {
    uint64_t bytes;
    uint64_t capacity;
  };
  // Requests round up to a power of two from 16 bytes to 4 MiB: 17 takes 32 and 65537 takes
  // 131072. Past 4 MiB the capacity is the request itself, as 4194305 shows.
  const Case cases[] = {{0, 16},           {1, 16},        {16, 16},        {17, 32},
                        {1000, 1024},      {65536, 65536}, {65537, 131072}, {4194304, 4194304},
                        {4194305, 4194305}};
  for (const Case& c : cases) EXPECT_EQ(MemPool::SizeClass(c.bytes), c.capacity) << c.bytes;
  EXPECT_STREQ(MemPool::CategoryName(MemCategory::AudioBuf), "AudioBuf");
  EXPECT_STREQ(MemPool::CategoryName(9), "Unknown");
  EXPECT_EQ(MemPool::FormatBytes(1023), "1023B");
  EXPECT_EQ(MemPool::FormatBytes(1536), "1.50KB");
  // 3 * 1048576 / 2 is 1572864 bytes, one and a half MiB; megabytes print three decimals where
  // kilobytes print two.
  EXPECT_EQ(MemPool::FormatBytes(3 * 1048576 / 2), "1.500MB");
}

TEST_F(MemPoolTest, AccountsAllocationsAndReleases) {
  static const char kTag[] = "Player.pcm";
  void* p = pool_.Alloc(100, MemCategory::AudioBuf, kTag);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  memset(p, 0xAB, 100);
  MemPoolStats s = pool_.CategoryStats(MemCategory::AudioBuf);
  EXPECT_EQ(s.liveBytes, 100u);
  // Live bytes count what was asked for, 100, while capacity counts the size class that holds it,
  // 128.
  EXPECT_EQ(s.liveCapacity, 128u);
  EXPECT_EQ(s.liveBlocks, 1u);
  EXPECT_EQ(s.allocs, 1u);
  EXPECT_EQ(s.bytesIn, 100u);
  std::vector<MemPoolLiveBlock> live;
  ASSERT_EQ(pool_.ListLive(live), 1u);
  EXPECT_EQ(live[0].address, p);
  EXPECT_EQ(live[0].tag, kTag);
  pool_.Free(p);
  s = pool_.CategoryStats(MemCategory::AudioBuf);
  EXPECT_EQ(s.liveBytes, 0u);
  // An idle block is counted by its capacity, 128, since the request it once served is over; the
  // bytes out still go up by the requested 100.
  EXPECT_EQ(s.idleBytes, 128u);
  EXPECT_EQ(s.idleBlocks, 1u);
  EXPECT_EQ(s.frees, 1u);
  EXPECT_EQ(s.bytesOut, 100u);
  // The peak holds the highest live total and does not fall with the release.
  EXPECT_EQ(s.peakLive, 100u);
  EXPECT_EQ(pool_.ListLive(live), 0u);
  // Out-of-range categories count as General.
  void* q = pool_.Alloc(8, static_cast<MemCategory>(42), nullptr);
  EXPECT_EQ(pool_.CategoryStats(MemCategory::General).liveBlocks, 1u);
  pool_.Free(q);
}

TEST_F(MemPoolTest, KeepsOneIdleBlockPerSmallClassAndNoneFromLarge) {
  void* a = pool_.Alloc(64, MemCategory::General, nullptr);
  void* b = pool_.Alloc(64, MemCategory::General, nullptr);
  const uint64_t residentTwo = pool_.GlobalStats().resident;
  // The first release is kept idle. The second finds its class already has an idle block, so that
  // memory is given back.
  pool_.Free(a);
  pool_.Free(b);
  MemPoolGlobalStats g = pool_.GlobalStats();
  EXPECT_EQ(g.idleBlocks, 1u);
  // Resident memory includes the header of each block, so giving one back lowers it by 64 plus the
  // header size.
  EXPECT_EQ(g.resident, residentTwo - 64 - sizeof(MemPoolBlockHeader));
  // The idle block is reused.
  EXPECT_EQ(pool_.Alloc(50, MemCategory::General, nullptr), a);

  // 200 KiB falls in the 256 KiB class, which is too large to be kept: its release leaves nothing
  // idle.
  void* big = pool_.Alloc(200 * kKiB, MemCategory::CoverCache, nullptr);
  pool_.Free(big);
  EXPECT_EQ(pool_.CategoryStats(MemCategory::CoverCache).idleBlocks, 0u);
  EXPECT_EQ(pool_.CategoryStats(MemCategory::CoverCache).idleBytes, 0u);
}

TEST_F(MemPoolTest, ReuseTakesTheOnlyIdleBlockOfAClassWhateverItsCategory) {
  // The keep rule leaves at most one idle block per class, so a request takes it whatever its
  // category.
  void* meta = pool_.Alloc(1000, MemCategory::TrackMeta, nullptr);
  void* audio = pool_.Alloc(1000, MemCategory::AudioBuf, nullptr);
  pool_.Free(meta);   // kept idle
  pool_.Free(audio);  // freed for good: the class already has an idle block
  void* again = pool_.Alloc(1000, MemCategory::AudioBuf, nullptr);
  EXPECT_EQ(again, meta);  // only one candidate; any category is taken
  // Reuse moves the block to the category of the new request, so the old category no longer counts
  // it as idle.
  EXPECT_EQ(pool_.CategoryStats(MemCategory::TrackMeta).idleBlocks, 0u);
  pool_.Free(again);
}

TEST_F(MemPoolTest, DoubleAndForeignFreesAreHarmless) {
  void* p = pool_.Alloc(32, MemCategory::Lyrics, "L");
  pool_.Free(p);
  // Taken after the one valid release, so every call below must leave these counters as they are.
  const MemPoolStats before = pool_.CategoryStats(MemCategory::Lyrics);
  pool_.Free(p);  // second release
  char onStack[64] = {};
  pool_.Free(onStack + 40);  // never handed out; nothing in front of it may be read
  void* heap = malloc(16);
  pool_.Free(heap);
  // The pool did not take the pointer over, so the test still owns it and frees it itself.
  free(heap);
  MemPool other;
  void* foreign = other.Alloc(32, MemCategory::Lyrics, nullptr);
  pool_.Free(foreign);  // another pool's block
  // Reallocating a pointer the pool does not know gives null; it is not treated as a new
  // allocation.
  EXPECT_EQ(pool_.Realloc(onStack + 40, 100, MemCategory::Lyrics, nullptr), nullptr);
  const MemPoolStats after = pool_.CategoryStats(MemCategory::Lyrics);
  EXPECT_EQ(after.frees, before.frees);
  EXPECT_EQ(after.idleBlocks, before.idleBlocks);
  // The block is still live in the pool that handed it out, and only that pool can release it.
  EXPECT_EQ(other.CategoryStats(MemCategory::Lyrics).liveBlocks, 1u);
  other.Free(foreign);
}

TEST_F(MemPoolTest, ReallocInPlaceOrMoved) {
  auto* p = static_cast<uint8_t*>(pool_.Alloc(100 * kKiB, MemCategory::ParseTemp, "P"));
  memset(p, 7, 100 * kKiB);
  lines_.clear();
  // 100 KiB already sits in a 128 KiB block, so growing to 120 KiB changes only the recorded size
  // and logs no event, although both sizes are above the logging threshold.
  EXPECT_EQ(pool_.Realloc(p, 120 * kKiB, MemCategory::ParseTemp, nullptr),
            p);  // same 128 KiB class
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(pool_.CategoryStats(MemCategory::ParseTemp).liveBytes, 120 * kKiB);
  // The size is unchanged here; the new category alone forces a move to another block.
  auto* moved =
      static_cast<uint8_t*>(pool_.Realloc(p, 120 * kKiB, MemCategory::SkinAsset, nullptr));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, p);
  EXPECT_EQ(moved[0], 7);
  // The last byte of the first 100 KiB, the part that was filled, proves the whole content was
  // copied.
  EXPECT_EQ(moved[100 * kKiB - 1], 7);
  EXPECT_EQ(pool_.CategoryStats(MemCategory::ParseTemp).liveBytes, 0u);
  // A new size of zero releases the block and returns null.
  EXPECT_EQ(pool_.Realloc(moved, 0, MemCategory::SkinAsset, nullptr), nullptr);
  EXPECT_EQ(pool_.CategoryStats(MemCategory::SkinAsset).liveBlocks, 0u);
}

TEST_F(MemPoolTest, EventLinesFrom64KiB) {
  static const char kTag[] = "Big";
  void* small = pool_.Alloc(65535, MemCategory::General, kTag);
  EXPECT_TRUE(lines_.empty());
  void* big = pool_.Alloc(65536, MemCategory::General, kTag);
  ASSERT_EQ(lines_.size(), 1u);
  // The total covers both blocks: 65535 + 65536 is 131071 bytes, which rounds to 128.00KB. The id
  // is 2 because the small block took a number too, though it logged nothing.
  EXPECT_EQ(lines_[0],
            "[MemPool] ALLOC HEAP cat=General      tag=Big size=64.00KB live=128.00KB "
            "in=128.00KB out=0B id=2");
  pool_.Free(big);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[1].rfind("[MemPool] FREE  HEAP cat=General      tag=Big size=64.00KB", 0), 0u);
  pool_.Free(small);
  EXPECT_EQ(lines_.size(), 2u);
}

TEST_F(MemPoolTest, DibKeepRulesAndEvents) {
  // 255 x 256 pixels of 4 bytes make 255 KiB, just under the 256 KiB at which a released surface
  // is no longer kept.
  PooledDib* keep = pool_.AcquireDib(255, 256, MemCategory::DisplayDib, true, true, "Surface");
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep->bytes, 255u * 256 * 4);
  EXPECT_EQ(keep->pixels[0], 0);
  EXPECT_TRUE(keep->hasDc);
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back().rfind(
                "[MemPool] ALLOC DIB cat=DisplayDib   tag=Surface size=255.00KB (255x256)", 0),
            0u);
  pool_.ReleaseDib(keep);
  EXPECT_EQ(pool_.CategoryStats(MemCategory::DisplayDib).idleBlocks, 1u);
  PooledDib* again = pool_.AcquireDib(255, 256, MemCategory::DisplayDib, false, false, nullptr);
  EXPECT_EQ(again, keep);
  EXPECT_TRUE(again->hasDc);  // a reused surface keeps its context
  EXPECT_TRUE(pool_.ReleaseDibByBitmap(again->bitmap));
  EXPECT_TRUE(pool_.ReleaseDibByBitmap(again->bitmap));  // found, already idle

  PooledDib* big = pool_.AcquireDib(256, 256, MemCategory::DisplayDib, false, false, nullptr);
  // Copied before the release, because a surface this large is freed for good and its record must
  // not be read afterwards.
  const uint64_t bitmap = big->bitmap;
  pool_.ReleaseDib(big);
  EXPECT_EQ(pool_.CategoryStats(MemCategory::DisplayDib).idleBlocks, 1u);  // only the 255x256
  EXPECT_FALSE(pool_.ReleaseDibByBitmap(bitmap));
  EXPECT_EQ(pool_.AcquireDib(0, 10, MemCategory::DisplayDib, false, false, nullptr), nullptr);
}

TEST_F(MemPoolTest, TrimIdleFreesOldItemsAtMost64PerCall) {
  std::vector<PooledDib*> dibs;
  // The widths all differ, so no surface shares a size with another and all 100 stay idle after
  // release.
  for (int w = 1; w <= 100; ++w)
    dibs.push_back(pool_.AcquireDib(w, 1, MemCategory::UiNode, false, false, nullptr));
  for (PooledDib* d : dibs) pool_.ReleaseDib(d);
  EXPECT_EQ(pool_.GlobalStats().idleBlocks, 100u);
  clock_.AdvanceMs(1);
  void* fresh = pool_.Alloc(40, MemCategory::General, nullptr);
  pool_.Free(fresh);  // released 599 ms before the trims below
  clock_.AdvanceMs(599);
  pool_.TrimIdle();
  // At 600 ms the surfaces are old enough and the heap block, at 599 ms, is not. The first call
  // stops at 64 and leaves 37 of 101; the second takes the other 36 surfaces.
  EXPECT_EQ(pool_.GlobalStats().idleBlocks, 101u - 64);
  pool_.TrimIdle();
  EXPECT_EQ(pool_.GlobalStats().idleBlocks, 1u);  // the young heap block stays
  // This brings the heap block to 600 ms, the age at which it may go.
  clock_.AdvanceMs(1);
  pool_.TrimIdle();
  EXPECT_EQ(pool_.GlobalStats().idleBlocks, 0u);
  EXPECT_EQ(pool_.GlobalStats().resident, 0u);
}

TEST_F(MemPoolTest, ReleaseIdleAndSnapshot) {
  static const char kA[] = "TagA";
  void* a = pool_.Alloc(1000, MemCategory::Lyrics, kA);
  void* b = pool_.Alloc(2000, MemCategory::Lyrics, nullptr);
  pool_.Free(b);
  lines_.clear();
  // A null reason is logged as the word snapshot.
  pool_.LogSnapshot(nullptr);
  ASSERT_GE(lines_.size(), 5u);
  EXPECT_EQ(lines_[0], "[MemPool] ==== SNAPSHOT reason=snapshot ====");
  // Blocks of 1000 and 2000 bytes take 1024 and 2048. The peak is 3000 bytes, 2.93KB; frag_int is
  // 1024 - 1000 = 24; free_ratio is 2048 of 3072, or 66.7%.
  EXPECT_EQ(lines_[1],
            "[MemPool] GLOBAL used=1000B free=2.00KB peak=2.93KB resident=" +
                MemPool::FormatBytes(1024 + 2048 + 2 * sizeof(MemPoolBlockHeader)) +
                " live=1 idle=1 total_in=2.93KB total_out=1.95KB frag_int=24 free_ratio=66.7%");
  EXPECT_EQ(lines_[2],
            "[MemPool]   Lyrics       used=1000B free=2.00KB peak=2.93KB live=1 idle=1 in=2.93KB "
            "out=1.95KB allocs=2 frees=1");
  EXPECT_EQ(lines_[3], "[MemPool] TOP tags by live:");
  EXPECT_EQ(lines_[4],
            "[MemPool]   tag=TagA                         cat=Lyrics       live=1000B in=1000B "
            "out=0B allocs=1");
  // The clock has not moved since the release, so this drops idle blocks whatever their age.
  pool_.ReleaseIdle();
  EXPECT_EQ(pool_.GlobalStats().idleBlocks, 0u);
  pool_.Free(a);
}

TEST(PoolBuf, ReserveKeepsOrGrowsAndFailsCleanly) {
  PoolBuf buf(MemCategory::AudioBuf, "Test.buf");
  ASSERT_TRUE(buf.Reserve(100));
  memset(buf.data, 3, 100);
  uint8_t* const data = buf.data;
  // Reserving zero empties the buffer but keeps its memory for the next use.
  ASSERT_TRUE(buf.Reserve(0));
  EXPECT_EQ(buf.data, data);
  EXPECT_EQ(buf.size, 0u);
  ASSERT_TRUE(buf.Reserve(120));  // same size class: grows in place
  EXPECT_EQ(buf.data, data);
  // The capacity is the size asked for, not the 128 bytes of the class behind it.
  EXPECT_EQ(buf.capacity, 120u);

  // One MiB cannot fit the present block, so the call needs a new one and fails. Data, size and
  // capacity must then stay as they were.
  MemPool::Instance().FailAllocationsForTesting(1);
  EXPECT_FALSE(buf.Reserve(1 << 20));
  EXPECT_EQ(buf.data, data);
  EXPECT_EQ(buf.size, 120u);
  EXPECT_EQ(buf.capacity, 120u);
  // The pool is shared by the whole process, so the simulated failure must be switched off again.
  MemPool::Instance().FailAllocationsForTesting(0);

  ASSERT_TRUE(buf.Reserve(1 << 20));
  EXPECT_EQ(buf.data[99], 3);
  PoolBuf moved = std::move(buf);
  EXPECT_EQ(buf.data, nullptr);
  // Releasing drops the memory but leaves the tag and category in place.
  moved.Release();
  EXPECT_EQ(moved.data, nullptr);
  EXPECT_EQ(moved.tag, std::string_view("Test.buf"));
  EXPECT_EQ(moved.category, MemCategory::AudioBuf);
}

TEST(MemPoolLog, FirstLineOfARunRecreatesTheFile) {
  ztest::TempDir base;
  ztest::ScopedEnv env("LOCALAPPDATA", base.Str().c_str());
  // Reset after the variable is set, so that the log goes under the temporary directory.
  ResetAppDataStateForTesting();
  const auto logPath = base / "Zelvo Music Suite" / "logs" / "mempool.log";
  ztest::WriteFile(logPath, "previous run\r\n");
  MemPool pool;
  pool.WriteLog("[MemPool] one");
  pool.WriteLog("");
  pool.WriteLog("[MemPool] two\nthree");
  // The whole file is matched: the earlier text is gone, the empty line wrote nothing, and the
  // line break inside the last text became a space.
  EXPECT_TRUE(
      ztest::FullMatch(ztest::ReadFile(logPath),
                       R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[MemPool\] one\r\n)"
                       R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[MemPool\] two three\r\n)"));
}

}  // namespace
