#include "support/KeyboardUser.h"

#include <poll.h>

#include <cstdlib>
#include <sstream>
#include <utility>

// Xlib last: its macros collide with names above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "support/XlibTree.h"

namespace ztest {

namespace {

using Clock = std::chrono::steady_clock;

// Nothing moved on in the field for this long: a key went astray, the text goes again.
constexpr auto kStall = std::chrono::seconds(5);
// While the window does not take the keyboard, it is handed over again this often.
constexpr auto kGiveAgain = std::chrono::seconds(1);
constexpr int kTreeDepth = 3;  // root child, a window manager's frame, its client

Display* D(void* display) { return static_cast<Display*>(display); }

// Errors of this connection (a window that went while it was read) count for nothing; any other
// connection's go to the handler that was there before.
std::atomic<XErrorHandler> gBefore{nullptr};
std::atomic<int> gOwnCount{0};
Display* gOwn[16] = {};

int FilterErrors(Display* display, XErrorEvent* event) {
  for (int i = 0; i < gOwnCount.load(); ++i) {
    if (gOwn[i] == display) return 0;
  }
  const XErrorHandler before = gBefore.load();
  return before ? before(display, event) : 0;
}

// Puts the filter in place (the program under test may have set its own since).
void Quiet() {
  const XErrorHandler before = XSetErrorHandler(FilterErrors);
  if (before != FilterErrors) gBefore = before;
}

void Register(Display* display) {
  for (int i = 0; i < gOwnCount.load(); ++i) {
    if (!gOwn[i]) {
      gOwn[i] = display;
      return;
    }
  }
  const int at = gOwnCount.load();
  if (at < 16) {
    gOwn[at] = display;
    gOwnCount = at + 1;
  }
}

void Unregister(Display* display) {
  for (int i = 0; i < gOwnCount.load(); ++i) {
    if (gOwn[i] == display) gOwn[i] = nullptr;
  }
}

bool ReadProperty(Display* d, Window w, Atom property, std::string* text) {
  text->clear();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  constexpr long kLongs = 1 << 16;
  const bool ok = XGetWindowProperty(d, w, property, 0, kLongs, False, AnyPropertyType, &type,
                                     &format, &count, &after, &data) == Success &&
                  type != None && format == 8;
  if (ok && data) text->assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return ok;
}

// The window's title: _NET_WM_NAME, else WM_NAME.
bool Title(Display* d, Window w, std::string* title) {
  return ReadProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), title) ||
         ReadProperty(d, w, XA_WM_NAME, title);
}

// The first viewable window below the root (depth-first, as deep as a frame's client) that
// matches.
Window FindBelowRoot(Display* d, const std::function<bool(Window)>& matches) {
  Window found = 0;
  const std::function<void(Window, int)> walk = [&](Window w, int depth) {
    for (const Window child : Children(d, w)) {
      if (found) return;
      if (matches(child) && Viewable(d, child)) {
        found = child;
        return;
      }
      if (depth < kTreeDepth) walk(child, depth + 1);
    }
  };
  walk(DefaultRootWindow(d), 1);
  return found;
}

KeySym ModifierKey(const std::string& name) {
  if (name == "ctrl" || name == "control") return XK_Control_L;
  if (name == "shift") return XK_Shift_L;
  if (name == "alt") return XK_Alt_L;
  if (name == "super") return XK_Super_L;
  return NoSymbol;
}

}  // namespace

KeyboardUser::KeyboardUser() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  display_ = d;
  Register(d);
  Quiet();
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  xtest_ = XTestQueryExtension(d, &event, &error, &major, &minor) == True;
  // The user's keys are the keyboard's, whatever grab another client holds.
  if (xtest_) XTestGrabControl(d, True);
}

KeyboardUser::~KeyboardUser() {
  if (Display* d = D(display_)) {
    XSync(d, False);
    XCloseDisplay(d);
    Unregister(d);
  }
}

void KeyboardUser::Watch(uint64_t window) {
  Display* d = D(display_);
  if (!d || window == 0) return;
  Quiet();
  XSelectInput(d, static_cast<Window>(window),
               PropertyChangeMask | FocusChangeMask | StructureNotifyMask);
  XSync(d, False);
  watched_.push_back(window);
}

uint64_t KeyboardUser::FindWindow(const std::string& title) {
  Display* d = D(display_);
  if (!d) return 0;
  Quiet();
  std::string name;
  return FindBelowRoot(d, [&](Window w) { return Title(d, w, &name) && name == title; });
}

uint64_t KeyboardUser::WaitForWindow(const std::string& title, const std::atomic<bool>& done) {
  Display* d = D(display_);
  if (!d) return 0;
  // Windows made, mapped or framed below the root end the wait.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  uint64_t found = 0;
  WaitFor([&] { return (found = FindWindow(title)) != 0; }, done);
  XSelectInput(d, DefaultRootWindow(d), NoEventMask);
  return found;
}

uint64_t KeyboardUser::TransientFor(uint64_t window) {
  Display* d = D(display_);
  if (!d) return 0;
  Quiet();
  Window owner = 0;
  return XGetTransientForHint(d, static_cast<Window>(window), &owner) ? owner : 0;
}

uint64_t KeyboardUser::MappedTransientFor(uint64_t owner) {
  Display* d = D(display_);
  if (!d || owner == 0) return 0;
  Quiet();
  // A completion list or a menu (a window the window manager never sees) is no window of its own.
  return FindBelowRoot(d, [&](Window w) {
    Window hint = 0;
    XWindowAttributes a;
    return XGetTransientForHint(d, w, &hint) && hint == static_cast<Window>(owner) &&
           XGetWindowAttributes(d, w, &a) && !a.override_redirect;
  });
}

bool KeyboardUser::HoldsKeyboard(uint64_t window) {
  Display* d = D(display_);
  if (!d || window == 0) return false;
  Quiet();
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // Up from the focused window to the root.
  for (int depth = 0; depth <= kTreeDepth + 2 && focus > PointerRoot; ++depth) {
    if (focus == static_cast<Window>(window)) return true;
    Window parent = 0;
    Children(d, focus, &parent);
    if (parent == 0 || parent == DefaultRootWindow(d)) break;
    focus = parent;
  }
  return false;
}

void KeyboardUser::GiveKeyboard(uint64_t window) {
  Display* d = D(display_);
  if (!d || window == 0) return;
  Quiet();
  if (Viewable(d, static_cast<Window>(window)))
    XSetInputFocus(d, static_cast<Window>(window), RevertToParent, CurrentTime);
  XSync(d, False);
}

bool KeyboardUser::WaitForKeyboard(uint64_t window, bool give, const std::atomic<bool>& done) {
  Clock::time_point gave{};
  return WaitFor(
      [&] {
        if (HoldsKeyboard(window)) return true;
        if (give && Clock::now() - gave >= kGiveAgain) {
          GiveKeyboard(window);
          gave = Clock::now();
        }
        return false;
      },
      done);
}

bool KeyboardUser::Press(const std::string& chords) {
  Display* d = D(display_);
  if (!Ok()) return false;
  std::istringstream words(chords);
  std::string chord;
  bool ok = true;
  while (words >> chord) {
    std::vector<KeyCode> codes;
    size_t start = 0;
    for (;;) {
      const size_t plus = chord.find('+', start + 1);
      const std::string name = chord.substr(start, plus == std::string::npos ? plus : plus - start);
      KeySym sym = ModifierKey(name);
      if (sym == NoSymbol) sym = XStringToKeysym(name.c_str());
      const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
      if (code == 0) {
        ok = false;
        codes.clear();
        break;
      }
      codes.push_back(code);
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    for (const KeyCode code : codes) XTestFakeKeyEvent(d, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
      XTestFakeKeyEvent(d, *it, False, CurrentTime);
  }
  XSync(d, False);
  return ok;
}

bool KeyboardUser::TypeCharacter(char c) {
  Display* d = D(display_);
  if (!Ok() || c < 0x20 || c > 0x7e) return false;
  // A printable ASCII character's keysym is its code.
  const KeySym sym = static_cast<KeySym>(c);
  const KeyCode code = XKeysymToKeycode(d, sym);
  if (code == 0) return false;
  const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
  const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
  XSync(d, False);
  return true;
}

bool KeyboardUser::PressIn(uint64_t window, const std::string& chords, bool give,
                           const std::atomic<bool>& done) {
  return WaitForKeyboard(window, give, done) && Press(chords);
}

bool KeyboardUser::ReadText(uint64_t window, const char* property, std::string* text) {
  Display* d = D(display_);
  text->clear();
  if (!d || window == 0) return false;
  Quiet();
  return ReadProperty(d, static_cast<Window>(window), XInternAtom(d, property, False), text);
}

int KeyboardUser::ChooserSelected(uint64_t window) {
  std::string text;
  if (!ReadText(window, kChooserSelectedProperty, &text) || text.empty()) return -1;
  return std::atoi(text.c_str());
}

bool KeyboardUser::WaitForEvent(int ms) {
  Display* d = D(display_);
  if (!d) return false;
  bool any = false;
  const auto drain = [&] {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      any = true;
    }
  };
  drain();
  if (any) return true;
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  if (::poll(&p, 1, ms) > 0) drain();
  return any;
}

bool KeyboardUser::WaitFor(const std::function<bool()>& there, const std::atomic<bool>& done,
                           int boundMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(boundMs);
  while (!done) {
    if (there()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    WaitForEvent(static_cast<int>(std::min<long long>(left, kLookMs)));
  }
  return false;
}

ChooserTyper::ChooserTyper(KeyboardUser& user, uint64_t window, std::string text, Options options)
    : user_(user),
      window_(window),
      text_(std::move(text)),
      options_(options),
      moved_(Clock::now()) {
  user_.Watch(window_);
}

void ChooserTyper::Next(Phase phase) {
  phase_ = phase;
  pressed_ = false;
  moved_ = Clock::now();
}

void ChooserTyper::Restart() {
  ++restarts_;
  typed_ = 0;
  Next(Phase::Keyboard);
}

bool ChooserTyper::Key(const std::string& chords, bool shown, const std::string& field) {
  pressed_ = user_.Press(chords);
  pressedShown_ = shown;
  pressedField_ = field;
  return pressed_;
}

bool ChooserTyper::Character(const std::string& field) {
  pressed_ = user_.TypeCharacter(text_[typed_]);
  pressedShown_ = true;
  pressedField_ = field;
  ++typed_;
  return pressed_;
}

bool ChooserTyper::Step() {
  if (phase_ == Phase::Done) return true;
  user_.WaitForEvent(0);  // what the server told meanwhile: looked at below
  if (phase_ != Phase::Keyboard && Clock::now() - moved_ > kStall) Restart();
  if (phase_ == Phase::Keyboard) {
    if (!user_.HoldsKeyboard(window_)) {
      if (options_.giveFocus && Clock::now() - gave_ >= kGiveAgain) {
        user_.GiveKeyboard(window_);
        gave_ = Clock::now();
      }
      return false;
    }
    if (!options_.openField && text_.empty()) {
      if (options_.pressReturn) user_.Press("Return");
      phase_ = Phase::Done;
      return true;
    }
    Next(options_.openField ? Phase::Open : Phase::Clear);
    return false;
  }
  // Each key only while the chooser holds the keyboard: one that lost it starts again.
  if (!user_.HoldsKeyboard(window_)) {
    Restart();
    return false;
  }
  std::string field;
  const bool shown = user_.ChooserField(window_, &field);
  // A key went and the field has not moved since: it is waited for.
  if (pressed_ && shown == pressedShown_ && field == pressedField_) return false;
  if (pressed_) {
    pressed_ = false;
    moved_ = Clock::now();
  }
  switch (phase_) {
    case Phase::Open:
      if (shown) {
        Next(Phase::Clear);
      } else {
        Key("ctrl+l", shown, field);
      }
      return false;
    case Phase::Clear:
      if (!shown) return false;
      if (field.empty()) {
        typed_ = 0;
        Next(Phase::Type);
      } else {
        Key("ctrl+a BackSpace", shown, field);
      }
      return false;
    case Phase::Type: {
      if (!shown) break;
      const std::string want = text_.substr(0, typed_);
      if (field == want && typed_ == text_.size()) {
        if (options_.pressReturn) user_.Press("Return");
        phase_ = Phase::Done;
        return true;
      }
      if (field == want) {
        Character(field);
        return false;
      }
      if (field.starts_with(want)) {
        // GTK completed the name past the typed text, selected: the next key replaces it, and
        // after the last one Delete takes it away.
        if (typed_ < text_.size()) {
          Character(field);
        } else {
          Key("Delete", shown, field);
        }
        return false;
      }
      // The last key not there yet (GTK completed the text before it came): it is waited for.
      if (typed_ > 0 && field.starts_with(text_.substr(0, typed_ - 1))) return false;
      break;
    }
    case Phase::Keyboard:
    case Phase::Done:
      return false;
  }
  // Anything else: again from a cleared field.
  ++restarts_;
  typed_ = 0;
  Next(options_.openField ? Phase::Open : Phase::Clear);
  return false;
}

bool ChooserTyper::Run(const std::atomic<bool>& done) {
  return user_.WaitFor([&] { return Step(); }, done);
}

}  // namespace ztest
