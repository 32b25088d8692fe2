#include "support/ChooserTyper.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "support/X11Screen.h"

// Xlib last: its macros collide with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ztest {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);
// Bounds against a hang only: each wait ends as soon as what it waits for is there.
constexpr int kIdleSteps = 1000;       // nothing moved on: the keys go again from the start
constexpr int kFocusEverySteps = 100;  // the keyboard given again while the window lacks it
constexpr int kTypeSteps = 6000;       // a whole typing, retries included
constexpr int kKeyboardSteps = 3000;

bool Xdotool(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// A text in single quotes for the shell.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

bool ReadChooserField(uint64_t window, std::string* text) {
  return ReadTextProperty(window, kChooserFieldProperty, text);
}

bool HoldsKeyboard(uint64_t window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  bool inside = false;
  // Up from the focused window to the root (a window that goes meanwhile ends the walk).
  const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  for (int depth = 0; depth < 8 && focus > PointerRoot && !inside; ++depth) {
    inside = focus == window;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  XSync(d, False);
  XSetErrorHandler(before);
  XCloseDisplay(d);
  return inside;
}

int ChooserSelected(uint64_t window) {
  std::string text;
  if (!ReadTextProperty(window, kChooserSelectedProperty, &text) || text.empty()) return -1;
  return std::atoi(text.c_str());
}

ChooserTyper::ChooserTyper(uint64_t window, std::string text, Options options)
    : window_(window), text_(std::move(text)), options_(options) {}

void ChooserTyper::Restart() {
  ++restarts_;
  phase_ = Phase::Keyboard;
  typed_ = 0;
  pressed_ = false;
  idle_ = 0;
}

bool ChooserTyper::Step() {
  if (phase_ == Phase::Done) return true;
  if (++idle_ > kIdleSteps) Restart();
  const auto next = [&](Phase phase) {
    phase_ = phase;
    pressed_ = false;
    idle_ = 0;
  };
  if (phase_ == Phase::Keyboard) {
    const bool holds = HoldsKeyboard(window_);
    if (holds && !options_.openField && text_.empty()) {
      if (options_.pressReturn) Xdotool("key Return");
      phase_ = Phase::Done;
      return true;
    }
    if (holds) {
      next(options_.openField ? Phase::Open : Phase::Clear);
    } else if (options_.giveFocus && idle_ % kFocusEverySteps == 1) {
      Xdotool("windowfocus " + std::to_string(window_));
    }
    return false;
  }
  std::string field;
  const bool shown = ReadChooserField(window_, &field);
  switch (phase_) {
    case Phase::Open:
      if (shown) {
        next(Phase::Clear);
      } else if (!pressed_) {
        pressed_ = Xdotool("key ctrl+l");
      }
      return false;
    case Phase::Clear:
      if (!shown) return false;
      if (field.empty()) {
        next(Phase::Type);
        typed_ = 0;
      } else if (!pressed_) {
        pressed_ = Xdotool("key ctrl+a BackSpace");
      }
      return false;
    case Phase::Type: {
      if (!shown) return false;
      if (options_.paste) {
        // GTK may complete a pasted folder's name with its slash once it read the folder.
        if (field == text_ || field == text_ + "/") {
          if (options_.pressReturn) Xdotool("key Return");
          phase_ = Phase::Done;
          return true;
        }
        if (field.empty()) {
          if (!pressed_) pressed_ = Xdotool("key ctrl+v");
          return false;
        }
        ++restarts_;
        next(Phase::Clear);
        return false;
      }
      if (field == text_.substr(0, typed_)) {
        idle_ = 0;
        if (typed_ == text_.size()) {
          if (options_.pressReturn) Xdotool("key Return");
          phase_ = Phase::Done;
          return true;
        }
        Xdotool("type --delay 0 -- " + Quoted(text_.substr(typed_, 1)));
        ++typed_;
        return false;
      }
      // The last key not there yet: it is waited for.
      if (typed_ > 0 && field == text_.substr(0, typed_ - 1)) return false;
      // Anything else: again from a cleared field.
      ++restarts_;
      next(Phase::Clear);
      return false;
    }
    case Phase::Keyboard:
    case Phase::Done:
      break;
  }
  return false;
}

ClipboardText::ClipboardText(std::string text) : text_(std::move(text)) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  display_ = d;
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  XSetSelectionOwner(d, clipboard, window_, CurrentTime);
  ok_ = XGetSelectionOwner(d, clipboard) == window_ && ::pipe(wake_) == 0;
  // From here on only the thread talks to the server on this connection.
  if (ok_) thread_ = std::thread([this] { Serve(); });
}

ClipboardText::~ClipboardText() {
  if (thread_.joinable()) {
    const char stop = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &stop, 1);
    thread_.join();
  }
  for (const int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  if (Display* d = static_cast<Display*>(display_)) {
    XDestroyWindow(d, window_);
    XCloseDisplay(d);
  }
}

// Answers each request for the clipboard's text (as UTF-8 or Latin-1 text, ASCII here) and for
// the list of forms it offers.
void ClipboardText::Serve() {
  Display* d = static_cast<Display*>(display_);
  const Atom targets = XInternAtom(d, "TARGETS", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (;;) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != SelectionRequest) continue;
      const XSelectionRequestEvent& r = e.xselectionrequest;
      Atom property = r.property != None ? r.property : r.target;
      if (r.target == targets) {
        const Atom offered[] = {targets, utf8, XA_STRING};
        XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 3);
      } else if (r.target == utf8 || r.target == XA_STRING) {
        XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()),
                        static_cast<int>(text_.size()));
      } else {
        property = None;
      }
      XEvent answer{};
      answer.xselection.type = SelectionNotify;
      answer.xselection.display = d;
      answer.xselection.requestor = r.requestor;
      answer.xselection.selection = r.selection;
      answer.xselection.target = r.target;
      answer.xselection.property = property;
      answer.xselection.time = r.time;
      XSendEvent(d, r.requestor, False, NoEventMask, &answer);
      XFlush(d);
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
  }
}

bool TypeIntoChooser(ChooserTyper& typer, const std::atomic<bool>& done) {
  for (int i = 0; i < kTypeSteps && !done; ++i) {
    if (typer.Step()) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

bool WaitForKeyboard(uint64_t window, const std::atomic<bool>& done) {
  for (int i = 0; i < kKeyboardSteps && !done; ++i) {
    if (HoldsKeyboard(window)) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

}  // namespace ztest
