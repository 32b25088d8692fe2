// The program's footprint, each figure against a plain SDL window that presents one frame through
// the same GL road (surfaceless EGL, an FBO read back, XShmPutImage), both started fresh in the
// same run on the X display of DISPLAY with a private session folder, under the session bus
// DBUS_SESSION_BUS_ADDRESS and a private PulseAudio null sink:
// - start to the first presented frame, no files (target: at most 3x the plain window's), and the
//   program's own start-up steps from its runtime log; and start to the main window mapped with
//   one file given, watched from outside, first start and with the data folder kept, and without
//   files in a primed home and in a kept data folder with a library, with the page faults by the
//   map; and the first start of a never-used home (no data folder, no GL shader cache): start to the main
//   window mapped and to its first painted picture, watched from outside (target: at most 2x a
//   GTK player's first window);
// - resting memory after the first frame by mapping (target: at most 1.5x the plain window's; at
//   most 45 MB besides the GL driver's files, at most 110 MB in all), the thread count, and what
//   2,000 handed-over tracks add (target: at most 10 MB), split into what playing one track adds
//   and what the queue adds beside it; beside the plain window, the same window drawing one
//   textured quad through one shader shows what the GL driver takes for any shaded drawing;
// - close to exit while playing against close to exit when stopped (target: at most 1.5x, and
//   session.json written by then), and a stop by SIGTERM or a close during a never-used home's
//   first start, while its first frames compile their shaders;
// - a list of 1,000,000 entries handed to the running window by a second start: the peak and the
//   settled resident size against the idle window's, the longest the window took to answer an
//   expose (watched from outside) and the time to the first sound;
// - the same list imported in the window (the library's playlists view, scripted through
//   --panes with the window on the display): the longest the window took to answer an expose.
// The program is the zelvo executable built beside this benchmark.
#include <benchmark/benchmark.h>
// After the benchmark header: Xlib's macros would break it.
#include <SDL2/SDL.h>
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "BenchRunningProgram.h"
#include "foundation/CompactPaths.h"
#include "lib/gl/Gl.h"
#include "platform/gpu/GlContext.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

constexpr char kChildVariable[] = "ZELVO_FOOTPRINT_PLAIN_WINDOW";
constexpr int kPlainWidth = 1100;
constexpr int kPlainHeight = 380;
// How long each process rests after its first frame before its memory is read.
constexpr auto kRest = std::chrono::seconds(5);
constexpr int kQueuedTracks = 2000;
constexpr double kKb = 1024.0;

// ---------------------------------------------------------------- the plain window (child)

// What one shader program costs on the GL driver: a textured quad drawn by the smallest vertex and
// fragment pair, so the driver compiles (and a software driver translates to machine code) once.
void DrawOneTexturedQuad() {
  static const char* kVertex =
      "#version 450 core\n"
      "out vec2 uv;\n"
      "void main() {\n"
      "  uv = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
      "  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);\n"
      "}\n";
  static const char* kFragment =
      "#version 450 core\n"
      "in vec2 uv;\n"
      "layout(binding = 0) uniform sampler2D image;\n"
      "out vec4 color;\n"
      "void main() { color = texture(image, uv); }\n";
  auto compile = [](GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  };
  const GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, kVertex));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, kFragment));
  glLinkProgram(program);
  const uint32_t texels[4] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xffffffffu};
  GLuint texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, 2, 2);
  glTextureSubImage2D(texture, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glBindTextureUnit(0, texture);
  GLuint vertexArray = 0;
  glCreateVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glUseProgram(program);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Presents one frame, says when on standard output, then waits for events until killed.
int RunPlainWindow(bool shaded) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window surface is XShm, as ours
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window =
      SDL_CreateWindow("plain", 100, 100, kPlainWidth, kPlainHeight, SDL_WINDOW_SHOWN);
  std::string error;
  std::unique_ptr<zgpu::GlContext> context = zgpu::GlContext::Create(&error);
  if (!window || !context) return 1;
  GLuint color = 0;
  GLuint target = 0;
  glCreateRenderbuffers(1, &color);
  glNamedRenderbufferStorage(color, GL_RGBA8, kPlainWidth, kPlainHeight);
  glCreateFramebuffers(1, &target);
  glNamedFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  glBindFramebuffer(GL_FRAMEBUFFER, target);
  glViewport(0, 0, kPlainWidth, kPlainHeight);
  glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (shaded) DrawOneTexturedQuad();
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return 1;
  SDL_LockSurface(surface);
  std::vector<uint8_t> pixels(static_cast<size_t>(kPlainWidth) * kPlainHeight * 4);
  glReadPixels(0, 0, kPlainWidth, kPlainHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  for (int y = 0; y < std::min(surface->h, kPlainHeight); ++y) {
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                pixels.data() + static_cast<size_t>(kPlainHeight - 1 - y) * kPlainWidth * 4,
                static_cast<size_t>(std::min(surface->w, kPlainWidth)) * 4);
  }
  SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window);
  std::printf("frame %.3f\n", MonotonicMs());
  std::fflush(stdout);
  SDL_Event e;
  for (;;) SDL_WaitEvent(&e);
}

// The benchmark executable doubles as the plain window: the variable makes it one before main.
const bool kIsPlainWindow = [] {
  if (std::getenv(kChildVariable))
    std::_Exit(RunPlainWindow(std::strcmp(std::getenv(kChildVariable), "shaded") == 0));
  return false;
}();

// ---------------------------------------------------------------- processes

// ---------------------------------------------------------------- memory by mapping

struct Footprint {
  std::map<std::string, double> kbByGroup;
  double totalKb = 0;
  double glDriverKb = 0;  // libLLVM and the dri driver: the software renderer's own code
  int libraries = 0;
  int threads = 0;
};

// The group of one mapping, by its name.
std::string GroupOf(const std::string& name, const std::string& program) {
  struct Rule {
    const char* part;
    const char* group;
  };
  static const Rule kRules[] = {
      {"libLLVM", "GL driver files"},
      {"/dri/", "GL driver files"},
      {"libz3", "GL driver files"},
      {"libEGL", "GL dispatch"},
      {"libGL", "GL dispatch"},
      {"libOpenGL", "GL dispatch"},
      {"libgbm", "GL dispatch"},
      {"libglapi", "GL dispatch"},
      {"/fonts/", "fonts"},
      {"libicu", "ICU"},
      {"shaderc", "shader compiler"},
      {"glslang", "shader compiler"},
      {"spirv", "shader compiler"},
      {"SPIRV", "shader compiler"},
      {"libav", "FFmpeg"},
      {"libsw", "FFmpeg"},
      {"libSDL2", "SDL and X"},
      {"libX", "SDL and X"},
      {"libxcb", "SDL and X"},
      {"/SYSV", "shared memory"},
      {"memfd:", "shared memory"},
      {"mesa_shader_cache", "GL shader cache"},
  };
  if (name.empty() || name == "[anon]" || name.rfind("[anon:", 0) == 0) return "anonymous";
  if (name == "[heap]") return "heap";
  if (name == "[stack]") return "anonymous";
  if (name == program) return "program";
  for (const Rule& r : kRules) {
    if (name.find(r.part) != std::string::npos) return r.group;
  }
  if (name.find(".so") != std::string::npos) return "other libraries";
  return "other files";
}

Footprint ReadFootprint(pid_t pid, const std::string& program) {
  Footprint f;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  std::string group;
  std::vector<std::string> libraries;
  while (std::getline(smaps, line)) {
    const size_t dash = line.find('-');
    const bool header = dash != std::string::npos && dash < 17 &&
                        line.find_first_not_of("0123456789abcdef") == dash;
    if (header) {
      std::istringstream in(line);
      std::string range, perms, offset, dev, inode, name;
      in >> range >> perms >> offset >> dev >> inode;
      std::getline(in, name);
      name.erase(0, name.find_first_not_of(' '));
      group = GroupOf(name, program);
      if (name.find(".so") != std::string::npos &&
          std::find(libraries.begin(), libraries.end(), name) == libraries.end()) {
        libraries.push_back(name);
      }
    } else if (line.rfind("Rss:", 0) == 0) {
      const double kb = std::atof(line.c_str() + 4);
      f.kbByGroup[group] += kb;
      f.totalKb += kb;
      if (group == "GL driver files") f.glDriverKb += kb;
    }
  }
  f.libraries = static_cast<int>(libraries.size());
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != fs::directory_iterator(); ++it)
    ++f.threads;
  return f;
}

void PrintFootprint(const char* title, const Footprint& f) {
  std::printf(
      "\n%s: %.1f MB resident, %.1f MB besides the GL driver's files, %d libraries, "
      "%d threads\n",
      title, f.totalKb / kKb, (f.totalKb - f.glDriverKb) / kKb, f.libraries, f.threads);
  std::vector<std::pair<std::string, double>> rows(f.kbByGroup.begin(), f.kbByGroup.end());
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second > b.second; });
  for (const auto& [group, kb] : rows) std::printf("  %-18s %8.1f MB\n", group.c_str(), kb / kKb);
  std::fflush(stdout);
}

void SetCounters(benchmark::State& state, const Footprint& f) {
  state.counters["rss_mb"] = f.totalKb / kKb;
  state.counters["besides_gl_mb"] = (f.totalKb - f.glDriverKb) / kKb;
  state.counters["threads"] = f.threads;
  state.counters["libraries"] = f.libraries;
}

// ---------------------------------------------------------------- the program

// shaded: the plain window also draws one textured quad through one small shader program.
Started StartPlainWindow(int* pipeOut, bool shaded = false) {
  Started s;
  int fds[2];
  if (pipe(fds) != 0) return s;
  std::error_code ec;
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  s.spawnMs = MonotonicMs();
  s.pid = SpawnWith({self}, {std::string(kChildVariable) + (shaded ? "=shaded" : "=1")}, fds[1]);
  close(fds[1]);
  std::string text;
  char buffer[128];
  ssize_t n;
  while (text.find('\n') == std::string::npos && (n = read(fds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  *pipeOut = fds[0];
  if (text.rfind("frame ", 0) == 0) s.frameMs = std::atof(text.c_str() + 6);
  return s;
}

// ---------------------------------------------------------------- start to first frame

void BM_StartToFirstFrame(benchmark::State& state) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  for (auto _ : state) {
    desktop.Forget();
    Started s = StartProgram(desktop, {});
    if (s.frameMs <= 0) {
      EndProgram(s);
      state.SkipWithError("no first frame");
      return;
    }
    state.SetIterationTime((s.frameMs - s.spawnMs) / 1e3);
    // The steps, each from the one before (the first from the spawn: loading before main).
    double previous = s.spawnMs;
    for (const auto& [step, ms] : StartupMarks(desktop)) {
      state.counters[step + "_ms"] = ms - previous;
      previous = ms;
    }
    EndProgram(s);
  }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartToFirstFramePlainSdlWindow(benchmark::State& state) {
  if (!Usable(state)) return;
  for (auto _ : state) {
    int out = -1;
    Started s = StartPlainWindow(&out);
    if (s.frameMs <= 0) {
      Kill(s.pid);
      state.SkipWithError("the plain window showed no frame");
      return;
    }
    state.SetIterationTime((s.frameMs - s.spawnMs) / 1e3);
    Kill(s.pid);
    close(out);
  }
}
// ---------------------------------------------------------------- start to the first map

// Whether a window shows a picture: at least this many colours among its pixels on a coarse grid
// (a bare or black window shows one).
constexpr size_t kPictureColours = 16;
constexpr int kPictureGrid = 7;

bool ShowsPicture(Display* display, Window window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  std::vector<unsigned long> colours;
  for (int y = 0; y < a.height && colours.size() < kPictureColours; y += kPictureGrid) {
    for (int x = 0; x < a.width && colours.size() < kPictureColours; x += kPictureGrid) {
      const unsigned long pixel = XGetPixel(image, x, y);
      if (std::find(colours.begin(), colours.end(), pixel) == colours.end())
        colours.push_back(pixel);
    }
  }
  XDestroyImage(image);
  return colours.size() >= kPictureColours;
}

struct FirstWindow {
  double mapMs = -1;    // from the spawn to the first top-level window mapped
  double paintMs = -1;  // to its first picture on the screen
  long faultsAtMap = -1;  // the process's page faults by the map (a virtual machine's paging
                          // makes each a large part of the start)
};

// The page faults a process took so far that needed no read (its minflt), -1 when unknown.
long MinorFaults(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // After the name: state, ppid, pgrp, session, tty, tpgid, flags, then minflt.
  for (int i = 0; i < 7 && fields >> field; ++i) {
  }
  long faults = -1;
  fields >> faults;
  return faults;
}

// Spawns the program with extra environment and watches the display from outside, as a user
// sees it, for its first top-level window mapped and, when asked, that window's first picture.
FirstWindow SpawnToFirstWindow(const Desktop& desktop, const std::vector<std::string>& args,
                               const std::vector<std::string>& extraEnv, bool picture, Started* s) {
  FirstWindow seen;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return seen;
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  std::vector<std::string> argv{ProgramPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = desktop.Env();
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  s->spawnMs = MonotonicMs();
  s->pid = SpawnWith(argv, env);
  Window window = 0;
  WaitFor([&] {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == MapNotify && !e.xmap.override_redirect && window == 0) {
        window = e.xmap.window;
        seen.mapMs = MonotonicMs() - s->spawnMs;
        seen.faultsAtMap = MinorFaults(s->pid);
      }
    }
    if (window != 0 && !picture) return true;
    if (window != 0 && ShowsPicture(display, window)) {
      seen.paintMs = MonotonicMs() - s->spawnMs;
      return true;
    }
    return waitpid(s->pid, nullptr, WNOHANG) == s->pid;
  });
  XCloseDisplay(display);
  return seen;
}

// Waits for the start's first frame in the runtime log; false when none came.
bool WaitForFirstFrame(const Desktop& desktop, const Started& s) {
  return WaitFor([&] {
    for (const auto& [step, ms] : StartupMarks(desktop)) {
      if (step == "frame" && ms >= s.spawnMs) return true;
    }
    return false;
  });
}

// Lets the program keep its first picture for the next start (once the GPU draws), then ends it.
void KeepPictureAndEnd(Started& s) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EndProgram(s);
}

// The tracks of the kept library: hard links to the tone.
constexpr int kLibraryTracks = 2260;

// A data folder as a user keeps it: a library of kLibraryTracks tracks (scanned by --scan) and a
// session that was playing them, handed over as a folder, when the program was closed.
bool KeepLibraryAndPlayingSession(Desktop& desktop) {
  const fs::path music = desktop.Root() / "library";
  fs::create_directories(music);
  std::error_code ec;
  for (int i = 0; i < kLibraryTracks; ++i) {
    const fs::path link = music / ("track" + std::to_string(10000 + i) + ".wav");
    if (!fs::exists(link)) fs::create_hard_link(desktop.Root() / "tone.wav", link, ec);
  }
  if (WaitExit(SpawnWith({ProgramPath().string(), "--scan", music.string()}, desktop.Env())) != 0)
    return false;
  Started s = StartProgram(desktop, {music.string()});
  const bool playing =
      WaitFor([&] { return desktop.RuntimeLog().find("HB state=Playing") != std::string::npos; });
  KeepPictureAndEnd(s);
  return playing;
}

// From the start to the main window mapped, watched from outside: 0, a first start with one file
// given (no data folder); 1, the same with the data folder the start before it left (its kept
// first picture shows while the GPU driver loads); 2, a start without files in a kept data folder
// that holds a library of a few thousand tracks and a session saved while playing them (the start
// resumes the playback once the window shows); 3, a primed home: a start without files after a
// first start without files left its data folder. Each run goes on until its first frame is in
// the log, then closes as a user would. faults_at_map: the page faults by the last run's map.
void BM_StartToFirstMap(benchmark::State& state) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  const bool kept = state.range(0) >= 1;
  const bool resumes = state.range(0) == 2;
  const bool withoutFiles = resumes || state.range(0) == 3;
  const std::string file = (desktop.Root() / "tone.wav").string();
  const std::vector<std::string> args =
      withoutFiles ? std::vector<std::string>{} : std::vector<std::string>{file};
  int resumed = 0;
  long faultsAtMap = -1;
  const auto runOnce = [&](double* mapMs) {
    Started s;
    const FirstWindow seen = SpawnToFirstWindow(desktop, args, {}, false, &s);
    *mapMs = seen.mapMs;
    faultsAtMap = seen.faultsAtMap;
    const bool framed = WaitForFirstFrame(desktop, s);
    if (resumes &&
        WaitFor([&] { return desktop.RuntimeLog().find("startup open") != std::string::npos; })) {
      ++resumed;
    }
    KeepPictureAndEnd(s);
    return framed && *mapMs >= 0;
  };
  desktop.Forget();
  double mapMs = 0;
  if (resumes && !KeepLibraryAndPlayingSession(desktop)) {
    state.SkipWithError("the library and its playing session could not be made");
    return;
  }
  if (kept && !runOnce(&mapMs)) {
    state.SkipWithError("the first start showed no window");
    return;
  }
  resumed = 0;
  for (auto _ : state) {
    if (!kept) desktop.Forget();
    if (!runOnce(&mapMs)) {
      state.SkipWithError("no window mapped");
      return;
    }
    state.SetIterationTime(mapMs / 1e3);
  }
  state.counters["kept_picture"] = fs::exists(desktop.DataFolder() / "first-frame.bin") ? 1 : 0;
  state.counters["faults_at_map"] = static_cast<double>(faultsAtMap);
  if (resumes) state.counters["resumed"] = resumed;
}
BENCHMARK(BM_StartToFirstMap)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---------------------------------------------------------------- a never-used home's first start

// The first start of a user who never ran the program, with one file: no data folder and an
// empty GL shader cache (XDG_CACHE_HOME, where Mesa keeps it), so no kept picture and every
// shader compiled; the picture shipped for the monitor shows when it is of the first scene.
// Arg 1: the start after it in the same home (the kept picture, the warm cache). Manual time is
// the first picture; the counters give the map and the program's start steps.
void BM_NeverUsedHomeFirstStart(benchmark::State& state) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  const bool again = state.range(0) == 1;
  const std::string file = (desktop.Root() / "tone.wav").string();
  int home = 0;
  const auto runOnce = [&](const fs::path& cache, FirstWindow* seen) {
    Started s;
    *seen = SpawnToFirstWindow(desktop, {file}, {"XDG_CACHE_HOME=" + cache.string()}, true, &s);
    const bool framed = WaitForFirstFrame(desktop, s);
    // The program's steps of this start, each from the one before.
    double previous = -1;
    for (const auto& [step, ms] : StartupMarks(desktop)) {
      if (previous >= 0) state.counters[step + "_ms"] = ms - previous;
      previous = ms;
    }
    KeepPictureAndEnd(s);
    return framed && seen->paintMs >= 0;
  };
  for (auto _ : state) {
    const fs::path cache = desktop.Root() / ("cache-" + std::to_string(home++));
    desktop.Forget();
    FirstWindow seen;
    if (!runOnce(cache, &seen) || (again && !runOnce(cache, &seen))) {
      state.SkipWithError("no picture in a mapped window");
      return;
    }
    std::error_code ec;
    fs::remove_all(cache, ec);
    state.SetIterationTime(seen.paintMs / 1e3);
    state.counters["map_ms"] = seen.mapMs;
    state.counters["picture_ms"] = seen.paintMs;
  }
}
BENCHMARK(BM_NeverUsedHomeFirstStart)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_StartToFirstFramePlainSdlWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---------------------------------------------------------------- resting memory

void BM_RestingMemory(benchmark::State& state) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  for (auto _ : state) {
    desktop.Forget();
    Started s = StartProgram(desktop, {});
    std::this_thread::sleep_for(kRest);
    const Footprint idle = ReadFootprint(s.pid, ProgramPath().string());
    PrintFootprint("the program at rest, no files", idle);
    SetCounters(state, idle);

    // One track handed over by a second start: what playing itself adds (FFmpeg, the output).
    const pid_t single =
        SpawnWith({ProgramPath().string(), (desktop.Root() / "tone.wav").string()}, desktop.Env());
    WaitExit(single);
    WaitFor([&] { return desktop.RuntimeLog().find("HB state=Playing") != std::string::npos; });
    std::this_thread::sleep_for(kRest);
    const Footprint playing = ReadFootprint(s.pid, ProgramPath().string());
    PrintFootprint("the program playing one track", playing);
    state.counters["playing_added_mb"] = (playing.totalKb - idle.totalKb) / kKb;

    // Then 2,000 tracks handed over the same way: the queue's own growth beside playing.
    const fs::path folder = desktop.Root() / "many";
    fs::create_directories(folder);
    for (int i = 0; i < kQueuedTracks; ++i) {
      const fs::path link = folder / ("track" + std::to_string(10000 + i) + ".wav");
      if (!fs::exists(link)) fs::create_hard_link(desktop.Root() / "tone.wav", link);
    }
    std::vector<std::string> argv{ProgramPath().string(), folder.string()};
    const pid_t second = SpawnWith(argv, desktop.Env());
    WaitExit(second);
    // Appended piece by piece: GCC 12 at -O3 takes "/" + std::string for an overlapping copy.
    std::string count = "/";
    count += std::to_string(kQueuedTracks);
    count += ' ';
    WaitFor([&] { return desktop.RuntimeLog().find(count) != std::string::npos; });
    std::this_thread::sleep_for(kRest);
    const Footprint queued = ReadFootprint(s.pid, ProgramPath().string());
    PrintFootprint("the program with 2,000 queued tracks, playing", queued);
    state.counters["queued_added_mb"] = (queued.totalKb - idle.totalKb) / kKb;
    state.counters["queue_share_mb"] = (queued.totalKb - playing.totalKb) / kKb;
    EndProgram(s);
  }
}
BENCHMARK(BM_RestingMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The plain window at rest: its memory by mapping, under the title.
void RestPlainWindow(benchmark::State& state, bool shaded, const char* title) {
  if (!Usable(state)) return;
  for (auto _ : state) {
    int out = -1;
    Started s = StartPlainWindow(&out, shaded);
    std::this_thread::sleep_for(kRest);
    const Footprint f = ReadFootprint(s.pid, "");
    PrintFootprint(title, f);
    SetCounters(state, f);
    Kill(s.pid);
    close(out);
  }
}

void BM_RestingMemoryPlainSdlWindow(benchmark::State& state) {
  RestPlainWindow(state, false, "the plain SDL window at rest");
}
BENCHMARK(BM_RestingMemoryPlainSdlWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

// A reference, not a target: what the GL driver itself takes once a process draws with any shader
// (a software driver holds its compiler and the machine code it made in the process).
void BM_RestingMemoryPlainSdlWindowOneShader(benchmark::State& state) {
  RestPlainWindow(state, true,
                  "the plain SDL window drawing one textured quad with one shader, at rest");
}
BENCHMARK(BM_RestingMemoryPlainSdlWindowOneShader)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------- close to exit

void CloseToExit(benchmark::State& state, bool playing) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  int saved = 0;
  for (auto _ : state) {
    desktop.Forget();
    Started s = StartProgram(
        desktop, playing ? std::vector<std::string>{(desktop.Root() / "tone.wav").string()}
                         : std::vector<std::string>{});
    if (playing) {
      WaitFor([&] { return desktop.RuntimeLog().find("HB state=Playing") != std::string::npos; });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Window window = 0;
    WaitFor([&] { return (window = MainWindowOf(display, s.pid)) != 0; });
    const fs::path session = desktop.DataFolder() / "session.json";
    std::error_code ec;
    fs::remove(session, ec);
    const auto start = std::chrono::steady_clock::now();
    RequestClose(display, window);
    const int code = WaitExit(s.pid);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (code < 0) Kill(s.pid);
    saved += fs::exists(session) ? 1 : 0;
  }
  state.counters["session_saved"] = saved;
  XCloseDisplay(display);
}

void BM_CloseToExitPlaying(benchmark::State& state) { CloseToExit(state, true); }
BENCHMARK(BM_CloseToExitPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CloseToExitStopped(benchmark::State& state) { CloseToExit(state, false); }
BENCHMARK(BM_CloseToExitStopped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------- a stop during a cold start

// A never-used home's first start (no data folder, an empty GL shader cache) with one file, stopped
// at a moment after the spawn while its first frames compile their shaders: Arg 0, by SIGTERM
// (0) or the window manager's close request (1); Arg 1, the moment in ms. Manual time: the stop to
// the process's end. Counters: the exit status, whether a frame under way gave up, whether the
// session was written.
void BM_StopDuringColdStart(benchmark::State& state) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  const bool close = state.range(0) == 1;
  const double moment = static_cast<double>(state.range(1));
  const std::string file = (desktop.Root() / "tone.wav").string();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  int home = 0;
  int gaveUp = 0;
  int saved = 0;
  int failed = 0;
  for (auto _ : state) {
    const fs::path cache = desktop.Root() / ("stop-cache-" + std::to_string(home++));
    desktop.Forget();
    std::vector<std::string> env = desktop.Env();
    env.push_back("XDG_CACHE_HOME=" + cache.string());
    const double spawned = MonotonicMs();
    const pid_t pid = SpawnWith({ProgramPath().string(), file}, env);
    Window window = 0;
    WaitFor([&] {
      if (close && window == 0) window = MainWindowOf(display, pid);
      return MonotonicMs() - spawned >= moment;
    });
    const double stopped = MonotonicMs();
    if (close && window != 0) {
      RequestClose(display, window);
    } else {
      kill(pid, SIGTERM);
    }
    const int code = WaitExit(pid, std::chrono::seconds(30));
    state.SetIterationTime((MonotonicMs() - stopped) / 1e3);
    if (code < 0) Kill(pid);
    failed += code == 0 || code == 128 + SIGTERM ? 0 : 1;
    gaveUp += desktop.RuntimeLog().find("a frame given up") != std::string::npos ? 1 : 0;
    saved += fs::exists(desktop.DataFolder() / "session.json") ? 1 : 0;
    std::error_code ec;
    fs::remove_all(cache, ec);
  }
  state.counters["given_up"] = gaveUp;
  state.counters["session_saved"] = saved;
  state.counters["bad_exits"] = failed;
  XCloseDisplay(display);
}
BENCHMARK(BM_StopDuringColdStart)
    ->ArgsProduct({{0, 1}, {500, 1000, 1500}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---------------------------------------------------------------- a huge list handed over

constexpr int kHugeListEntries = 1'000'000;
// How long after the first sound the settled resident size is read.
constexpr auto kSettle = std::chrono::seconds(30);

// The list: 1,000,000 entries of short relative names (the list's file stays under the 8 MB a
// list may have), each naming one of `distinct` names in turn (1,296 two-letter names, each a
// hard link to the tone), or all distinct (only the first, the tone, is there: the others would
// only be opened when their turn comes).
fs::path HugeList(Desktop& desktop, int distinct) {
  const fs::path dir = desktop.Root() / ("list-" + std::to_string(distinct));
  const fs::path list = dir / "huge.m3u8";
  if (fs::exists(list)) return list;
  fs::create_directories(dir);
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kBase = sizeof(kChars) - 1;
  const bool all = distinct >= kHugeListEntries;
  const auto nameOf = [all](int n) {
    std::string name;
    for (int d = 0; d < (all ? 4 : 2); ++d, n /= kBase) name += kChars[n % kBase];
    return name + (all ? ".wv" : ".wav");
  };
  std::error_code ec;
  fs::create_hard_link(desktop.Root() / "tone.wav", dir / "tone.wav", ec);
  for (int i = 0; i < (all ? 0 : distinct); ++i)
    fs::create_hard_link(desktop.Root() / "tone.wav", dir / nameOf(i), ec);
  std::string text;
  text.reserve(static_cast<size_t>(kHugeListEntries) * 8);
  for (int i = 0; i < kHugeListEntries; ++i) {
    text += all && i == 0 ? "tone.wav" : nameOf(i % distinct);
    text += '\n';
  }
  std::ofstream(list, std::ios::binary) << text;
  return list;
}

// The bytes the queue holds the list in: its distinct entries, as the list's folder resolves
// them, in a compact list (the entries' bytes and one reference each).
size_t HeldListBytes(const fs::path& list, int distinct) {
  std::ifstream in(list, std::ios::binary);
  std::unordered_set<std::string> seen;
  CompactPaths held;
  std::string line;
  while (std::getline(in, line) && static_cast<int>(held.size()) < distinct) {
    if (line.empty() || !seen.insert(line).second) continue;
    const std::string path = (list.parent_path() / line).string();
    held.push_back(std::u16string(path.begin(), path.end()));  // the names are ASCII
  }
  return held.BlockBytes() + held.size() * sizeof(uint64_t);
}

// The resident size of a window that was handed one track by a second start, as long after its
// first sound as the huge list's is read; 0 when no sound came.
uint64_t SettledPlayingOneTrackKb(Desktop& desktop, Display* display) {
  desktop.Forget();
  Started s = StartProgram(desktop, {});
  WaitFor([&] { return MainWindowOf(display, s.pid) != 0; });
  std::this_thread::sleep_for(kRest);
  SoundWatch sound(desktop);
  const pid_t second =
      SpawnWith({ProgramPath().string(), (desktop.Root() / "tone.wav").string()}, desktop.Env());
  WaitFor([&] { return sound.FirstSoundMs() >= 0; }, std::chrono::seconds(60));
  WaitExit(second);
  std::this_thread::sleep_for(std::chrono::seconds(3) + kSettle);
  const uint64_t kb = sound.FirstSoundMs() >= 0 ? ProcessStatusKb(s.pid, "VmRSS:") : 0;
  EndProgram(s);
  return kb;
}

// The running window (no files, at rest) gets a 1,000,000-entry list from a second start. From
// outside: the idle resident size; the peak from the hand-off on (target: at most 1.5x the idle
// size for 1,296 distinct names, 2x for all distinct); the resident size 30 s after the first
// sound (target: within 1.2x of the idle size and the list); the longest the window took to
// answer an expose from the hand-off until 3 s after the first sound (target: under 100 ms), and
// where it ended against the first sound; the first sound after the hand-off (heard on the null
// sink's monitor; target: under 2 s). Arg: the distinct names.
// Beside them: the list as the queue holds it (its distinct paths put in a compact list here),
// and the settled size of another window that was handed one track the same way (what playing
// itself holds: the decoder's libraries, the output), so the settled size is also given against
// the idle window and the list, and against the playing window and the list.
void BM_HandOffHugeListToRunningWindow(benchmark::State& state) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  const int distinct = static_cast<int>(state.range(0));
  const fs::path list = HugeList(desktop, distinct);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  const double listMb = static_cast<double>(HeldListBytes(list, distinct)) / kKb / kKb;
  for (auto _ : state) {
    const uint64_t playingKb = SettledPlayingOneTrackKb(desktop, display);
    desktop.Forget();
    Started s = StartProgram(desktop, {});
    Window window = 0;
    WaitFor([&] { return (window = MainWindowOf(display, s.pid)) != 0; });
    std::this_thread::sleep_for(kRest);
    const uint64_t idleKb = ProcessStatusKb(s.pid, "VmRSS:");
    std::ofstream("/proc/" + std::to_string(s.pid) + "/clear_refs") << "5";
    SoundWatch sound(desktop);
    ExposeProbe probe(window);
    WaitFor([&] { return probe.Usable(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    probe.Restart();
    const double handed = MonotonicMs();
    const pid_t second = SpawnWith({ProgramPath().string(), list.string()}, desktop.Env());
    WaitFor([&] { return sound.FirstSoundMs() >= 0; }, std::chrono::seconds(120));
    const double soundMs = sound.FirstSoundMs();
    WaitExit(second);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    probe.Stop();
    const uint64_t peakKb = ProcessStatusKb(s.pid, "VmHWM:");
    std::this_thread::sleep_for(kSettle);
    const uint64_t settledKb = ProcessStatusKb(s.pid, "VmRSS:");
    EndProgram(s);
    if (soundMs < 0 || !probe.Usable()) {
      state.SkipWithError("no sound, or no answers to watch");
      break;
    }
    state.SetIterationTime((soundMs - handed) / 1e3);
    state.counters["idle_mb"] = static_cast<double>(idleKb) / kKb;
    state.counters["peak_mb"] = static_cast<double>(peakKb) / kKb;
    state.counters["peak_x_idle"] = static_cast<double>(peakKb) / static_cast<double>(idleKb);
    state.counters["settled_mb"] = static_cast<double>(settledKb) / kKb;
    state.counters["settled_x_idle"] = static_cast<double>(settledKb) / static_cast<double>(idleKb);
    const double settledMb = static_cast<double>(settledKb) / kKb;
    state.counters["list_mb"] = listMb;
    state.counters["settled_x_idle_and_list"] =
        settledMb / (static_cast<double>(idleKb) / kKb + listMb);
    if (playingKb > 0) {
      state.counters["playing_one_mb"] = static_cast<double>(playingKb) / kKb;
      state.counters["settled_x_playing_and_list"] =
          settledMb / (static_cast<double>(playingKb) / kKb + listMb);
    }
    state.counters["first_sound_ms"] = soundMs - handed;
    state.counters["longest_stall_ms"] = probe.LongestMs();
    state.counters["stall_end_from_sound_ms"] = probe.LongestEndMs() - soundMs;
    state.counters["answers"] = probe.Answers();
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_HandOffHugeListToRunningWindow)
    ->Arg(1296)
    ->Arg(kHugeListEntries)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The viewable top-level windows of the process.
std::vector<Window> WindowsShown(Display* display, pid_t pid) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> shown;
  if (pidAtom == 0 ||
      !XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return shown;
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XWindowAttributes attributes{};
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid &&
        XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable)
      shown.push_back(children[i]);
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return shown;
}

// Windows of the program end while the probe and the watch still name them: their errors are
// expected and change nothing measured.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The 1,000,000-entry list (1,296 distinct names) imported in the program's window: the program
// runs scripted (--panes, its windows on the display, the library's playlists view), rests, runs
// the import command on the list, rests again and ends. From outside: the longest the main window
// took to answer an expose (target: at most 100 ms) from a second before the import's progress
// window shows until 1.5 s after it closes (the new list opens and paints there), and where it
// ended against the close. Rests of 20 steps of 100 ms each keep the start and the end apart.
void BM_ImportHugeListInWindow(benchmark::State& state) {
  if (!Usable(state)) return;
  Desktop& desktop = TheDesktop();
  const fs::path list = HugeList(desktop, 1296);
  XSetErrorHandler(IgnoreXError);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  std::vector<std::string> argv{ProgramPath().string(), "--panes"};
  for (int i = 0; i < 20; ++i) argv.insert(argv.end(), {"--do", "view:playlists"});
  argv.insert(argv.end(), {"--do", "import:" + list.string()});
  for (int i = 0; i < 20; ++i) argv.insert(argv.end(), {"--do", "view:playlists"});
  argv.insert(argv.end(), {"--screenshot", (desktop.Root() / "import.png").string()});
  for (auto _ : state) {
    desktop.Forget();
    const pid_t pid = SpawnWith(argv, desktop.Env());
    Window window = 0;
    WaitFor([&] { return (window = MainWindowOf(display, pid)) != 0; });
    if (!window) {
      Kill(pid);
      state.SkipWithError("no main window");
      break;
    }
    ExposeProbe probe(window);
    WaitFor([&] { return probe.Answers() > 0; });
    // The windows shown with the main window (its satellites) are there before the import.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<Window> before = WindowsShown(display, pid);
    double opened = 0;
    double closed = 0;
    WaitFor(
        [&] {
          bool shown = false;
          for (Window w : WindowsShown(display, pid))
            shown = shown || std::find(before.begin(), before.end(), w) == before.end();
          if (shown && opened == 0) opened = MonotonicMs();
          if (!shown && opened > 0) closed = MonotonicMs();
          return closed > 0 || waitpid(pid, nullptr, WNOHANG) == pid;
        },
        std::chrono::seconds(120));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    probe.Stop();
    if (WaitExit(pid) < 0) Kill(pid);
    if (opened == 0 || closed == 0) {
      state.SkipWithError("no progress window seen");
      break;
    }
    const auto [longest, end] = probe.LongestBetween(opened - 1000, closed + 1500);
    state.SetIterationTime(longest / 1e3);
    state.counters["longest_stall_ms"] = longest;
    state.counters["stall_end_from_close_ms"] = end - closed;
    state.counters["progress_shown_ms"] = closed - opened;
    int over = 0;
    for (const auto& [at, wait] : probe.WaitsOver(100))
      over += at >= opened - 1000 && at <= closed + 1500;
    state.counters["stalls_over_100ms"] = over;
    state.counters["answers"] = probe.Answers();
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_ImportHugeListInWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
