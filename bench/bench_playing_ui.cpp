// The UI thread's cost while the windowed player plays one FLAC with its four windows open (main,
// playlist, equaliser, lyrics) on the X display of DISPLAY, through the paced ALSA test device.
// The program is started as a user starts it, with a data folder, home and runtime folder of its
// own; after kSettleSeconds its threads are read over kSampleSeconds.
//
// "uiCpuPct" is the UI (main) thread's share of one core, "uiWakesPerSec" its voluntary context
// switches a second (on a virtual machine each wake costs CPU of its own, so fewer wakes at the
// same frame rate are cheaper) and "processCpuPct" the whole program's share. The argument says
// whether a track plays (1) or the player stands idle without one (0). Wall time says nothing.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/PacedAlsaDevice.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTrackSeconds = 120;
constexpr int kSettleSeconds = 6;
constexpr int kSampleSeconds = 20;

fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path MakeFolder(const fs::path& under, const std::string& stem) {
  std::string name = (under / (stem + "-XXXXXX")).string();
  const char* made = mkdtemp(name.data());
  return made ? fs::path(made) : fs::path();
}

fs::path WorkFolder() {
  static const fs::path dir = MakeFolder(fs::temp_directory_path(), "zelvo-playing-ui");
  return dir;
}

// A stereo 44.1 kHz FLAC tone, made once.
std::string Track() {
  const fs::path path = WorkFolder() / "tone.flac";
  if (!fs::exists(path)) {
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=" +
        std::to_string(kTrackSeconds) + " -ac 2 -c:a flac \"" + path.string() + "\"";
    if (std::system(cmd.c_str()) != 0) return {};
  }
  return path.string();
}

// A thread's CPU time in ns (schedstat) and its voluntary context switches.
struct ThreadTimes {
  uint64_t cpuNs = 0;
  uint64_t wakes = 0;
};

ThreadTimes ReadThread(const fs::path& task) {
  ThreadTimes t;
  std::ifstream(task / "schedstat") >> t.cpuNs;
  std::ifstream status(task / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.wakes = std::stoull(line.substr(24));
  }
  return t;
}

uint64_t ProcessCpuNs(pid_t pid) {
  uint64_t sum = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    sum += ReadThread(task.path()).cpuNs;
  return sum;
}

// Starts the player with the four windows; its output goes nowhere.
pid_t StartPlayer(const ztest::PacedAlsaDevice& device, const fs::path& home,
                  const std::string& track) {
  (void)device;  // its .asoundrc lies in home
  const fs::path data = MakeFolder(WorkFolder(), "data");
  const fs::path runtime = MakeFolder(WorkFolder(), "run");
  const std::string zelvo = (BinFolder() / "zelvo").string();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("HOME", home.c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + (home / "no-server").string()).c_str(), 1);
  setenv("LOCALAPPDATA", data.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  if (track.empty()) {
    execl(zelvo.c_str(), "zelvo", "--show", "playlist,eq,lyrics", static_cast<char*>(nullptr));
  } else {
    execl(zelvo.c_str(), "zelvo", "--show", "playlist,eq,lyrics", track.c_str(),
          static_cast<char*>(nullptr));
  }
  _exit(127);
}

void BM_UiThreadWithFourWindows(benchmark::State& state) {
  const bool playing = state.range(0) != 0;
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  const fs::path home = WorkFolder() / "home";
  const ztest::PacedAlsaDevice device(home, BinFolder());
  const std::string track = playing ? Track() : std::string();
  if (!device.ModuleBuilt() || (playing && track.empty())) {
    state.SkipWithError("no paced device module or no ffmpeg");
    return;
  }
  for (auto _ : state) {
    const pid_t pid = StartPlayer(device, home, track);
    if (pid < 0) {
      state.SkipWithError("fork failed");
      return;
    }
    const fs::path ui = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    const ThreadTimes before = ReadThread(ui);
    const uint64_t processBefore = ProcessCpuNs(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kSampleSeconds));
    const ThreadTimes after = ReadThread(ui);
    const uint64_t processAfter = ProcessCpuNs(pid);
    const bool ran = after.cpuNs != 0 && processAfter != 0;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ran) {
      state.SkipWithError("the player did not keep running");
      return;
    }
    const double seconds = kSampleSeconds;
    state.counters["uiCpuPct"] = static_cast<double>(after.cpuNs - before.cpuNs) / 1e7 / seconds;
    state.counters["uiWakesPerSec"] = static_cast<double>(after.wakes - before.wakes) / seconds;
    state.counters["processCpuPct"] =
        static_cast<double>(processAfter - processBefore) / 1e7 / seconds;
  }
}

BENCHMARK(BM_UiThreadWithFourWindows)
    ->ArgName("playing")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
