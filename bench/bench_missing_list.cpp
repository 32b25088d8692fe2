// A list of 1,000,000 entries of which many are missing, opened at a first start or handed to the
// running window by a second start, watched from outside on the X display of DISPLAY under the
// session bus DBUS_SESSION_BUS_ADDRESS with a private PulseAudio null sink:
// - the longest the main window took to answer an expose (target: under 100 ms), over the whole
//   run and over the walk past the missing entries alone;
// - the walk's time from its first skipped entry to the entry that plays (its log lines), the
//   first sound after the walk reached that entry (target: under 2 s);
// - a stop at a given moment of the run, by SIGTERM or by the window manager's close request, to
//   the process's end (target: under 1 s);
// - the process's resident memory against the same program idle: its peak from the list given to
//   the walk's end, what it held as the walk began (the list read), and what it keeps once the
//   walk ended (target: the walk gives back what it took: no more than as it began).
// The program is the zelvo executable built beside this benchmark.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchRunningProgram.h"

namespace {

using namespace bench;

constexpr int kEntries = 1'000'000;
constexpr auto kWalkLimit = std::chrono::seconds(300);
// Answers slower than this are listed one by one.
constexpr double kLongAnswerMs = 100;

enum ListKind : int64_t {
  kAllMissing = 0,   // every entry but the last missing; the last, a track
  kEveryOther = 1,   // even entries missing, odd entries tracks
  kHalfMissing = 2,  // the first half missing, then tracks
  kOneTrack = 3,     // the reference: a list of one track, nothing missing
  kNoneLeft = 4,     // every entry missing: nothing plays
};

// The list's file in a folder that exists: short relative names (the file stays under the 8 MB a
// list may have). Missing entries have distinct names; tracks are hard links to the tone under
// 1,296 names.
fs::path MissingList(Desktop& desktop, ListKind kind) {
  const fs::path dir = desktop.Root() / ("missing-" + std::to_string(kind));
  const fs::path list = dir / "list.m3u8";
  if (fs::exists(list)) return list;
  fs::create_directories(dir);
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kBase = sizeof(kChars) - 1;
  const auto name = [](int n, int digits, const char* ending) {
    std::string s;
    for (int d = 0; d < digits; ++d, n /= kBase) s += kChars[n % kBase];
    return s + ending;
  };
  std::error_code ec;
  constexpr int kTrackNames = kBase * kBase;
  for (int i = 0; i < kTrackNames; ++i)
    fs::create_hard_link(desktop.Root() / "tone.wav", dir / name(i, 2, ".wav"), ec);
  std::string text;
  text.reserve(static_cast<size_t>(kEntries) * 8);
  const int entries = kind == kOneTrack ? 1 : kEntries;
  for (int i = 0; i < entries; ++i) {
    const bool missing = kind == kNoneLeft     ? true
                         : kind == kAllMissing ? i + 1 < entries
                         : kind == kEveryOther ? i % 2 == 0
                                               : i < entries / 2;
    text += missing ? name(i, 4, ".wv") : name(i % kTrackNames, 2, ".wav");
    text += '\n';
  }
  std::ofstream(list, std::ios::binary) << text;
  return list;
}

// Monotonic ms of a runtime log line's local time stamp ("YYYY-MM-DD HH:MM:SS.mmm | ..."), taken
// at the line's start; -1 when it has none.
double LogLineMs(const std::string& log, size_t lineStart) {
  std::tm t{};
  int ms = 0;
  if (std::sscanf(log.c_str() + lineStart, "%d-%d-%d %d:%d:%d.%d", &t.tm_year, &t.tm_mon,
                  &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &ms) != 7)
    return -1;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  const double realNowMs =
      static_cast<double>(real.tv_sec) * 1e3 + static_cast<double>(real.tv_nsec) / 1e6;
  const double lineRealMs = static_cast<double>(std::mktime(&t)) * 1e3 + ms;
  return MonotonicMs() - (realNowMs - lineRealMs);
}

// The time of the first (or last) log line holding the text; -1 when none does.
double LogTime(const std::string& log, const char* text, bool last) {
  const size_t at = last ? log.rfind(text) : log.find(text);
  if (at == std::string::npos) return -1;
  const size_t lineStart = log.rfind('\n', at);
  return LogLineMs(log, lineStart == std::string::npos ? 0 : lineStart + 1);
}

constexpr char kSkipLine[] = "TryPlayCurrentOrSkip: skip unplayable";
// A walk logs its first skipped entries only, and this count of them all where it ends.
constexpr char kPassedOverLine[] = "TryPlayCurrentOrSkip: passed over";
constexpr char kOpenFailedLine[] = "OpenCurrent failed";
constexpr char kShutdownLine[] = "SkinApp::Shutdown begin";
constexpr char kPlayingLine[] = "TryPlayCurrentOrSkip: playing after skip";

// Starts the run: the list given at a first start (handOff false) or handed by a second start to
// the running window, idle 2 s after its first frame (beforeGiven, when given, is called then with
// the running program's id). The main window, once mapped, is in *window; the moment the list was
// given (monotonic ms) is returned.
double StartRun(Desktop& desktop, Display* display, const fs::path& list, bool handOff, Started* s,
                Window* window, const std::function<void(pid_t)>& beforeGiven = {}) {
  desktop.Forget();
  double given = 0;
  if (handOff) {
    *s = StartProgram(desktop, {});
    WaitFor([&] { return (*window = MainWindowOf(display, s->pid)) != 0; });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (beforeGiven) beforeGiven(s->pid);
    given = MonotonicMs();
    const pid_t second = SpawnWith({ProgramPath().string(), list.string()}, desktop.Env());
    std::thread([second] { WaitExit(second, std::chrono::seconds(120)); }).detach();
  } else {
    given = MonotonicMs();
    s->spawnMs = given;
    s->pid = SpawnWith({ProgramPath().string(), list.string()}, desktop.Env());
    WaitFor([&] {
      return (*window = MainWindowOf(display, s->pid)) != 0 ||
             waitpid(s->pid, nullptr, WNOHANG) == s->pid;
    });
  }
  return given;
}

// Args: the list (ListKind), handed over (1) or opened at a first start (0). Manual time: from
// the list given to the first sound. Counters (ms): the longest answer from the window mapped
// (the hand-off: from the list given) to 3 s after the first sound, and the same over the walk
// alone (its first skipped entry to the first sound); the walk's time; the first sound after the
// walk reached the entry that plays (its last skipped entry's line, or the walk's count of them
// written once it started that entry), and after the playing line.
void BM_HugeMissingListWalk(benchmark::State& state) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  const auto kind = static_cast<ListKind>(state.range(0));
  const bool handOff = state.range(1) == 1;
  const fs::path list = MissingList(desktop, kind);
  Display* display = OpenDisplay();
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  for (auto _ : state) {
    Started s;
    Window window = 0;
    SoundWatch sound(desktop);
    const double given = StartRun(desktop, display, list, handOff, &s, &window);
    if (window == 0) {
      EndProgram(s);
      state.SkipWithError("no main window");
      break;
    }
    ExposeProbe probe(window);
    WaitFor([&] { return probe.Usable(); });
    const double watched = MonotonicMs();
    WaitFor([&] { return sound.FirstSoundMs() >= 0; }, kWalkLimit);
    const double soundMs = sound.FirstSoundMs();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    probe.Stop();
    const std::string log = desktop.RuntimeLog();
    EndProgram(s);
    if (soundMs < 0 || !probe.Usable()) {
      state.SkipWithError("no sound, or no answers to watch");
      break;
    }
    const double firstSkip = LogTime(log, kSkipLine, false);
    const double lastSkip =
        std::max(LogTime(log, kSkipLine, true), LogTime(log, kPassedOverLine, true));
    const double playing = LogTime(log, kPlayingLine, true);
    state.SetIterationTime((soundMs - given) / 1e3);
    const auto [longest, longestEnd] = probe.LongestBetween(watched, soundMs + 3000);
    state.counters["window_from_given_ms"] = watched - given;
    state.counters["longest_answer_ms"] = longest;
    state.counters["longest_at_ms"] = longestEnd - given;
    if (firstSkip >= 0) {
      const auto [walkLongest, walkLongestEnd] = probe.LongestBetween(firstSkip, soundMs);
      state.counters["walk_longest_answer_ms"] = walkLongest;
      state.counters["walk_longest_at_ms"] = walkLongestEnd - given;
      state.counters["walk_start_ms"] = firstSkip - given;
      state.counters["walk_ms"] = (playing >= 0 ? playing : lastSkip) - firstSkip;
      state.counters["sound_after_last_skip_ms"] = soundMs - lastSkip;
    }
    if (playing >= 0) state.counters["sound_after_playing_line_ms"] = soundMs - playing;
    state.counters["answers"] = probe.Answers();
    // Where the long answers fell, against the walk.
    for (const auto& [end, wait] : probe.WaitsOver(kLongAnswerMs))
      std::printf("  answer of %.1f ms ending %.0f ms after the list was given\n", wait,
                  end - given);
    std::fflush(stdout);
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_HugeMissingListWalk)
    ->ArgsProduct({{kAllMissing, kEveryOther, kHalfMissing, kOneTrack}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Args: the list of missing entries opened at a first start (0) or handed over (1); the stop, by
// SIGTERM (0) or the close request (1); its moment, in ms from the list given. Manual time: the
// stop to the process's end (a process still there after 10 s is killed and counts as 10 s).
// Counters: the exit status; the walk's first skipped entry, from the list given (-1: none yet).
void BM_StopDuringHugeMissingList(benchmark::State& state) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  const bool handOff = state.range(0) == 1;
  const bool close = state.range(1) == 1;
  const double moment = static_cast<double>(state.range(2));
  const fs::path list = MissingList(desktop, kAllMissing);
  Display* display = OpenDisplay();
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  for (auto _ : state) {
    Started s;
    Window window = 0;
    const double given = StartRun(desktop, display, list, handOff, &s, &window);
    WaitFor([&] { return MonotonicMs() - given >= moment; }, kWalkLimit);
    const double stopped = MonotonicMs();
    if (close && window != 0) {
      RequestClose(display, window);
    } else {
      kill(s.pid, SIGTERM);
    }
    const int code = WaitExit(s.pid, std::chrono::seconds(10));
    const double ended = MonotonicMs();
    if (code < 0) Kill(s.pid);
    const std::string log = desktop.RuntimeLog();
    const double firstSkip = LogTime(log, kSkipLine, false);
    const double shutdownBegin = LogTime(log, kShutdownLine, true);
    state.SetIterationTime((ended - stopped) / 1e3);
    state.counters["shutdown_begin_after_stop_ms"] =
        shutdownBegin < 0 ? -1 : shutdownBegin - stopped;
    state.counters["exit_status"] = code;
    state.counters["stop_at_ms"] = stopped - given;
    state.counters["walk_start_ms"] = firstSkip < 0 ? -1 : firstSkip - given;
    state.counters["closed_by_window"] = close && window != 0 ? 1 : 0;
    // The log's lines from the stop on (the walk's own left out), against the stop.
    size_t from = log.size();
    while (from > 0) {
      const size_t lineStart = from > 1 ? log.rfind('\n', from - 2) : std::string::npos;
      const size_t start = lineStart == std::string::npos ? 0 : lineStart + 1;
      const double at = LogLineMs(log, start);
      if (at >= 0 && at < stopped) break;
      from = start;
    }
    for (size_t at = from; at < log.size();) {
      const size_t lineEnd = std::min(log.find('\n', at), log.size());
      const std::string line = log.substr(at, lineEnd - at);
      if (line.find(kSkipLine) == std::string::npos &&
          line.find(kOpenFailedLine) == std::string::npos)
        std::printf("  %+.0f ms %s\n", LogLineMs(log, at) - stopped, line.c_str());
      at = lineEnd + 1;
    }
    std::fflush(stdout);
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_StopDuringHugeMissingList)
    ->ArgsProduct({{0, 1}, {0, 1}, {500, 2000, 5000, 15000, 30000, 45000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The peak resident size of a process (VmHWM) starts again from what it holds now; false when
// refused.
bool ResetPeakResident(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

constexpr double kKbPerMb = 1024;
// What the program keeps is read this long after the first sound: the heap's free pages are given
// back off the UI thread once the walk's session record is written (the record of a list of a
// million entries takes a few seconds on a busy machine).
constexpr auto kKeptAfter = std::chrono::seconds(20);

constexpr char kNoPlayableLine[] = "TryPlayCurrentOrSkip: no playable track";

// Args: the list (ListKind), handed over (1) or opened at a first start (0). Manual time: from
// the list given to the walk's end (the first sound; for a list where nothing plays, its last log
// line). Counters (MB, and against idle): the program idle, 2 s after its first frame with no
// list (the running window the list is handed to, or a start of its own before a first start);
// its peak resident size from the list given to kKeptAfter after the walk's end (a first start:
// over its whole run); its resident size at the walk's first skipped entry (the list read), 3 s
// after the walk's end, and kKeptAfter after it (what it keeps, also against the walk's start).
// The list of one track is the reference: what playing a track adds to idle.
void BM_HugeMissingListMemory(benchmark::State& state) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  const auto kind = static_cast<ListKind>(state.range(0));
  const bool handOff = state.range(1) == 1;
  const fs::path list = MissingList(desktop, kind);
  Display* display = OpenDisplay();
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  const auto idleOf = [](pid_t pid) { return static_cast<double>(ProcessStatusKb(pid, "VmRSS:")); };
  for (auto _ : state) {
    double idleKb = 0;
    if (!handOff) {
      desktop.Forget();
      Started idle = StartProgram(desktop, {});
      Window idleWindow = 0;
      WaitFor([&] { return (idleWindow = MainWindowOf(display, idle.pid)) != 0; });
      std::this_thread::sleep_for(std::chrono::seconds(2));
      idleKb = idleOf(idle.pid);
      EndProgram(idle);
    }
    Started s;
    Window window = 0;
    SoundWatch sound(desktop);
    bool peakReset = !handOff;
    const double given = StartRun(desktop, display, list, handOff, &s, &window, [&](pid_t pid) {
      idleKb = idleOf(pid);
      peakReset = ResetPeakResident(pid);
    });
    // The walk's end: the first sound, or where nothing plays the walk's last line.
    double endMs = -1;
    double walkStartKb = 0;
    const double limitMs = MonotonicMs() + static_cast<double>(kWalkLimit.count()) * 1e3;
    while (endMs < 0 && MonotonicMs() < limitMs) {
      if (walkStartKb == 0 && kind != kOneTrack &&
          desktop.RuntimeLog().find(kSkipLine) != std::string::npos)
        walkStartKb = static_cast<double>(ProcessStatusKb(s.pid, "VmRSS:"));
      if (kind != kNoneLeft) {
        endMs = sound.FirstSoundMs();
      } else if (desktop.RuntimeLog().find(kNoPlayableLine) != std::string::npos) {
        endMs = MonotonicMs();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (endMs < 0 || idleKb <= 0 || !peakReset) {
      EndProgram(s);
      state.SkipWithError(endMs < 0 ? "the walk did not end" : "no idle figure or no peak reset");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double at3sKb = static_cast<double>(ProcessStatusKb(s.pid, "VmRSS:"));
    const double keptAt = endMs + static_cast<double>(kKeptAfter.count()) * 1e3;
    WaitFor([&] { return MonotonicMs() >= keptAt; }, kKeptAfter);
    const double keptKb = static_cast<double>(ProcessStatusKb(s.pid, "VmRSS:"));
    const double peakKb = static_cast<double>(ProcessStatusKb(s.pid, "VmHWM:"));
    EndProgram(s);
    state.SetIterationTime((endMs - given) / 1e3);
    state.counters["idle_mb"] = idleKb / kKbPerMb;
    state.counters["peak_mb"] = peakKb / kKbPerMb;
    state.counters["at_3s_mb"] = at3sKb / kKbPerMb;
    state.counters["kept_mb"] = keptKb / kKbPerMb;
    state.counters["peak_x_idle"] = peakKb / idleKb;
    state.counters["kept_x_idle"] = keptKb / idleKb;
    if (walkStartKb > 0) {
      state.counters["walk_start_mb"] = walkStartKb / kKbPerMb;
      state.counters["kept_x_walk_start"] = keptKb / walkStartKb;
    }
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_HugeMissingListMemory)
    ->ArgsProduct({{kAllMissing, kNoneLeft, kHalfMissing, kOneTrack}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
