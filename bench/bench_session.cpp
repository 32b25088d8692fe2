// Session save and load with a play queue of 10,000 entries (target: under 20 ms each), and the
// save of a 659,000-entry queue: the whole write, and the UI thread's part of it, which is the
// capture of the record (the queue's list packed in one buffer) and the hand-off to the session
// writer (target: far under 100 ms; the writer's thread serialises the record with the list read
// from its packing, and writes it).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "foundation/CompactPaths.h"
#include "foundation/SessionPackedList.h"
#include "foundation/SessionWriter.h"
#include "lib/text/Utf.h"
#include "media/SessionStore.h"

namespace {

constexpr int kQueueEntries = 10'000;
constexpr int kHugeQueueEntries = 659'000;
constexpr int kMillionEntries = 1'000'000;

SessionState LargeSession(int entries = kQueueEntries) {
  SessionState s;
  s.items.reserve(entries);
  for (int i = 0; i < entries; ++i) {
    s.items.push_back(u"/home/user/Music/Artist " + Utf8ToWide(std::to_string(i / 12)) +
                      u"/Album/" + Utf8ToWide(std::to_string(i)) + u" - 曲目名称.flac");
  }
  s.index = entries / 2;
  s.position = 123.456;
  s.skinId = "default";
  s.hasWindow = true;
  s.windowRight = 800;
  s.windowBottom = 600;
  return s;
}

std::u16string BenchPath() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelvo-bench-session-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return Utf8ToWide((dir / "session.json").string());
}

void BM_SessionSave(benchmark::State& state) {
  const SessionState s = LargeSession(static_cast<int>(state.range(0)));
  SessionStore store(BenchPath());
  for (auto _ : state) {
    if (!store.Save(s)) state.SkipWithError(store.LastError().c_str());
  }
}
BENCHMARK(BM_SessionSave)
    ->Arg(kQueueEntries)
    ->Arg(kHugeQueueEntries)
    ->Arg(kMillionEntries)
    ->Unit(benchmark::kMillisecond);

// The session writer's part of a save, as the program makes it: the record written with the
// queue's list read from its packed snapshot.
void BM_SessionSaveFromPackedList(benchmark::State& state) {
  SessionState record = LargeSession(static_cast<int>(state.range(0)));
  SessionPackedList items;
  items.Assign(record.items);
  record.items.clear();
  SessionStore store(BenchPath());
  for (auto _ : state) {
    if (!store.Save(record, &items)) state.SkipWithError(store.LastError().c_str());
  }
}
BENCHMARK(BM_SessionSaveFromPackedList)
    ->Arg(kHugeQueueEntries)
    ->Arg(kMillionEntries)
    ->Unit(benchmark::kMillisecond);

// The UI thread's part of a save: the record's copy of the queue and the hand-off. The write
// itself is waited for outside the timing.
void BM_SessionSaveUiThread(benchmark::State& state) {
  const SessionState queue = LargeSession(static_cast<int>(state.range(0)));
  // The play queue holds its list compactly; the snapshot is packed from that list.
  const CompactPaths queueItems(queue.items);
  const std::u16string path = BenchPath();
  SessionWriter writer;
  bool failed = false;
  for (auto _ : state) {
    SessionState record;
    record.index = queue.index;
    record.skinId = queue.skinId;
    auto items = std::make_shared<SessionPackedList>();
    items->Assign(queueItems);
    writer.Submit(
        [path, items = std::move(items), r = std::move(record)](std::string& error) mutable {
          SessionStore out(path);
          if (out.Save(r, items.get())) return true;
          error = out.LastError();
          return false;
        });
    state.PauseTiming();
    writer.WaitIdle();
    failed = failed || writer.TakeFailure(nullptr);
    state.ResumeTiming();
  }
  if (failed) state.SkipWithError("session not written");
}
BENCHMARK(BM_SessionSaveUiThread)
    ->Arg(kQueueEntries)
    ->Arg(kHugeQueueEntries)
    ->Arg(kMillionEntries)
    ->Unit(benchmark::kMillisecond);

void BM_SessionLoad(benchmark::State& state) {
  SessionStore store(BenchPath());
  if (!store.Save(LargeSession())) state.SkipWithError(store.LastError().c_str());
  SessionState loaded;
  for (auto _ : state) {
    if (!store.Load(loaded)) state.SkipWithError(store.LastError().c_str());
    benchmark::DoNotOptimize(loaded.items.data());
  }
  state.counters["items"] = static_cast<double>(loaded.items.size());
}
BENCHMARK(BM_SessionLoad)->Unit(benchmark::kMillisecond);

}  // namespace
