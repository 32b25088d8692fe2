#include "platform/sys/System.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys/CrashCapture.h"
#include "support/LogMatch.h"
#include "support/TempDir.h"

namespace {

TEST(SystemInfo, ParsesProcStatus) {
  const char* status =
      "Name:\tzelvo\nVmPeak:\t  9000 kB\nVmRSS:\t    2048 kB\nVmData:\t    1000 kB\n"
      "VmStk:\t     24 kB\nVmSwap:\t       8 kB\n";
  zsys::ProcessMemory m;
  ASSERT_TRUE(zsys::ParseProcStatus(status, &m));
  EXPECT_EQ(m.workingSet, 2048u * 1024);
  EXPECT_EQ(m.privateBytes, 1024u * 1024);
  EXPECT_EQ(m.pagefile, 8u * 1024);
  EXPECT_EQ(m.gdiObjects, 0u);
  EXPECT_FALSE(zsys::ParseProcStatus("nothing here\n", &m));
  ASSERT_TRUE(zsys::QueryProcessMemory(&m));
  EXPECT_GT(m.workingSet, 0u);
}

// A buffer's pages made ready ahead keep what was written in it, whatever the range's edges.
TEST(SystemInfo, PrefaultingKeepsTheBuffersBytes) {
  std::vector<uint8_t> buffer(3 * 4096 + 123);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> before = buffer;
  const struct {
    size_t from;
    size_t bytes;
  } ranges[] = {{0, buffer.size()}, {1, buffer.size() - 1}, {100, 10}, {0, 0}};
  for (const auto& r : ranges) zsys::PrefaultWritable(buffer.data() + r.from, r.bytes);
  zsys::PrefaultWritable(nullptr, 4096);
  EXPECT_EQ(buffer, before);
}

TEST(SystemInfo, UserLocaleName) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {{nullptr, nullptr, "zh_CN.UTF-8", "zh_CN"},
                        {"de_DE@euro", nullptr, "en_US.UTF-8", "de_DE"},
                        {nullptr, "ja_JP.UTF-8", "en_US", "ja_JP"},
                        {nullptr, nullptr, "C", ""},
                        {nullptr, nullptr, nullptr, ""}};
  for (const Case& c : cases) {
    ztest::ScopedEnv a("LC_ALL", c.lcAll), m("LC_MESSAGES", c.lcMessages), l("LANG", c.lang);
    EXPECT_EQ(zsys::UserLocaleName(), c.expected);
  }
}

// Whatever the system grants, the thread shows it while held and has its old schedule back after
// a release made from another thread.
TEST(SystemInfo, AudioPriorityIsVisibleWhileHeldAndUndoneByTheRelease) {
  struct Schedule {
    int policy = -1;
    int nice = 0;
    bool operator==(const Schedule&) const = default;
  };
  auto current = [] {
    return Schedule{sched_getscheduler(0),
                    getpriority(PRIO_PROCESS, static_cast<id_t>(zsys::CurrentThreadId()))};
  };
  zsys::ScopedAudioPriority priority;
  zsys::AudioPriorityGrant grant;
  Schedule before, held, after;
  std::latch acquired(1), released(1);
  std::thread audio([&] {
    before = current();
    grant = priority.Acquire();
    held = current();
    acquired.count_down();
    released.wait();
    after = current();
  });
  acquired.wait();
  priority.Release();
  released.count_down();
  audio.join();
  switch (grant.kind) {
    case zsys::AudioPriority::RealTime:
      EXPECT_EQ(held.policy, SCHED_FIFO);
      break;
    case zsys::AudioPriority::RaisedNice:
      EXPECT_EQ(held.nice, grant.level);
      EXPECT_LT(held.nice, before.nice);
      break;
    case zsys::AudioPriority::Normal:
      EXPECT_EQ(held, before);
      break;
  }
  EXPECT_EQ(after, before) << zsys::AudioPriorityText(grant);
  EXPECT_FALSE(priority.Held());
}

TEST(SystemInfo, ProcessFacts) {
  EXPECT_FALSE(zsys::ExecutablePath().empty());
  EXPECT_EQ(zsys::ExecutablePath().rfind(u"/test_platform"),
            zsys::ExecutablePath().size() - std::u16string(u"/test_platform").size());
  EXPECT_EQ(zsys::ExecutableFolder() + u"/test_platform", zsys::ExecutablePath());
  EXPECT_GT(zsys::ProcessId(), 0u);
  EXPECT_GT(zsys::CurrentThreadId(), 0u);
  const zsys::LocalTime t = zsys::NowLocal();
  EXPECT_GE(t.year, 2020u);
  EXPECT_LT(t.millisecond, 1000u);
  std::string seen;
  zsys::SetDebugOutputSink([&](std::string_view s) { seen += s; });
  zsys::DebugOutput("hello");
  zsys::SetDebugOutputSink(nullptr);
  EXPECT_EQ(seen, "hello");
}

// A thread that took and freed a great many small blocks leaves them at the top of its own heap
// while a top is kept: a release from another thread leaves it there, one on that thread hands
// it back.
TEST(SystemInfo, AThreadsKeptHeapTopGoesBackFromThatThread) {
  constexpr size_t kMb = 1024 * 1024;
  constexpr size_t kBlocks = 120000;
  constexpr size_t kBlockBytes = 256;  // about 31 MB in all, below the 64 MB kept
  // Every heap's bytes taken from the system, in MB.
  const auto heapMb = [] { return static_cast<double>(mallinfo2().arena) / kMb; };
  zsys::KeepFreedHeapTop(64 * static_cast<int32_t>(kMb));
  zsys::ReleaseFreeHeap();  // what earlier work left goes first
  std::mutex mutex;
  std::condition_variable changed;
  int step = 0;  // 1: the thread freed its blocks; 2: asked to release; 3: released
  const auto waitFor = [&](int wanted) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return step >= wanted; });
  };
  const auto moveTo = [&](int next) {
    std::lock_guard lock(mutex);
    step = next;
    changed.notify_all();
  };
  std::thread reader([&] {
    std::vector<void*> blocks(kBlocks);
    for (void*& b : blocks) {
      b = std::malloc(kBlockBytes);
      static_cast<volatile char*>(b)[0] = 1;
    }
    for (void* b : blocks) std::free(b);
    moveTo(1);
    waitFor(2);
    zsys::ReleaseThreadHeapTop();
    moveTo(3);
  });
  waitFor(1);
  const double kept = heapMb();
  zsys::ReleaseFreeHeap();
  EXPECT_GT(heapMb(), kept - 2);
  moveTo(2);
  waitFor(3);
  reader.join();
  EXPECT_LT(heapMb(), kept - 24);
  zsys::KeepFreedHeapTop(0);
}

TEST(CrashCapture, SignalSafeFormatting) {
  zsys::SafeText t;
  t.Dec(7, 3).Add(" ").Hex(0xC0000005u, 8, true).Add(" ").Ptr(reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(std::string(t.Data(), t.Size()), "007 C0000005 0x0000000000001234");
  zsys::SafeText stamp;
  zsys::PrepareSafeTimestamp();
  zsys::SafeTimestamp(stamp);
  const std::string s(stamp.Data(), stamp.Size());
  EXPECT_TRUE(ztest::FullMatch(s, R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})")) << s;
  // The signal-safe clock agrees with the ordinary local time to the minute (one retry covers a
  // minute boundary between the two readings).
  auto minuteOf = [](const zsys::LocalTime& t) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u", t.year, t.month, t.day, t.hour,
             t.minute);
    return std::string(buf);
  };
  bool agree = false;
  for (int attempt = 0; attempt < 2 && !agree; ++attempt) {
    zsys::SafeText now;
    zsys::SafeTimestamp(now);
    agree = std::string(now.Data(), 16) == minuteOf(zsys::NowLocal());
  }
  EXPECT_TRUE(agree);
  zsys::SafeText full;
  for (int i = 0; i < 1000; ++i) full.Add("x");
  EXPECT_EQ(full.Size(), zsys::SafeText::kCapacity);
  EXPECT_EQ(zsys::ExceptionCodeForSignal(11), 0xC0000005u);
}

}  // namespace
