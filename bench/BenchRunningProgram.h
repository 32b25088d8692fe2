#pragma once
// The zelvo program run beside a benchmark and watched from outside, as a user meets it: a private
// desktop (data, settings and runtime folders, a PulseAudio null sink), starting and ending the
// program, its main window found on the X display of DISPLAY, the window manager's close request,
// the window's answers to exposes timed through the X damage extension, and the first sound heard
// on the null sink's monitor.

#include <benchmark/benchmark.h>
// After the benchmark header: Xlib's macros would break it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

constexpr auto kAnswerWait = std::chrono::seconds(60);
constexpr auto kPoll = std::chrono::milliseconds(5);

inline double MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = kAnswerWait) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A connection to the X display of DISPLAY; null when none came within a few seconds (a busy server
// may refuse a connection now and then).
inline Display* OpenDisplay() {
  Display* display = nullptr;
  WaitFor([&] { return (display = XOpenDisplay(nullptr)) != nullptr; }, std::chrono::seconds(5));
  return display;
}

inline pid_t SpawnWith(const std::vector<std::string>& argv,
                       const std::vector<std::string>& extraEnv, int stdoutFd = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& add : extraEnv) {
    const std::string name = add.substr(0, add.find('=') + 1);
    std::erase_if(env, [&](const std::string& s) { return s.rfind(name, 0) == 0; });
    env.push_back(add);
  }
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code once the process ended within the limit, -1 otherwise.
inline int WaitExit(pid_t pid, std::chrono::milliseconds limit = kAnswerWait) {
  int status = 0;
  int code = -1;
  WaitFor(
      [&] {
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  return code;
}

inline void Kill(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

inline fs::path ProgramPath() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / "zelvo";
}

// A WAV file of a tone (16-bit stereo, 44.1 kHz).
inline void WriteTone(const fs::path& path, double seconds) {
  constexpr uint32_t kRate = 44100;
  constexpr uint16_t kChannels = 2;
  const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
  const uint32_t bytes = frames * kChannels * 2;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(kChannels);
  u32(kRate);
  u32(kRate * kChannels * 2);
  u16(kChannels * 2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  std::vector<int16_t> samples(static_cast<size_t>(frames) * kChannels);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * i / kRate));
    samples[2 * i] = samples[2 * i + 1] = v;
  }
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * 2));
}

// One private desktop: data, settings and runtime folders, and a PulseAudio null sink in them.
class Desktop {
 public:
  Desktop() {
    std::string t = (fs::temp_directory_path() / "zelvo-footprint-XXXXXX").string();
    if (mkdtemp(t.data())) root_ = t;
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    env_ = {"LOCALAPPDATA=" + (root_ / "data").string(),
            "XDG_DATA_HOME=" + (root_ / "xdg-data").string(),
            "XDG_CONFIG_HOME=" + (root_ / "xdg-config").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "run").string()};
    pulse_ = SpawnWith(
        {"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
         "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=zelvo_bench"},
        env_);
    WaitFor([&] { return fs::exists(root_ / "run" / "pulse" / "native"); });
    WriteTone(root_ / "tone.wav", 60);
  }
  ~Desktop() {
    Kill(pulse_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  bool Ready() const { return pulse_ > 0 && fs::exists(root_ / "run" / "pulse" / "native"); }
  const fs::path& Root() const { return root_; }
  const std::vector<std::string>& Env() const { return env_; }
  fs::path DataFolder() const { return root_ / "data" / "Zelvo Music Suite"; }
  // A first start: no settings, no session.
  void Forget() {
    std::error_code ec;
    fs::remove_all(root_ / "data", ec);
  }
  // The runtime log's text (the newest log of the data folder).
  std::string RuntimeLog() const {
    fs::path newest;
    std::error_code ec;
    for (auto it = fs::directory_iterator(DataFolder() / "logs", ec);
         !ec && it != fs::directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (name.rfind("runtime-", 0) == 0 && (newest.empty() || it->path() > newest))
        newest = it->path();
    }
    return newest.empty() ? std::string() : ReadFile(newest);
  }

 private:
  fs::path root_;
  std::vector<std::string> env_;
  pid_t pulse_ = -1;
};

inline Desktop& TheDesktop() {
  static Desktop desktop;
  return desktop;
}

inline bool Usable(benchmark::State& state) {
  if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    state.SkipWithError("needs DISPLAY and DBUS_SESSION_BUS_ADDRESS");
    return false;
  }
  if (!fs::exists(ProgramPath())) {
    state.SkipWithError("no zelvo beside the benchmark");
    return false;
  }
  if (!TheDesktop().Ready()) {
    state.SkipWithError("the PulseAudio null sink did not start");
    return false;
  }
  return true;
}

// The program's start-up marks, by step, once its first frame is on the screen.
inline std::vector<std::pair<std::string, double>> StartupMarks(const Desktop& desktop) {
  std::vector<std::pair<std::string, double>> marks;
  const std::string log = desktop.RuntimeLog();
  const size_t at = log.find("| startup ");
  if (at == std::string::npos) return marks;
  std::istringstream in(log.substr(at + 10, log.find('\n', at) - at - 10));
  std::string item;
  while (in >> item) {
    const size_t eq = item.find('=');
    if (eq != std::string::npos)
      marks.emplace_back(item.substr(0, eq), std::atof(item.c_str() + eq + 1));
  }
  return marks;
}

struct Started {
  pid_t pid = -1;
  double spawnMs = 0;
  double frameMs = 0;  // 0 when no frame came
};

// Starts the program and waits for its first presented frame.
inline Started StartProgram(Desktop& desktop, const std::vector<std::string>& args) {
  Started s;
  std::vector<std::string> argv{ProgramPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  s.spawnMs = MonotonicMs();
  s.pid = SpawnWith(argv, desktop.Env());
  if (s.pid <= 0) return s;
  std::vector<std::pair<std::string, double>> marks;
  WaitFor([&] {
    marks = StartupMarks(desktop);
    return !marks.empty() || waitpid(s.pid, nullptr, WNOHANG) == s.pid;
  });
  for (const auto& [step, ms] : marks) {
    if (step == "frame") s.frameMs = ms;
  }
  return s;
}

inline void EndProgram(Started& s) {
  kill(s.pid, SIGTERM);
  if (WaitExit(s.pid) < 0) Kill(s.pid);
  s.pid = -1;
}

// The main window of the process: its top-level window named "Zelvo Music Suite".
inline Window MainWindowOf(Display* display, pid_t pid) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (pidAtom == 0 ||
      !XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name &&
          std::strcmp(name, "Zelvo Music Suite") == 0)
        found = children[i];
      if (name) XFree(name);
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// What a window manager sends for the close button.
inline void RequestClose(Display* display, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
}

// The resident size and its peak of a process, in kB, from /proc.
inline uint64_t ProcessStatusKb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0)
      return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return 0;
}

// Times the window's answers from outside: an expose sent to it every few milliseconds, answered
// once the window's pixels change (the program puts its kept frame back on an expose, on its UI
// thread) and the window manager's ping sent after it came back (SDL answers it as it reads the
// connection, on that thread): a frame the program paints by itself is no answer. Keeps the
// longest wait and when it ended.
class ExposeProbe {
 public:
  explicit ExposeProbe(Window window) : window_(window) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ExposeProbe() { Stop(); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // The longest wait (ms) and when it ended (monotonic ms); the count of answers.
  double LongestMs() const { return longestMs_.load(); }
  double LongestEndMs() const { return longestEndMs_.load(); }
  int Answers() const { return answers_.load(); }
  bool Usable() const { return usable_.load(); }
  // Starts the longest wait again.
  void Restart() {
    longestMs_.store(0);
    longestEndMs_.store(0);
  }
  // Each answer that took longer than overMs: when it came (monotonic ms) and how long it took.
  std::vector<std::pair<double, double>> WaitsOver(double overMs) const {
    std::lock_guard<std::mutex> hold(waitsLock_);
    std::vector<std::pair<double, double>> over;
    for (const auto& wait : waits_) {
      if (wait.second > overMs) over.push_back(wait);
    }
    return over;
  }
  // The longest wait that ended within [fromMs, toMs] (monotonic ms), and when it ended.
  std::pair<double, double> LongestBetween(double fromMs, double toMs) const {
    std::lock_guard<std::mutex> hold(waitsLock_);
    std::pair<double, double> longest{0, 0};
    for (const auto& [end, wait] : waits_) {
      if (end >= fromMs && end <= toMs && wait > longest.first) longest = {wait, end};
    }
    return longest;
  }

 private:
  void Run() {
    Display* display = OpenDisplay();
    int eventBase = 0;
    int errorBase = 0;
    if (!display || !XDamageQueryExtension(display, &eventBase, &errorBase)) {
      if (display) XCloseDisplay(display);
      return;
    }
    const Damage damage = XDamageCreate(display, window_, XDamageReportNonEmpty);
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // The ping's answer goes to the root window.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    usable_.store(true);
    long pings = 0;
    while (!stop_.load()) {
      XDamageSubtract(display, damage, None, None);
      // Damage already reported before the expose is taken away first.
      XSync(display, False);
      while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
      }
      XEvent expose{};
      expose.xexpose.type = Expose;
      expose.xexpose.window = window_;
      expose.xexpose.width = 1;
      expose.xexpose.height = 1;
      XEvent pingEvent{};
      pingEvent.xclient.type = ClientMessage;
      pingEvent.xclient.window = window_;
      pingEvent.xclient.message_type = protocols;
      pingEvent.xclient.format = 32;
      pingEvent.xclient.data.l[0] = static_cast<long>(ping);
      pingEvent.xclient.data.l[1] = ++pings;
      pingEvent.xclient.data.l[2] = static_cast<long>(window_);
      const double sent = MonotonicMs();
      double resent = sent;
      const auto send = [&] {
        XSendEvent(display, window_, False, ExposureMask, &expose);
        XSendEvent(display, window_, False, NoEventMask, &pingEvent);
        XFlush(display);
      };
      send();
      bool damaged = false;
      bool pinged = false;
      while (!(damaged && pinged) && !stop_.load()) {
        // Both go again now and then: one the window lost while it was being set up (SDL answers
        // no ping before it knows the window) would hold the probe for good.
        if (MonotonicMs() - resent >= kResendMs) {
          resent = MonotonicMs();
          send();
        }
        while (XPending(display)) {
          XEvent e;
          XNextEvent(display, &e);
          damaged = damaged || e.type == eventBase + XDamageNotify;
          pinged = pinged ||
                   (e.type == ClientMessage && e.xclient.message_type == protocols &&
                    e.xclient.data.l[0] == static_cast<long>(ping) && e.xclient.data.l[1] == pings);
        }
        if (!(damaged && pinged)) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      const bool answered = damaged && pinged;
      if (!answered) break;
      const double end = MonotonicMs();
      if (end - sent > longestMs_.load()) {
        longestMs_.store(end - sent);
        longestEndMs_.store(end);
      }
      {
        std::lock_guard<std::mutex> hold(waitsLock_);
        waits_.emplace_back(end, end - sent);
      }
      answers_.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
  }

  static constexpr double kResendMs = 1000;

  Window window_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> usable_{false};
  std::atomic<double> longestMs_{0};
  std::atomic<double> longestEndMs_{0};
  std::atomic<int> answers_{0};
  mutable std::mutex waitsLock_;
  std::vector<std::pair<double, double>> waits_;  // each answer: when it came, how long it took
};

// Listens to the null sink's monitor (parec, 10 ms latency) and keeps when its first sample
// that is not silence came: the first sound, as a listener hears it.
class SoundWatch {
 public:
  explicit SoundWatch(const Desktop& desktop) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = SpawnWith({"/usr/bin/parec", "--raw", "--format=s16le", "--channels=1", "--rate=8000",
                      "--latency-msec=10", "--device=zelvo_bench.monitor"},
                     desktop.Env(), fds[1]);
    close(fds[1]);
    fd_ = fds[0];
    thread_ = std::thread([this] { Run(); });
  }
  ~SoundWatch() {
    Kill(pid_);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  // Monotonic ms of the first sound, -1 before it.
  double FirstSoundMs() const { return firstMs_.load(); }

 private:
  void Run() {
    int16_t samples[256];
    ssize_t n;
    while ((n = read(fd_, samples, sizeof samples)) > 0) {
      for (ssize_t i = 0; i < n / 2 && firstMs_.load() < 0; ++i) {
        if (std::abs(samples[i]) > 64) firstMs_.store(MonotonicMs());
      }
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<double> firstMs_{-1};
};

}  // namespace bench
