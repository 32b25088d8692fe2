#include "support/X11Screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

// Xlib last: its macros collide with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/XlibTree.h"

namespace ztest {

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kScreenSearchDepth = 3;
constexpr int64_t kProbeSliceMs = 500;  // a map the window manager leaves unanswered is asked again
                                        // // root child, a window manager's frame, its client

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Errors of windows that go while they are read count for nothing (the handler is put back).
class QuietErrors {
 public:
  explicit QuietErrors(Display* display) : display_(display) {
    before_ = XSetErrorHandler(IgnoreErrors);
  }
  ~QuietErrors() {
    XSync(display_, False);
    XSetErrorHandler(before_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  Display* display_;
  XErrorHandler before_ = nullptr;
};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Starts program with args (argv[0] first) and the environment, its output thrown away; -1 when
// the fork failed. keepFd stays open in the child.
pid_t Start(const std::vector<std::string>& args, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  // Gone with the test, should it end without its destructors.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Ends the program and what it started itself (its process group), waiting for the program.
void Stop(pid_t* pid) {
  if (*pid <= 0) return;
  kill(-*pid, SIGTERM);
  int status = 0;
  waitpid(*pid, &status, 0);
  *pid = -1;
}

}  // namespace

const char* WindowManagerName(WindowManager manager) {
  switch (manager) {
    case WindowManager::Openbox:
      return "openbox";
    case WindowManager::Xfwm4:
      return "xfwm4";
    case WindowManager::Metacity:
      return "metacity";
    case WindowManager::Absent:
      break;
  }
  return "none";
}

PrivateXServer::PrivateXServer(WindowManager manager, int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  server_ = Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                   "-noreset"},
                  fds[1]);
  close(fds[1]);
  // The server writes its display number when it takes connections.
  std::string number;
  const int64_t end = NowMs() + kStartTimeoutMs;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int64_t left = end - NowMs();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start (is the xvfb package installed?)";
    Stop(&server_);
    return;
  }
  name_ = ":" + number;
  if (const char* before = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    savedDisplay_ = before;
  }
  setenv("DISPLAY", name_.c_str(), 1);
  if (manager == WindowManager::Absent) return;
  if (manager == WindowManager::Openbox) {
    windowManager_ = Start({"openbox", "--sm-disable"});
  } else if (manager == WindowManager::Metacity) {
    windowManager_ = Start({"env", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1", "metacity",
                            "--sm-disable", "--no-composite"});
  } else {
    // Without its settings service (found on the session bus) xfwm4 does not start; the
    // accessibility bridge would start a bus of its own.
    setenv("NO_AT_BRIDGE", "1", 1);
    windowManager_ =
        Start({"dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"});
  }
  // A window manager that manages the screen gives a mapped window WM_STATE. A probe window is
  // mapped until it has it: a map asked while the manager still starts up may go unanswered,
  // and is asked again (each wait ends with the property's event, or after a bounded slice).
  Display* d = XOpenDisplay(name_.c_str());
  if (!d) {
    error_ = "cannot open " + name_;
    return;
  }
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, probe, PropertyChangeMask);
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  bool managed = false;
  while (!managed && NowMs() < end) {
    int status = 0;
    if (waitpid(windowManager_, &status, WNOHANG) == windowManager_) {
      windowManager_ = -1;
      break;
    }
    XMapWindow(d, probe);
    XSync(d, False);
    const int64_t sliceEnd = std::min(end, NowMs() + kProbeSliceMs);
    while (!managed && NowMs() < sliceEnd) {
      while (!managed && XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        managed = e.type == PropertyNotify && e.xproperty.atom == wmState &&
                  e.xproperty.state == PropertyNewValue;
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      if (!managed) poll(&p, 1, static_cast<int>(std::max<int64_t>(0, sliceEnd - NowMs())));
    }
    if (!managed) XUnmapWindow(d, probe);
  }
  XDestroyWindow(d, probe);
  XCloseDisplay(d);
  if (!managed) {
    error_ = std::string(WindowManagerName(manager)) +
             " did not manage the screen (is its package installed?)";
  }
}

void PrivateXServer::StopWindowManager() { Stop(&windowManager_); }

PrivateXServer::~PrivateXServer() {
  Stop(&windowManager_);
  Stop(&server_);
  if (name_.empty()) return;
  if (hadDisplay_) {
    setenv("DISPLAY", savedDisplay_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

bool WindowManagerRuns() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const bool runs = XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) != None;
  XCloseDisplay(d);
  return runs;
}

std::vector<uint64_t> TopLevelOrder(const std::vector<uint64_t>& ids) {
  std::vector<uint64_t> out;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return out;
  {
    const QuietErrors quiet(d);
    const Window root = DefaultRootWindow(d);
    const std::vector<Window> tops = Children(d, root);
    // Each id at the place of the root's child it is or lies in.
    std::vector<std::pair<size_t, uint64_t>> placed;
    for (const uint64_t id : ids) {
      if (id == 0 || !Viewable(d, static_cast<Window>(id))) continue;
      Window w = static_cast<Window>(id);
      for (int depth = 0; depth <= kScreenSearchDepth; ++depth) {
        Window parent = 0;
        Children(d, w, &parent);
        if (parent == root || parent == 0) break;
        w = parent;
      }
      const auto at = std::find(tops.begin(), tops.end(), w);
      if (at != tops.end()) placed.emplace_back(static_cast<size_t>(at - tops.begin()), id);
    }
    std::sort(placed.begin(), placed.end());
    for (const auto& p : placed) out.push_back(p.second);
  }
  XCloseDisplay(d);
  return out;
}

uint64_t MappedTransientFor(uint64_t owner) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  uint64_t found = 0;
  {
    const QuietErrors quiet(d);
    const std::function<void(Window, int)> walk = [&](Window w, int depth) {
      for (const Window child : Children(d, w)) {
        if (found != 0) return;
        Window hint = 0;
        if (XGetTransientForHint(d, child, &hint) && hint == static_cast<Window>(owner) &&
            Viewable(d, child)) {
          found = child;
          return;
        }
        if (depth < kScreenSearchDepth) walk(child, depth + 1);
      }
    };
    walk(DefaultRootWindow(d), 1);
  }
  XCloseDisplay(d);
  return found;
}

bool ReadShownPlace(uint64_t id, ShownPlace* place) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  bool ok = false;
  {
    const QuietErrors quiet(d);
    XWindowAttributes a;
    Window child = 0;
    int x = 0;
    int y = 0;
    if (XGetWindowAttributes(d, static_cast<Window>(id), &a) &&
        XTranslateCoordinates(d, static_cast<Window>(id), DefaultRootWindow(d), 0, 0, &x, &y,
                              &child)) {
      *place = {x, y, a.width, a.height, a.map_state == IsViewable};
      ok = true;
    }
  }
  XCloseDisplay(d);
  return ok;
}

std::vector<uint64_t> ManagedClients() {
  std::vector<uint64_t> out;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0,
                         4096, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (type == XA_WINDOW && format == 32) {
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      out.assign(ids, ids + count);
    }
    XFree(data);
  }
  XCloseDisplay(d);
  return out;
}

bool ReadTextProperty(uint64_t id, const char* name, std::string* text) {
  text->clear();
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  bool ok = false;
  {
    const QuietErrors quiet(d);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    constexpr long kLongs = 1 << 16;
    ok = XGetWindowProperty(d, static_cast<Window>(id), XInternAtom(d, name, False), 0, kLongs,
                            False, AnyPropertyType, &type, &format, &count, &after,
                            &data) == Success &&
         type != None && format == 8;
    if (ok && data) text->assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
  }
  XCloseDisplay(d);
  return ok;
}

uint64_t FocusedWindow() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  XCloseDisplay(d);
  return focus;
}

}  // namespace ztest
