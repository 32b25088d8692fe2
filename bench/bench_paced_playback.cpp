// Plays FLAC through the paced ALSA test device (tests/support/alsa), which plays at the pace of
// the clock in any rate and format and counts its under-runs: the console player, started as a
// user starts it, plays 16-bit 44.1 kHz and 24-bit 96 and 192 kHz tracks through the shared and
// the exclusive path. The counter "underruns" is the device's count over the iterations (each one
// play); run it on a busy machine (a build, busy loops) to see whether playback rides out late
// wakes. Wall time is the plays' own length and says nothing.
//
// "longestGapMs" is the longest gap the device heard. "stalls" counts the times a thread of this
// benchmark, one on each CPU it may run on, asleep at the player's audio priority in 5 ms steps,
// woke 20 ms late or later ("longestStallMs" the worst): that CPU (a virtual one whose host takes
// it away) froze past what the writer rides out, which wakes when a period of its 40 ms buffer is
// free and so has the other 20 ms queued. "machineUnderruns" counts the gaps that began while a
// CPU stood still so (the machine's, not the player's); "playerUnderruns" the others.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/PacedAlsaDevice.h"

namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 4.0;

fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path WorkFolder() {
  static const fs::path dir = [] {
    std::string name = (fs::temp_directory_path() / "zelvo-paced-XXXXXX").string();
    const char* made = mkdtemp(name.data());
    return made ? fs::path(made) : fs::path();
  }();
  return dir;
}

// A stereo FLAC tone of the rate and bits, made once.
std::string Track(int rate, int bits) {
  const fs::path path =
      WorkFolder() / ("tone-" + std::to_string(rate) + "-" + std::to_string(bits) + ".flac");
  if (!fs::exists(path)) {
    const std::string format = bits == 16 ? "s16" : "s32 -bits_per_raw_sample 24";
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                            "sine=frequency=997:sample_rate=" +
                            std::to_string(rate) + ":duration=" + std::to_string(kSeconds) +
                            " -ac 2 -c:a flac -sample_fmt " + format + " \"" + path.string() +
                            "\"";
    if (std::system(cmd.c_str()) != 0) return {};
  }
  return path.string();
}

// Sleeps in short steps at the writer's real-time priority (when allowed) on each CPU this
// process may run on, one thread pinned to each, while it lives, and counts the wakes that came
// later than a device buffer lasts. A CPU is held up on its own (the host takes one virtual CPU
// away, or a thread stays in the kernel, which is not preempted here): a single probe missed the
// stalls of the other CPUs, where the writer may have been.
class StallProbe {
 public:
  static constexpr auto kStep = std::chrono::milliseconds(5);
  static constexpr auto kStall = std::chrono::milliseconds(20);

  // A time a CPU stood still: from a probe's sleep to its late wake, in steady_clock nanoseconds.
  struct Window {
    int64_t fromNs;
    int64_t toNs;
  };

  StallProbe() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) CPU_SET(0, &allowed);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) threads_.emplace_back([this, cpu] { Watch(cpu); });
    }
  }
  ~StallProbe() {
    quit_.store(true);
    for (std::thread& t : threads_) t.join();
  }
  int stalls() const { return stalls_.load(); }
  int64_t longestMs() const { return longestMs_.load(); }
  // Whether a CPU stood still at the moment (steady_clock nanoseconds), within a probe's step.
  bool StillAt(int64_t ns) const {
    const int64_t step = std::chrono::nanoseconds(kStep).count();
    std::lock_guard<std::mutex> g(lock_);
    return std::any_of(windows_.begin(), windows_.end(),
                       [&](const Window& w) { return w.fromNs <= ns + step && w.toNs >= ns; });
  }

 private:
  void Watch(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    sched_param fifo{};
    fifo.sched_priority = 10;  // the writer's
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
    while (!quit_.load()) {
      const auto before = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(kStep);
      const auto late = std::chrono::steady_clock::now() - before - kStep;
      if (late >= kStall) {
        ++stalls_;
        {
          std::lock_guard<std::mutex> g(lock_);
          windows_.push_back({NsOf(before), NsOf(std::chrono::steady_clock::now())});
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(late).count();
        int64_t seen = longestMs_.load();
        while (ms > seen && !longestMs_.compare_exchange_weak(seen, ms)) {
        }
      }
    }
  }

  static int64_t NsOf(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  }

  mutable std::mutex lock_;
  std::vector<Window> windows_;  // guarded by lock_
  std::atomic<bool> quit_{false};
  std::atomic<int> stalls_{0};
  std::atomic<int64_t> longestMs_{0};
  std::vector<std::thread> threads_;  // last: started after the counters they use
};

// Arguments: rate, bits, exclusive (0/1).
void BM_PacedPlayback(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int bits = static_cast<int>(state.range(1));
  const bool exclusive = state.range(2) != 0;
  const ztest::PacedAlsaDevice device(WorkFolder() / "home", BinFolder());
  const std::string track = Track(rate, bits);
  if (!device.ModuleBuilt() || track.empty()) {
    state.SkipWithError("no paced device module or no ffmpeg");
    return;
  }
  const std::string cmd = device.CommandPrefix() + "\"" + (BinFolder() / "zelvo").string() +
                          "\" --console " + (exclusive ? "--exclusive " : "") + "\"" + track +
                          "\" > /dev/null 2>&1";
  device.Clear();
  int failed = 0;
  int stalls = 0;
  int64_t longestStallMs = 0;
  int machineUnderruns = 0;
  const ztest::PacedAlsaDevice::Report report = [&] {
    const StallProbe probe;
    for (auto _ : state) failed += std::system(cmd.c_str()) != 0;
    stalls = probe.stalls();
    longestStallMs = probe.longestMs();
    const ztest::PacedAlsaDevice::Report r = device.Read();
    for (const auto& gap : r.gaps) machineUnderruns += probe.StillAt(gap.fromNs);
    return r;
  }();
  state.counters["underruns"] = static_cast<double>(report.underruns);
  state.counters["machineUnderruns"] = machineUnderruns;
  state.counters["playerUnderruns"] = static_cast<double>(report.underruns) - machineUnderruns;
  state.counters["failed"] = failed;
  state.counters["seconds"] = static_cast<double>(report.frames) / rate;
  state.counters["longestGapMs"] = static_cast<double>(report.longestGapUs) / 1000;
  state.counters["stalls"] = stalls;
  state.counters["longestStallMs"] = static_cast<double>(longestStallMs);
}

BENCHMARK(BM_PacedPlayback)
    ->ArgNames({"rate", "bits", "exclusive"})
    ->Args({44100, 16, 0})
    ->Args({44100, 16, 1})
    ->Args({96000, 24, 0})
    ->Args({96000, 24, 1})
    ->Args({192000, 24, 0})
    ->Args({192000, 24, 1})
    ->Iterations(10)
    ->Unit(benchmark::kSecond);

}  // namespace
