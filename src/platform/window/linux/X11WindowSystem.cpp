#include "platform/window/linux/X11WindowSystem.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

// Xlib's macros that collide with the layer's names.
namespace {
constexpr unsigned long kXNone = None;
}  // namespace
#undef None
#undef CursorShape
#undef DestroyAll

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"
#include "platform/window/PendingMoves.h"
#include "platform/window/VirtualKeys.h"

namespace zwin {

namespace {

std::atomic<int> gErrors{0};

// The last probe's connection (Available), open until a window system has its own: an X server
// whose only client it was would otherwise reset between the two, and a reset compiles the
// keymap again (a tenth of a second and more for Xvfb) before the next client is answered.
std::mutex gProbeLock;
Display* gProbe = nullptr;  // guarded by gProbeLock

// Keeps probe open in place of the connection kept before (closed only after the new one is open).
void KeepProbe(Display* probe) {
  Display* before = nullptr;
  {
    std::lock_guard<std::mutex> lock(gProbeLock);
    before = std::exchange(gProbe, probe);
  }
  if (before) XCloseDisplay(before);
}
// Set while the colormaps SDL may have left are freed: one already gone is no error.
std::atomic<bool> gFreeingColormaps{false};
// Set while other programs' windows are read or restacked: one that went meanwhile is no error.
std::atomic<bool> gTouchingForeign{false};

int OnXError(Display* display, XErrorEvent* e) {
  if (gFreeingColormaps.load() && e->request_code == X_FreeColormap && e->error_code == BadColor) {
    return 0;
  }
  if (gTouchingForeign.load() && e->error_code == BadWindow) return 0;
  gErrors.fetch_add(1);
  char text[160] = {};
  XGetErrorText(display, e->error_code, text, sizeof text - 1);
  zsys::DebugOutput("window: X error " + std::to_string(e->error_code) + " (" + text +
                    ") for request " + std::to_string(e->request_code) + "." +
                    std::to_string(e->minor_code) + "\n");
  return 0;  // never ends the process
}

struct KeyMap {
  SDL_Keycode key;
  uint32_t vk;
};
const KeyMap kKeys[] = {
    {SDLK_BACKSPACE, kVkBack},  {SDLK_TAB, kVkTab},       {SDLK_RETURN, kVkReturn},
    {SDLK_KP_ENTER, kVkReturn}, {SDLK_ESCAPE, kVkEscape}, {SDLK_SPACE, kVkSpace},
    {SDLK_PAGEUP, kVkPrior},    {SDLK_PAGEDOWN, kVkNext}, {SDLK_END, kVkEnd},
    {SDLK_HOME, kVkHome},       {SDLK_LEFT, kVkLeft},     {SDLK_UP, kVkUp},
    {SDLK_RIGHT, kVkRight},     {SDLK_DOWN, kVkDown},     {SDLK_INSERT, kVkInsert},
    {SDLK_DELETE, kVkDelete},   {SDLK_LSHIFT, kVkShift},  {SDLK_RSHIFT, kVkShift},
    {SDLK_LCTRL, kVkControl},   {SDLK_RCTRL, kVkControl}, {SDLK_LALT, kVkMenu},
    {SDLK_RALT, kVkMenu},
};

uint32_t VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return kVkA + static_cast<uint32_t>(key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return kVk0 + static_cast<uint32_t>(key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return kVkF1 + static_cast<uint32_t>(key - SDLK_F1);
  for (const KeyMap& k : kKeys) {
    if (k.key == key) return k.vk;
  }
  return 0;
}

uint32_t Modifiers(uint16_t mod) {
  uint32_t m = 0;
  if (mod & KMOD_SHIFT) m |= kModShift;
  if (mod & KMOD_CTRL) m |= kModControl;
  if (mod & KMOD_ALT) m |= kModAlt;
  return m;
}

MouseButton Button(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT:
      return MouseButton::Left;
    case SDL_BUTTON_RIGHT:
      return MouseButton::Right;
    case SDL_BUTTON_MIDDLE:
      return MouseButton::Middle;
    default:
      return MouseButton::None;
  }
}

SDL_SystemCursor SdlCursor(CursorShape shape) {
  switch (shape) {
    case CursorShape::Hand:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::IBeam:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorShape::Wait:
      return SDL_SYSTEM_CURSOR_WAIT;
    case CursorShape::SizeWE:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorShape::SizeNS:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorShape::SizeNWSE:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorShape::SizeNESW:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorShape::SizeAll:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorShape::No:
      return SDL_SYSTEM_CURSOR_NO;
    case CursorShape::Arrow:
      break;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

ScreenRect Intersect(const ScreenRect& a, const ScreenRect& b) {
  ScreenRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  if (r.right < r.left || r.bottom < r.top) return a;
  return r;
}

}  // namespace

// Opens a connection, trying again for a while when the server turns it away for the moment: a
// full accept queue (EAGAIN) or a server resetting after its last client left (ECONNRESET).
Display* X11WindowSystem::OpenDisplay(const char* name) {
  constexpr int kTries = 100;
  constexpr auto kPause = std::chrono::milliseconds(20);
  for (int i = 0; i < kTries; ++i) {
    errno = 0;
    if (Display* d = XOpenDisplay(name)) return d;
    if (errno != EAGAIN && errno != ECONNRESET) return nullptr;
    std::this_thread::sleep_for(kPause);
  }
  return nullptr;
}

// What each window holds on the X side.
struct NativeWindow {
  SDL_Window* sdl = nullptr;
  ::Window xid = 0;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;  // made by SDL for the window
  GC gc = nullptr;
  uint32_t opaqueColor = 0;
  // opaqueColor under each alpha, packed as BGRA, made for the colour in underColor.
  std::array<uint32_t, 256> under{};
  uint32_t underColor = 0;
  bool underMade = false;
  WindowKind kind = WindowKind::TopLevel;
  // The put image, made for one size.
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool shmAttached = false;
  bool putPending = false;           // the server may still read the image's rows
  bool imageFresh = false;           // the image holds no frame yet: the next one goes in whole
  std::vector<uint8_t> plainPixels;  // the image's rows when MIT-SHM is missing
  // The shared ring small frames are put from (kPutRingPixels), the pixel where the next
  // rectangle's rows go and the request that last read from it.
  XImage* ring = nullptr;
  XShmSegmentInfo ringShm{};
  int64_t ringAt = 0;
  unsigned long ringRequest = 0;
  bool iconic = false;  // as the window manager's properties last said
  // The size the window's size hints hold (min = max: a window manager sizes it only so).
  int hintedWidth = 0;
  int hintedHeight = 0;
  // Made to appear with its first frame: whether a frame was put yet, and the show (a
  // ShowCommand) waiting for it since a time of the steady clock (-1: none).
  bool mapWithFirstFrame = false;
  bool framed = false;
  int heldShow = -1;
  int64_t heldSinceMs = 0;
  bool mappedSelf = false;  // shown without activation: mapped by us, not by SDL
};

// The CLIPBOARD selection as our own connection sees it.
struct ClipboardSelection {
  ::Window window = 0;  // hidden; owns the selection while we hold text, receives answers
  Atom clipboard = 0;
  Atom utf8 = 0;
  Atom targets = 0;
  Atom text = 0;
  Atom incr = 0;
  Atom property = 0;  // where owners put their answers for us
  bool owner = false;
  std::string utf8Text;  // what we serve while owner
};

// How long one wait for the answer's event sleeps in real time before the clock is read again.
constexpr int kClipboardPollSliceMs = 10;

// A frame that changed at most this many pixels goes to the server as a copy of its rows: the
// image is free again at once, and the next frame needs no round trip to learn that the server
// has read it. Larger frames go through the shared image.
constexpr int64_t kCopiedFrameMaxPixels = 64 * 1024;
// The copies go through a shared ring of this many pixels when the server has MIT-SHM (else in
// the request): each rectangle's rows follow the last one's, packed, and the server must have
// read a lap only when the next one starts (one round trip a lap, not one a frame).
constexpr int64_t kPutRingPixels = 2 * kCopiedFrameMaxPixels;

// SDL's pump also does timed work of its own: it reports a focus change 200 ms after its event,
// holds the screensaver off every 30 s and reads an input method's bus. While its connection stays
// quiet a wake pumps it only within a second of the last thing SDL had to do, or when its last
// pump is a second old.
constexpr int64_t kSdlSettleMs = 1000;
constexpr int64_t kSdlPumpGapMs = 1000;

namespace {

// Whether bytes wait on a connection's socket (a look, no wait).
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

}  // namespace

struct X11WindowSystem::Impl {
  Display* display = nullptr;  // our own connection: queries, properties and frames
  ClipboardSelection clip;
  Display* sdlDisplay = nullptr;
  bool started = false;
  std::string error;
  bool transparent = false;
  unsigned long argbVisual = 0;
  bool shm = false;
  bool shmPixmaps = false;  // the server makes pixmaps of shared segments (ZPixmap format)
  int randrEvent = 0;
  // The window manager's state properties: ICCCM's and the EWMH list with its hidden state.
  Atom wmState = 0;
  Atom wmProtocols = 0;
  Atom wmDeleteWindow = 0;
  Atom netWmState = 0;
  Atom netWmStateHidden = 0;
  Atom netWorkArea = 0;    // the root property whose change moves the work areas
  Atom netWmUserTime = 0;  // 0 in it: a window manager does not activate the window it maps
  int wakeFd = -1;
  uint32_t mods = 0;  // from the key events in their order
  std::unordered_map<WindowHandle, NativeWindow> windows;
  std::unordered_map<uint32_t, WindowHandle> bySdlId;
  std::unordered_map<uint32_t, std::vector<std::u16string>> drops;  // SDL window id -> paths
  std::unordered_map<int, SDL_Cursor*> cursors;
  // The moves asked for whose events have not come back: a late one is dropped.
  PendingMoves pendingMoves;
  // The window holding the capture (SDL's or our grab), the one holding an X pointer grab of ours
  // (SDL refused its capture), and the pointer as the last move delivered under the capture had
  // it.
  WindowHandle captured = 0;
  WindowHandle grabbed = 0;
  Point grabPoint;
  // The SDL button whose press is being delivered, the one the grab was taken for (0: none),
  // and a release already delivered from the server's button state whose own event is to be
  // dropped when it comes.
  uint8_t pressing = 0;
  Point pressPoint;  // where that press happened
  uint8_t grabButton = 0;
  uint8_t releasedEarly = 0;
  // Where the last core pointer event SDL's connection read happened on the screen: the X
  // event's root point, from SDL's copy of it, which comes in SDL's queue just ahead of what SDL
  // makes of it. SDL's own points count from where the window was when the server made the
  // event, which a move since may have changed; the pointer asked for now may be past a release
  // still queued.
  Point rawPoint;
  bool hasRawPoint = false;
  // What that event was, while the SDL event made of it is still to come (None once it came, or
  // after any other X event). SDL reads the motion over its windows as XInput 2 events, whose
  // copy comes after the SDL motion made of it and without its place: such a motion finds no
  // fresh core event ahead of it.
  enum class RawKind : uint8_t { None, Motion, Crossing, Button };
  RawKind rawKind = RawKind::None;
  // Both connections as a pump that found nothing left them: the next request numbers then. As
  // long as no request went out since, nothing was sent that waits for a flush and nothing was
  // read that waits in a queue, so the wait that follows need not pump again.
  bool pumpQuiet = false;
  unsigned long quietRequest = 0;
  unsigned long quietSdlRequest = 0;
  // Our own connection as the flush after a frame's put left it: sent and read to the end (Xlib's
  // flush reads what came), so the wait that follows need not flush and read it again while no
  // request went out since.
  bool ownFlushed = false;
  unsigned long flushedRequest = 0;
  // Our own connection as a wait's poll left it with nothing to read: the next pump need not
  // read it while no request went out since.
  bool ownIdle = false;
  unsigned long ownIdleRequest = 0;
  // SDL's connection likewise, and when SDL was last pumped and last had something to do (real
  // time, as SDL's own timers run).
  bool sdlIdle = false;
  unsigned long sdlIdleRequest = 0;
  int64_t sdlPumpedMs = 0;
  int64_t sdlStirredMs = 0;
  // The last pump found SDL's connection with nothing to do and no wait polled it since: a pump
  // before that wait finds it so while SDL asked nothing meanwhile (what arrives wakes the poll).
  bool sdlLeftQuiet = false;
  unsigned long sdlLeftRequest = 0;
  uint64_t sdlPumps = 0;
  std::vector<pollfd> waitFds;  // the wait's poll list, kept between waits
  // A held show was mapped (on top of the others) since the last pump.
  std::atomic<bool> lateMapped{false};
  // The stacking of the screen: watched (the root's substructure) while a modal box shows;
  // something restacked since it was last read; the window manager's stacking list and
  // selection; other programs' windows and the window each is transient for (0: none), as read;
  // the server's order a lift was last made from, which a lift the server did not carry out
  // leaves as it was (then it is not asked again).
  bool watchingRoot = false;
  bool stackingStale = false;
  Atom clientListStacking = 0;
  Atom wmSelection = 0;
  std::unordered_map<::Window, ::Window> foreignOwner;
  std::vector<::Window> liftedFrom;
  // Windows minimised here because no window manager would: unmapped until shown again.
  std::vector<WindowHandle> selfMinimized;
  // The shown windows those took off the screen with them (owner, window), as a window manager
  // does with the transients of a window it minimises: mapped again with their owner.
  std::vector<std::pair<WindowHandle, WindowHandle>> hiddenWithOwner;

  WindowHandle HandleOfXid(::Window xid) const {
    for (const auto& [handle, w] : windows) {
      if (w.xid == xid) return handle;
    }
    return 0;
  }
  WindowHandle HandleOf(uint32_t sdlId) const {
    const auto it = bySdlId.find(sdlId);
    return it == bySdlId.end() ? 0 : it->second;
  }

  // A shared image of width x height in the window's format, its segment attached to the server;
  // nullptr when no segment could be made or attached.
  XImage* MakeSharedImage(const NativeWindow& w, XShmSegmentInfo& segment, int width, int height,
                          bool readOnly) {
    XImage* image =
        XShmCreateImage(display, w.visual, w.depth, ZPixmap, nullptr, &segment, width, height);
    if (!image) return nullptr;
    const int id =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    void* addr = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);  // gone once both sides detach
    if (addr != reinterpret_cast<void*>(-1)) {
      // Every frame writes the segment whole.
      zsys::PrefaultWritable(addr, static_cast<size_t>(image->bytes_per_line) * height);
      segment.shmid = id;
      segment.shmaddr = image->data = static_cast<char*>(addr);
      segment.readOnly = readOnly ? True : False;
      if (XShmAttach(display, &segment)) {
        XSync(display, False);
        return image;
      }
      shmdt(addr);
    }
    image->data = nullptr;
    XDestroyImage(image);
    return nullptr;
  }

  // Detaches and frees an image MakeSharedImage made.
  void FreeSharedImage(XImage* image, XShmSegmentInfo& segment) {
    XShmDetach(display, &segment);
    XSync(display, False);
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(segment.shmaddr);
  }

  void FreeImage(NativeWindow& w) {
    if (w.ring) {
      FreeSharedImage(w.ring, w.ringShm);
      w.ring = nullptr;
    }
    if (!w.image) return;
    if (w.shmAttached) {
      FreeSharedImage(w.image, w.shm);
      w.shmAttached = false;
    } else {
      w.image->data = nullptr;  // plainPixels owns the rows
      XDestroyImage(w.image);
    }
    w.image = nullptr;
  }

  // A shared image of kPutRingPixels, the window's format; false without MIT-SHM.
  bool MakeRing(NativeWindow& w) {
    if (w.ring) return true;
    if (!shm) return false;
    constexpr int kWidth = 1024;
    constexpr int rows = static_cast<int>(kPutRingPixels / kWidth);
    XImage* ring = MakeSharedImage(w, w.ringShm, kWidth, rows, true);
    if (!ring) return false;
    // Rectangles are packed row after row: only whole 32-bit pixels without row padding fit.
    if (ring->bits_per_pixel != 32 || ring->bytes_per_line != kWidth * 4) {
      FreeSharedImage(ring, w.ringShm);
      return false;
    }
    w.ring = ring;
    w.ringAt = 0;
    w.ringRequest = 0;
    return true;
  }

  bool MakeImage(NativeWindow& w, int width, int height) {
    if (w.image && w.image->width == width && w.image->height == height) return true;
    FreeImage(w);
    w.imageFresh = true;
    if (shm) {
      if (XImage* image = MakeSharedImage(w, w.shm, width, height, false)) {
        w.image = image;
        w.shmAttached = true;
        return true;
      }
    }
    const int stride = width * 4;
    w.plainPixels.assign(static_cast<size_t>(stride) * height, 0);
    w.image =
        XCreateImage(display, w.visual, w.depth, ZPixmap, 0,
                     reinterpret_cast<char*>(w.plainPixels.data()), width, height, 32, stride);
    return w.image != nullptr;
  }
};

namespace {

// Whether a window manager runs: one owns the screen's WM_S<n> selection (ICCCM).
bool WindowManagerRuns(const X11WindowSystem::Impl& m) {
  return m.display && XGetSelectionOwner(m.display, m.wmSelection) != kXNone;
}

// The top-level windows, bottom up: the window manager's stacking list of its clients when it
// keeps one, else the root's children.
std::vector<::Window> TopLevels(const X11WindowSystem::Impl& m) {
  std::vector<::Window> out;
  const ::Window root = DefaultRootWindow(m.display);
  if (WindowManagerRuns(m)) {
    Atom type = kXNone;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    constexpr long kMaxClients = 65536;
    if (XGetWindowProperty(m.display, root, m.clientListStacking, 0, kMaxClients, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
      if (format == 32) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        out.assign(ids, ids + count);
      }
      XFree(data);
      if (!out.empty()) return out;
    }
  }
  ::Window rootReturn = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(m.display, root, &rootReturn, &parent, &children, &count)) {
    out.assign(children, children + count);
    if (children) XFree(children);
  }
  return out;
}

// The window another program's window is transient for (0: none), read once (again after it
// maps: the hint is set before). Callers tolerate a window that went (gTouchingForeign).
::Window ForeignOwner(X11WindowSystem::Impl& m, ::Window xid) {
  const auto it = m.foreignOwner.find(xid);
  if (it != m.foreignOwner.end()) return it->second;
  ::Window owner = 0;
  if (!XGetTransientForHint(m.display, xid, &owner)) owner = 0;
  m.foreignOwner[xid] = owner;
  return owner;
}

bool EnsureClipboardWindow(Display* display, ClipboardSelection& c) {
  if (c.window != 0) return true;
  c.window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  if (c.window == 0) return false;
  c.clipboard = XInternAtom(display, "CLIPBOARD", False);
  c.utf8 = XInternAtom(display, "UTF8_STRING", False);
  c.targets = XInternAtom(display, "TARGETS", False);
  c.text = XInternAtom(display, "TEXT", False);
  c.incr = XInternAtom(display, "INCR", False);
  c.property = XInternAtom(display, "ZELVO_CLIPBOARD", False);
  return true;
}

// UTF-16 as Latin-1 bytes (what STRING carries); characters beyond it become '?'.
std::string Latin1Of(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return out;
}

std::u16string FromLatin1(const std::string& bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(b)));
  return out;
}

// Answers another program's request for the selection we own.
void ServeSelectionRequest(Display* display, const ClipboardSelection& c,
                           const XSelectionRequestEvent& r) {
  XSelectionEvent answer{};
  answer.type = SelectionNotify;
  answer.display = display;
  answer.requestor = r.requestor;
  answer.selection = r.selection;
  answer.target = r.target;
  answer.time = r.time;
  // Clients of the old convention name no property: the target is the property then.
  const Atom property = r.property != kXNone ? r.property : r.target;
  answer.property = property;
  if (!c.owner || r.selection != c.clipboard) {
    answer.property = kXNone;
  } else if (r.target == c.targets) {
    const Atom offered[] = {c.targets, c.utf8, XA_STRING, c.text};
    XChangeProperty(display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), std::size(offered));
  } else if (r.target == c.utf8 || r.target == c.text) {
    XChangeProperty(display, r.requestor, property, c.utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(c.utf8Text.data()),
                    static_cast<int>(c.utf8Text.size()));
  } else if (r.target == XA_STRING) {
    const std::string latin1 = Latin1Of(Utf8ToWide(c.utf8Text));
    XChangeProperty(display, r.requestor, property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()),
                    static_cast<int>(latin1.size()));
  } else {
    answer.property = kXNone;
  }
  XSendEvent(display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
  XFlush(display);
}

// Asks the owner for the selection in one target and waits for its answer until the clock
// passes deadlineNs. The answer's bytes; false when refused, late or incremental.
bool RequestSelection(Display* display, const ClipboardSelection& c, Atom target,
                      const zsys::Clock& clock, int64_t deadlineNs, std::string* bytes) {
  // An answer that came after an earlier request gave up is no answer to this one.
  XEvent stale;
  XPending(display);
  while (XCheckTypedWindowEvent(display, c.window, SelectionNotify, &stale)) {
  }
  XDeleteProperty(display, c.window, c.property);
  XConvertSelection(display, c.clipboard, target, c.property, c.window, CurrentTime);
  XFlush(display);
  XEvent e;
  for (;;) {
    XPending(display);  // reads what arrived, so the check below sees it
    if (XCheckTypedWindowEvent(display, c.window, SelectionNotify, &e)) break;
    const int64_t left = deadlineNs - clock.NowNs();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    const int sliceMs =
        static_cast<int>(std::min<int64_t>((left + 999'999) / 1'000'000, kClipboardPollSliceMs));
    poll(&fd, 1, sliceMs);
  }
  if (e.xselection.property == kXNone || e.xselection.target != target) return false;
  Atom type = kXNone;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Up to 16 MiB of 32-bit units in one read: a clipboard text is far smaller.
  constexpr long kMaxUnits = 4L << 20;
  const int status = XGetWindowProperty(display, c.window, c.property, 0, kMaxUnits, True,
                                        AnyPropertyType, &type, &format, &count, &after, &data);
  const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (status != Success || !data || type == c.incr || format != 8) return false;
  bytes->assign(reinterpret_cast<const char*>(data), count);
  return true;
}

}  // namespace

void X11WindowSystem::SetClipboardText(std::u16string text) {
  Impl& m = *impl_;
  if (!m.started || !EnsureClipboardWindow(m.display, m.clip)) {
    WindowSystem::SetClipboardText(std::move(text));
    return;
  }
  m.clip.utf8Text = WideToUtf8(text);
  XSetSelectionOwner(m.display, m.clip.clipboard, m.clip.window, CurrentTime);
  m.clip.owner = XGetSelectionOwner(m.display, m.clip.clipboard) == m.clip.window;
  XFlush(m.display);
  WindowSystem::SetClipboardText(std::move(text));
}

std::u16string X11WindowSystem::ClipboardText() const {
  Impl& m = *impl_;
  if (!m.started || !EnsureClipboardWindow(m.display, m.clip)) {
    return WindowSystem::ClipboardText();
  }
  const ::Window owner = XGetSelectionOwner(m.display, m.clip.clipboard);
  if (owner == kXNone) return {};
  if (owner == m.clip.window) return Utf8ToWide(m.clip.utf8Text);
  const int64_t deadline = Clock().NowNs() + kClipboardWaitMs * 1'000'000;
  std::string bytes;
  if (RequestSelection(m.display, m.clip, m.clip.utf8, Clock(), deadline, &bytes)) {
    return Utf8ToWide(bytes);
  }
  if (Clock().NowNs() < deadline &&
      RequestSelection(m.display, m.clip, XA_STRING, Clock(), deadline, &bytes)) {
    return FromLatin1(bytes);
  }
  return {};
}

bool X11WindowSystem::Available(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (why) *why = "DISPLAY is not set";
    return false;
  }
  Display* d = OpenDisplay(name);
  if (!d) {
    if (why) *why = std::string("cannot open display ") + name;
    return false;
  }
  KeepProbe(d);
  return true;
}

int X11WindowSystem::ErrorCount() { return gErrors.load(); }

X11WindowSystem::X11WindowSystem(zsys::Clock& clock)
    : WindowSystem(clock), impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  // Native Wayland can neither place windows nor read the global pointer: X11 (XWayland) it is.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // A second press counts as a double click only this close to the first (SDL's own 32 px
  // spans a neighbouring list row).
  SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, std::to_string(kDoubleClickRadiusPx).c_str());
  m.display = OpenDisplay(nullptr);
  if (!m.display) {
    m.error = std::string("cannot open the X display: ") + std::strerror(errno);
    Log(m.error);
    return;
  }
  KeepProbe(nullptr);  // the server has this connection now
  int sdlStart = SDL_InitSubSystem(SDL_INIT_VIDEO);
  for (int i = 0; sdlStart != 0 && i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sdlStart = SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  if (sdlStart != 0) {
    m.error = std::string("SDL video: ") + SDL_GetError();
    Log(m.error);
    XCloseDisplay(m.display);
    m.display = nullptr;
    return;
  }
  XSetErrorHandler(OnXError);
  // SDL's copies of the X events it reads: the pointer events' places on the screen.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  m.started = true;
  m.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int major = 0;
  int minor = 0;
  Bool pixmaps = False;
  m.shm = XShmQueryVersion(m.display, &major, &minor, &pixmaps) == True;
  m.shmPixmaps = m.shm && pixmaps == True && XShmPixmapFormat(m.display) == ZPixmap;

  const int screen = DefaultScreen(m.display);
  const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
  const Atom cm = XInternAtom(m.display, selection.c_str(), False);
  XVisualInfo info;
  if (XGetSelectionOwner(m.display, cm) != kXNone &&
      XMatchVisualInfo(m.display, screen, 32, TrueColor, &info)) {
    m.transparent = true;
    m.argbVisual = info.visualid;
    Log("a compositor runs: windows get the 32-bit ARGB visual 0x" + [&] {
      char hex[32];
      std::snprintf(hex, sizeof hex, "%lx", info.visualid);
      return std::string(hex);
    }());
  } else {
    Log("no compositor: windows are opaque on the default visual");
  }

  int errorBase = 0;
  if (XRRQueryExtension(m.display, &m.randrEvent, &errorBase)) {
    XRRSelectInput(m.display, RootWindow(m.display, screen), RRScreenChangeNotifyMask);
  }
  XSelectInput(m.display, RootWindow(m.display, screen), PropertyChangeMask);
  m.clientListStacking = XInternAtom(m.display, "_NET_CLIENT_LIST_STACKING", False);
  m.wmSelection = XInternAtom(m.display, ("WM_S" + std::to_string(screen)).c_str(), False);
  m.wmState = XInternAtom(m.display, "WM_STATE", False);
  m.wmProtocols = XInternAtom(m.display, "WM_PROTOCOLS", False);
  m.wmDeleteWindow = XInternAtom(m.display, "WM_DELETE_WINDOW", False);
  m.netWmState = XInternAtom(m.display, "_NET_WM_STATE", False);
  m.netWmStateHidden = XInternAtom(m.display, "_NET_WM_STATE_HIDDEN", False);
  m.netWorkArea = XInternAtom(m.display, "_NET_WORKAREA", False);
  m.netWmUserTime = XInternAtom(m.display, "_NET_WM_USER_TIME", False);
  RefreshMonitors();
}

X11WindowSystem::~X11WindowSystem() {
  DestroyAll();
  Impl& m = *impl_;
  if (!m.started) return;
  for (auto& [shape, cursor] : m.cursors) SDL_FreeCursor(cursor);
  if (m.wakeFd >= 0) close(m.wakeFd);
  XSync(m.display, False);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  XSetErrorHandler(OnXError);  // SDL's shutdown puts the default back
  XCloseDisplay(m.display);
}

bool X11WindowSystem::Started() const { return impl_->started; }

const std::string& X11WindowSystem::LastError() const { return impl_->error; }

bool X11WindowSystem::Transparent() const { return impl_->transparent; }

uint64_t X11WindowSystem::NativeId(WindowHandle window) const {
  const auto it = impl_->windows.find(window);
  return it == impl_->windows.end() ? 0 : it->second.xid;
}

void X11WindowSystem::RefreshMonitors() {
  Impl& m = *impl_;
  if (!m.display) return;
  const ::Window root = DefaultRootWindow(m.display);
  std::vector<MonitorInfo> monitors;
  int count = 0;
  XRRMonitorInfo* list = XRRGetMonitors(m.display, root, True, &count);
  for (int i = 0; i < count; ++i) {
    const ScreenRect r{list[i].x, list[i].y, list[i].x + list[i].width, list[i].y + list[i].height};
    monitors.push_back({r, r});
    // The primary first, as the layer's primary is the one at the origin or else the first.
    if (list[i].primary && i > 0) std::swap(monitors.front(), monitors.back());
  }
  if (list) XRRFreeMonitors(list);
  if (monitors.empty()) {
    const int s = DefaultScreen(m.display);
    const ScreenRect r{0, 0, DisplayWidth(m.display, s), DisplayHeight(m.display, s)};
    monitors.push_back({r, r});
  }
  // Work area: _NET_WORKAREA of the first desktop within each monitor; none: the whole monitor.
  const Atom workArea = XInternAtom(m.display, "_NET_WORKAREA", True);
  if (workArea != kXNone) {
    Atom type = kXNone;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m.display, root, workArea, 0, 4, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && format == 32 && items >= 4) {
      const long* v = reinterpret_cast<const long*>(data);
      const ScreenRect work{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                            static_cast<int32_t>(v[0] + v[2]), static_cast<int32_t>(v[1] + v[3])};
      for (MonitorInfo& mon : monitors) mon.work = Intersect(mon.rect, work);
    }
    if (data) XFree(data);
  }
  SetMonitors(std::move(monitors));
}

namespace {

// Top-down BGRA rows of an image read from the server (alpha 255 unless it has 32 bits).
void ImageToBgra(XImage* image, int w, int h, std::vector<uint8_t>* bgra) {
  bgra->assign(static_cast<size_t>(w) * h * 4, 0);
  const bool alpha = image->depth == 32;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      uint8_t* d = bgra->data() + (static_cast<size_t>(y) * w + x) * 4;
      d[0] = static_cast<uint8_t>(p);
      d[1] = static_cast<uint8_t>(p >> 8);
      d[2] = static_cast<uint8_t>(p >> 16);
      d[3] = alpha ? static_cast<uint8_t>(p >> 24) : 255;
    }
  }
}

}  // namespace

bool X11WindowSystem::CaptureScreen(std::vector<uint8_t>* bgra, int32_t* width, int32_t* height) {
  Impl& m = *impl_;
  if (!m.display || !bgra) return false;
  const ::Window root = DefaultRootWindow(m.display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(m.display, root, &attributes)) return false;
  const int w = attributes.width;
  const int h = attributes.height;
  XSync(m.display, False);
  XImage* image = XGetImage(m.display, root, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image) return false;
  ImageToBgra(image, w, h, bgra);
  XDestroyImage(image);
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

bool X11WindowSystem::Capture(WindowHandle window, std::vector<uint8_t>* bgra, int32_t* width,
                              int32_t* height) {
  Impl& m = *impl_;
  const auto it = m.windows.find(window);
  ScreenRect r;
  if (it == m.windows.end() || !GetRect(window, &r) || !bgra) return false;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  XSync(m.display, False);
  XImage* image = XGetImage(m.display, it->second.xid, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image) return false;
  bgra->assign(static_cast<size_t>(w) * h * 4, 0);
  const bool alpha = image->depth == 32;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      uint8_t* d = bgra->data() + (static_cast<size_t>(y) * w + x) * 4;
      d[0] = static_cast<uint8_t>(p);
      d[1] = static_cast<uint8_t>(p >> 8);
      d[2] = static_cast<uint8_t>(p >> 16);
      d[3] = alpha ? static_cast<uint8_t>(p >> 24) : 255;
    }
  }
  XDestroyImage(image);
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

std::vector<uint64_t> X11WindowSystem::ConnectionIds() const {
  std::vector<uint64_t> ids;
  if (!impl_->started) return ids;
  ids.push_back(XAllocID(impl_->display));
  if (impl_->sdlDisplay) ids.push_back(XAllocID(impl_->sdlDisplay));
  return ids;
}

void X11WindowSystem::Sync() {
  Impl& m = *impl_;
  if (!m.started) return;
  XSync(m.display, False);
  if (m.sdlDisplay) XSync(m.sdlDisplay, False);
  PumpOnce();
}

uint64_t X11WindowSystem::SdlPumps() const { return impl_->sdlPumps; }

// Asked of the server: SDL's global state can lag behind until its next pump, which makes
// window drags that follow the pointer stop short.
Point X11WindowSystem::CursorPos() const {
  int x = 0;
  int y = 0;
  if (impl_->display) {
    ::Window root = 0;
    ::Window child = 0;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    if (XQueryPointer(impl_->display, DefaultRootWindow(impl_->display), &root, &child, &x, &y, &wx,
                      &wy, &mask)) {
      return {x, y};
    }
  }
  if (impl_->started) SDL_GetGlobalMouseState(&x, &y);
  return {x, y};
}

bool X11WindowSystem::NativeCreate(const WindowRecord& record) {
  Impl& m = *impl_;
  if (!m.started) return false;
  // SDL sets and restores handlers of its own around some calls: keep ours in place.
  XSetErrorHandler(OnXError);
  Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
  switch (record.kind) {
    case WindowKind::TopLevel:
      break;
    case WindowKind::Tool:
      flags |= SDL_WINDOW_UTILITY | SDL_WINDOW_SKIP_TASKBAR;
      break;
    case WindowKind::Tip:
      flags |= SDL_WINDOW_TOOLTIP | SDL_WINDOW_SKIP_TASKBAR;
      break;
    case WindowKind::Popup:
      flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
      break;
  }
  // The visual is handed to SDL before each window is made.
  SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID,
              m.transparent ? std::to_string(m.argbVisual).c_str() : "");
  const ScreenRect& r = record.rect;
  SDL_Window* sdl =
      SDL_CreateWindow(record.title.c_str(), r.left, r.top, std::max(1, r.right - r.left),
                       std::max(1, r.bottom - r.top), flags);
  if (!sdl) {
    Log(std::string("SDL window: ") + SDL_GetError());
    return false;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) {
    Log("not an X11 window");
    SDL_DestroyWindow(sdl);
    return false;
  }
  NativeWindow w;
  w.sdl = sdl;
  w.xid = info.info.x11.window;
  w.opaqueColor = record.opaqueColor;
  w.kind = record.kind;
  w.mapWithFirstFrame = record.mapWithFirstFrame;
  m.sdlDisplay = info.info.x11.display;
  XWindowAttributes attrs;
  if (XGetWindowAttributes(m.display, w.xid, &attrs)) {
    w.visual = attrs.visual;
    w.depth = attrs.depth;
    w.colormap = attrs.colormap;
  }
  w.gc = XCreateGC(m.display, w.xid, 0, nullptr);
  // SDL made the size hints of a window that does not resize: min = max = the size made.
  w.hintedWidth = std::max(1, r.right - r.left);
  w.hintedHeight = std::max(1, r.bottom - r.top);
  // The window manager's minimise and restore show in the window's state properties; a map
  // shows it too when no window manager is left to set them (one that quits maps its windows).
  XSelectInput(m.display, w.xid, PropertyChangeMask | StructureNotifyMask);
  if (record.owner != 0) {
    const auto owner = m.windows.find(record.owner);
    if (owner != m.windows.end()) XSetTransientForHint(m.display, w.xid, owner->second.xid);
  }
  if (record.kind == WindowKind::Tip || record.kind == WindowKind::Popup) {
    // Tips and menus never take the keyboard from a window manager.
    XWMHints* hints = XGetWMHints(m.display, w.xid);
    XWMHints fresh{};
    XWMHints* set = hints ? hints : &fresh;
    set->flags |= InputHint;
    set->input = False;
    XSetWMHints(m.display, w.xid, set);
    if (hints) XFree(hints);
  }
  if (record.kind == WindowKind::Tip) {
    // An empty input region: clicks go to what is below.
    XShapeCombineRectangles(m.display, w.xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  }
  XFlush(m.display);
  m.bySdlId[SDL_GetWindowID(sdl)] = record.handle;
  m.windows.emplace(record.handle, std::move(w));
  return true;
}

void X11WindowSystem::NativeDestroy(WindowHandle window) {
  Impl& m = *impl_;
  const auto it = m.windows.find(window);
  if (it == m.windows.end()) return;
  XSetErrorHandler(OnXError);
  NativeWindow& w = it->second;
  m.FreeImage(w);
  if (w.gc) XFreeGC(m.display, w.gc);
  XFlush(m.display);
  m.bySdlId.erase(SDL_GetWindowID(w.sdl));
  m.drops.erase(SDL_GetWindowID(w.sdl));
  SDL_DestroyWindow(w.sdl);
  // SDL 2.26 leaves the colormap it made for a window behind in some cases and frees it in
  // others: free what is left, tolerating one already gone.
  if (w.colormap != 0 && w.colormap != DefaultColormap(m.display, DefaultScreen(m.display))) {
    gFreeingColormaps.store(true);
    XFreeColormap(m.display, w.colormap);
    XSync(m.display, False);
    gFreeingColormaps.store(false);
  }
  m.windows.erase(it);
  m.pendingMoves.Forget(window);
  std::erase(m.selfMinimized, window);
  std::erase_if(m.hiddenWithOwner, [window](const std::pair<WindowHandle, WindowHandle>& p) {
    return p.first == window || p.second == window;
  });
  if (m.grabbed == window) {
    XUngrabPointer(m.sdlDisplay, CurrentTime);
    m.grabbed = 0;
  }
  if (m.captured == window) m.captured = 0;
}

void X11WindowSystem::NativeSetOwner(WindowHandle window, WindowHandle owner) {
  Impl& m = *impl_;
  const auto it = m.windows.find(window);
  if (it == m.windows.end()) return;
  XSetErrorHandler(OnXError);
  const auto up = owner != 0 ? m.windows.find(owner) : m.windows.end();
  if (up != m.windows.end()) {
    XSetTransientForHint(m.display, it->second.xid, up->second.xid);
  } else {
    XDeleteProperty(m.display, it->second.xid, XA_WM_TRANSIENT_FOR);
  }
  // A round trip, not a flush: the property is in place before any later request on SDL's
  // connection (a show, a move) reaches the server.
  XSync(m.display, False);
}

void X11WindowSystem::NativeRaise(WindowHandle window) {
  Impl& m = *impl_;
  const auto it = m.windows.find(window);
  if (it == m.windows.end()) return;
  // On SDL's connection, after its own requests; a window manager gets it as a restacking
  // request and leaves the focus where it is.
  Display* const display = m.sdlDisplay ? m.sdlDisplay : m.display;
  XRaiseWindow(display, it->second.xid);
  XFlush(display);
}

void X11WindowSystem::NativeRaiseForeign(WindowHandle window) {
  Impl& m = *impl_;
  const auto it = m.windows.find(window);
  if (it == m.windows.end()) return;
  // After the window's own raise, on the same connection; a window manager gets each as a
  // restacking request. Windows transient for those raised go up after them.
  Display* const display = m.sdlDisplay ? m.sdlDisplay : m.display;
  gTouchingForeign.store(true);
  std::vector<::Window> owners{it->second.xid};
  for (const ::Window top : TopLevels(m)) {
    if (m.HandleOfXid(top) != 0) continue;
    const ::Window owner = ForeignOwner(m, top);
    if (owner == 0 || std::find(owners.begin(), owners.end(), owner) == owners.end()) continue;
    XRaiseWindow(display, top);
    owners.push_back(top);
  }
  // Done by the server before the flag goes: a window that went meanwhile is no error.
  XSync(display, False);
  gTouchingForeign.store(false);
}

void X11WindowSystem::SyncStacking() {
  Impl& m = *impl_;
  // A raise just asked on SDL's connection is in the order read.
  if (m.sdlDisplay) XSync(m.sdlDisplay, False);
  gTouchingForeign.store(true);
  const std::vector<::Window> tops = TopLevels(m);
  std::vector<WindowHandle> ours;
  std::unordered_map<::Window, size_t> place;  // our windows' places in tops
  bool waitsForForeign = false;
  for (size_t i = 0; i < tops.size(); ++i) {
    const WindowHandle h = m.HandleOfXid(tops[i]);
    if (h == 0) continue;
    ours.push_back(h);
    place[tops[i]] = i;
    const WindowRecord* r = Record(h);
    if (r && r->foreignModals > 0) waitsForForeign = true;
  }
  // Another program's window modal for one of ours that lies under it.
  bool foreignBelow = false;
  for (size_t i = 0; waitsForForeign && i < tops.size() && !foreignBelow; ++i) {
    if (m.HandleOfXid(tops[i]) != 0) continue;
    const ::Window owner = ForeignOwner(m, tops[i]);
    const auto at = owner != 0 ? place.find(owner) : place.end();
    if (at == place.end() || at->second < i) continue;
    const WindowRecord* r = Record(m.HandleOfXid(owner));
    foreignBelow = r && r->foreignModals > 0;
  }
  gTouchingForeign.store(false);
  // A lift the server did not carry out (a window manager's policy) is not asked again.
  if (tops == m.liftedFrom) return;
  if (NoteStacking(ours, foreignBelow)) {
    m.liftedFrom = tops;
  } else {
    m.liftedFrom.clear();
  }
}

namespace {

// Gives the window the server's keyboard. A click's claim (forClick) leaves it where a window
// of ours holds it already (keys reach the layer's focus through any of them) or where it
// follows the pointer. A focus set by the program moves it from another window of ours too: a
// window manager hands the keyboard on by its own rules when a window goes (another program's
// chooser, a dialog), and the window it picked would stay the active one, its keys its own.
void TakeKeyboard(const X11WindowSystem::Impl& m, const NativeWindow& w, bool forClick) {
  if (w.kind == WindowKind::Tip) return;
  Display* const display = m.sdlDisplay ? m.sdlDisplay : m.display;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == w.xid) return;
  const bool ours = m.HandleOfXid(focus) != 0;
  if ((ours && (forClick || w.kind == WindowKind::Popup)) || (forClick && focus == PointerRoot))
    return;
  if (w.kind == WindowKind::Popup) {
    // A menu's keys come through the window of ours that holds the keyboard; with none it takes
    // the keyboard itself, which goes back to the pointer's window when the menu goes.
    XSetInputFocus(display, w.xid, RevertToPointerRoot, CurrentTime);
    XFlush(display);
    return;
  }
  SDL_SetWindowInputFocus(w.sdl);
}

}  // namespace

void X11WindowSystem::NativeSetFocus(WindowHandle window) {
  // When the focused window went (a closed message box, a hidden window) the server may keep
  // the keyboard nowhere, or on the root, until a click: it goes to this window instead.
  const auto it = impl_->windows.find(window);
  if (it != impl_->windows.end()) TakeKeyboard(*impl_, it->second, false);
}

void X11WindowSystem::NativeClaimKeyboard(WindowHandle window) {
  // A window manager gives the keyboard to the window clicked; without one nothing does when
  // it is on no window (its window went) or on another program's. Where it follows the pointer
  // it is ours while the pointer is.
  const auto it = impl_->windows.find(window);
  if (it != impl_->windows.end() && !WindowManagerRuns(*impl_))
    TakeKeyboard(*impl_, it->second, true);
}

void X11WindowSystem::NativeSetRect(WindowHandle window, const ScreenRect& rect) {
  NativeSetRects({{window, rect}});
}

void X11WindowSystem::NativeSetRects(
    const std::vector<std::pair<WindowHandle, ScreenRect>>& changes) {
  // One request per window and one flush, so the server applies the group's moves together.
  // They go on SDL's connection, where its maps and raises go too: the server keeps the order
  // of one connection only. SDL's own calls are not used: its size call writes the size hints
  // again with the place the window was made at as a place the user chose, raises the window
  // and moves it to where SDL last thought it was, and its move waits for the window manager.
  Impl& m = *impl_;
  Display* const display = m.sdlDisplay ? m.sdlDisplay : m.display;
  bool any = false;
  for (const auto& [window, rect] : changes) {
    const auto it = m.windows.find(window);
    if (it == m.windows.end()) continue;
    NativeWindow& w = it->second;
    const int width = std::max(1, rect.right - rect.left);
    const int height = std::max(1, rect.bottom - rect.top);
    const WindowRecord* record = Record(window);
    const bool sameSize = record && record->rect.right - record->rect.left == width &&
                          record->rect.bottom - record->rect.top == height;
    m.pendingMoves.Requested(window, {rect.left, rect.top});
    if (w.hintedWidth != width || w.hintedHeight != height) {
      // The window does not resize under the user's hand: the hints say its new size as both
      // bounds before the request, or a window manager holds it at the old one.
      XSizeHints* hints = XAllocSizeHints();
      if (hints) {
        hints->flags = USPosition | PMinSize | PMaxSize;
        hints->x = rect.left;
        hints->y = rect.top;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        XSetWMNormalHints(display, w.xid, hints);
        XFree(hints);
      }
      w.hintedWidth = width;
      w.hintedHeight = height;
    }
    if (sameSize) {
      XMoveWindow(display, w.xid, rect.left, rect.top);
    } else {
      XMoveResizeWindow(display, w.xid, rect.left, rect.top, static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
    }
    any = true;
  }
  if (any) XFlush(display);
}

namespace {

int64_t SteadyMs() { return zsys::SteadyClock().NowMs(); }

void ShowSdlWindow(const X11WindowSystem::Impl& m, NativeWindow& w, ShowCommand command) {
  SDL_Window* sdl = w.sdl;
  Display* const display = m.sdlDisplay ? m.sdlDisplay : m.display;
  switch (command) {
    case ShowCommand::Hide:
      if (w.mappedSelf && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) == 0) {
        // Mapped by us and SDL has not seen it yet: its hide would do nothing.
        XWithdrawWindow(display, w.xid, DefaultScreen(display));
        XFlush(display);
      } else {
        SDL_HideWindow(sdl);
      }
      w.mappedSelf = false;
      break;
    case ShowCommand::Show:
      SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
      XDeleteProperty(display, w.xid, m.netWmUserTime);
      w.mappedSelf = false;
      SDL_ShowWindow(sdl);
      SDL_RaiseWindow(sdl);
      if (w.kind != WindowKind::Tip) SDL_SetWindowInputFocus(sdl);
      break;
    case ShowCommand::ShowNoActivate: {
      // Mapped here, not by SDL: without a window manager SDL gives each window it maps the
      // keyboard, which is left on no window when that one goes. A window manager reads the
      // zero user time as "do not activate"; SDL hears of the map from the server.
      const unsigned long never = 0;
      XChangeProperty(display, w.xid, m.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&never), 1);
      XMapRaised(display, w.xid);
      XFlush(display);
      w.mappedSelf = true;
      break;
    }
    case ShowCommand::Minimize:
      SDL_MinimizeWindow(sdl);
      break;
    case ShowCommand::Restore:
      SDL_RestoreWindow(sdl);
      break;
  }
}

}  // namespace

void X11WindowSystem::NativeShow(WindowHandle window, ShowCommand command) {
  Impl& m = *impl_;
  const auto it = m.windows.find(window);
  if (it == m.windows.end()) return;
  NativeWindow& w = it->second;
  Display* const display = m.sdlDisplay ? m.sdlDisplay : m.display;
  const auto self = std::find(m.selfMinimized.begin(), m.selfMinimized.end(), window);
  // A window shown or hidden by its own command no longer waits for its owner's restore.
  std::erase_if(m.hiddenWithOwner, [window](const std::pair<WindowHandle, WindowHandle>& p) {
    return p.second == window;
  });
  if (command == ShowCommand::Minimize) {
    if (self != m.selfMinimized.end()) return;  // off the screen already
    if (!WindowManagerRuns(m)) {
      // No window manager carries a minimise out: the window would stay on the screen with its
      // last picture while the layer paints it no more. It goes off the screen here instead, and
      // comes back with the next show or restore; the shown windows it owns go with it.
      for (const WindowHandle owned : OwnedShownWindows(window)) {
        const auto o = m.windows.find(owned);
        if (o == m.windows.end() || o->second.heldShow >= 0) continue;
        XUnmapWindow(display, o->second.xid);
        m.hiddenWithOwner.emplace_back(window, owned);
      }
      XUnmapWindow(display, w.xid);
      XFlush(display);
      m.selfMinimized.push_back(window);
      return;
    }
  } else if (self != m.selfMinimized.end()) {
    m.selfMinimized.erase(self);
    if (command != ShowCommand::Hide) {
      // Mapped before SDL's own show, which may not know yet that it went; its owned windows
      // after it, above it.
      XMapWindow(display, w.xid);
      for (auto it = m.hiddenWithOwner.begin(); it != m.hiddenWithOwner.end();) {
        if (it->first != window) {
          ++it;
          continue;
        }
        const auto o = m.windows.find(it->second);
        if (o != m.windows.end()) XMapRaised(display, o->second.xid);
        it = m.hiddenWithOwner.erase(it);
      }
      XSync(display, False);
    } else {
      std::erase_if(m.hiddenWithOwner, [window](const std::pair<WindowHandle, WindowHandle>& p) {
        return p.first == window;
      });
    }
  }
  const bool showing = command == ShowCommand::Show || command == ShowCommand::ShowNoActivate;
  if (showing && !w.mappedSelf && (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_SHOWN) == 0) {
    // Not on the screen yet: a window manager may place it elsewhere as it maps it (keeping it on
    // the screen), which is no place the program gave it.
    ScreenRect placed;
    if (GetPlacedRect(window, &placed)) m.pendingMoves.Mapping(window, {placed.left, placed.top});
  } else if (command == ShowCommand::Hide) {
    m.pendingMoves.Mapped(window);
  }
  if (showing && w.mapWithFirstFrame && !w.framed && w.visual) {
    // It maps when its first frame comes (NativePresent), or when the wait runs out.
    if (w.heldShow < 0) w.heldSinceMs = SteadyMs();
    w.heldShow = static_cast<int>(command);
    return;
  }
  if (command == ShowCommand::Hide) w.heldShow = -1;
  ShowSdlWindow(m, w, command);
}

std::vector<WindowHandle> X11WindowSystem::OwnedShownWindows(WindowHandle owner) const {
  std::vector<WindowHandle> out;
  constexpr int kMaxOwnerSteps = 32;
  for (const auto& [handle, w] : impl_->windows) {
    const WindowRecord* r = Record(handle);
    if (!r || !r->visible || r->minimized || r->destroying) continue;
    WindowHandle up = r->owner;
    for (int i = 0; up != 0 && up != owner && i < kMaxOwnerSteps; ++i) {
      const WindowRecord* u = Record(up);
      up = u ? u->owner : 0;
    }
    if (up == owner) out.push_back(handle);
  }
  return out;
}

void X11WindowSystem::MapHeldWindow(NativeWindow& w, int32_t width, int32_t height) {
  Impl& m = *impl_;
  const ShowCommand command = static_cast<ShowCommand>(w.heldShow);
  w.heldShow = -1;
  m.lateMapped.store(true);
  // The frame becomes the window's background for the map, so the server paints it as the
  // window appears; the background goes again once the map is done.
  Pixmap frame = 0;
  if (w.image && width > 0 && height > 0) {
    // The shared image itself when the server can take it as a pixmap: no copy of the frame.
    const bool sharedPixmap = w.shmAttached && m.shmPixmaps && w.image->width == width &&
                              w.image->height == height &&
                              w.image->bytes_per_line == width * (w.image->bits_per_pixel / 8);
    if (sharedPixmap) {
      frame = XShmCreatePixmap(m.display, w.xid, w.image->data, &w.shm,
                               static_cast<unsigned>(width), static_cast<unsigned>(height),
                               static_cast<unsigned>(w.depth));
    } else {
      frame = XCreatePixmap(m.display, w.xid, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), static_cast<unsigned>(w.depth));
      if (w.shmAttached) {
        XShmPutImage(m.display, frame, w.gc, w.image, 0, 0, 0, 0, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
      } else {
        XPutImage(m.display, frame, w.gc, w.image, 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
      }
    }
    XSetWindowBackgroundPixmap(m.display, w.xid, frame);
  }
  // The map goes out on SDL's connection: the background is in place before it.
  XSync(m.display, False);
  ShowSdlWindow(m, w, command);
  if (frame == 0) return;
  if (m.sdlDisplay) XSync(m.sdlDisplay, False);
  XSetWindowBackgroundPixmap(m.display, w.xid, kXNone);
  XFreePixmap(m.display, frame);
  XFlush(m.display);
}

bool X11WindowSystem::CloseRequestWaiting(WindowHandle window) {
  Impl& m = *impl_;
  const auto it = m.windows.find(window);
  if (!m.sdlDisplay || it == m.windows.end()) return false;
  struct Look {
    ::Window xid;
    Atom protocols;
    Atom close;
    bool found;
  } look{it->second.xid, m.wmProtocols, m.wmDeleteWindow, false};
  // The predicate takes no event (SDL reads them all in their order later); it only notes the
  // close. The call reads what came on the connection without waiting.
  XEvent e;
  XCheckIfEvent(
      m.sdlDisplay, &e,
      [](Display*, XEvent* event, XPointer arg) -> Bool {
        auto* l = reinterpret_cast<Look*>(arg);
        const XClientMessageEvent& c = event->xclient;
        if (event->type == ClientMessage && c.window == l->xid && c.message_type == l->protocols &&
            static_cast<Atom>(c.data.l[0]) == l->close)
          l->found = true;
        return False;
      },
      reinterpret_cast<XPointer>(&look));
  return look.found;
}

bool X11WindowSystem::PutKeptFrame(WindowHandle window) {
  Impl& m = *impl_;
  const auto it = m.windows.find(window);
  if (it == m.windows.end()) return false;
  NativeWindow& w = it->second;
  // Only a frame that was put whole or in parts over a whole one, and not written over since.
  if (!w.image || !w.framed || w.imageFresh || w.heldShow >= 0 || NeedsWholeFrame(window))
    return false;
  ScreenRect r;
  if (!GetRect(window, &r) || r.right - r.left != w.image->width ||
      r.bottom - r.top != w.image->height) {
    return false;
  }
  const auto width = static_cast<unsigned>(w.image->width);
  const auto height = static_cast<unsigned>(w.image->height);
  if (w.shmAttached) {
    XShmPutImage(m.display, w.xid, w.gc, w.image, 0, 0, 0, 0, width, height, False);
    w.putPending = true;
  } else {
    XPutImage(m.display, w.xid, w.gc, w.image, 0, 0, 0, 0, width, height);
  }
  XFlush(m.display);
  return true;
}

void X11WindowSystem::MapOverdueWindows(int64_t* nextMs) {
  int64_t now = -1;  // read only when a window waits
  for (auto& [handle, w] : impl_->windows) {
    if (w.heldShow < 0) continue;
    if (now < 0) now = SteadyMs();
    const int64_t due = w.heldSinceMs + kFirstFrameMapWaitMs;
    if (now >= due) {
      Log("a window mapped without its first frame");
      MapHeldWindow(w, 0, 0);
    } else if (nextMs) {
      *nextMs = std::min(*nextMs, due - now);
    }
  }
}

void X11WindowSystem::NativeSetCapture(WindowHandle window) {
  Impl& m = *impl_;
  if (!m.started) return;
  // A grab moved to another window during its drag keeps the drag's button.
  const uint8_t dragButton = m.pressing != 0 ? m.pressing : m.grabbed != 0 ? m.grabButton : 0;
  m.grabButton = 0;
  // A grab we hold is replaced by the next grab on SDL's connection, which X does at once: an
  // ungrab before it would leave the pointer free for a moment, and a release then goes to
  // whatever is under the pointer, unseen by SDL. It is let go only when the capture ends or no
  // new grab takes its place.
  const bool held = m.grabbed != 0;
  m.grabbed = 0;
  const auto letGo = [&m, held] {
    if (!held) return;
    XUngrabPointer(m.sdlDisplay, CurrentTime);
    XFlush(m.sdlDisplay);
  };
  m.captured = window;
  if (window == 0) {
    letGo();
    SDL_CaptureMouse(SDL_FALSE);
    return;
  }
  // A capture for a press starts where the press was delivered: the pointer may have moved on
  // (and the button come up) before the grab was in place, and that move is then delivered like
  // any other under it, before the release.
  m.grabPoint = m.pressing != 0 ? m.pressPoint : CursorPos();
  const auto it = m.windows.find(window);
  // SDL's capture is a grab on the same connection: it replaces ours. SDL grabs for the window
  // that holds the keyboard, so it is taken only when that is this window (a menu shown without
  // activation leaves the keyboard with the window below it).
  if (it != m.windows.end() && SDL_GetKeyboardFocus() == it->second.sdl &&
      SDL_CaptureMouse(SDL_TRUE) == 0) {
    return;
  }
  // SDL captures only while one of its windows holds the keyboard focus. Without it, a pointer
  // grab on SDL's own connection keeps the drag's motion and release coming: SDL still sees the
  // release, and the moves outside the windows come from its copies of the X events (see
  // NativePump). Like SDL's own grab it takes every pointer event for the grabbing window (no
  // owner events): with owner events the server would send a move over one of the windows as
  // the XInput 2 motion SDL selects there, which carries no core event's place on the screen.
  if (it == m.windows.end() || !m.sdlDisplay) {
    letGo();
    return;
  }
  const unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  if (XGrabPointer(m.sdlDisplay, it->second.xid, False, mask, GrabModeAsync, GrabModeAsync, kXNone,
                   kXNone, CurrentTime) != GrabSuccess) {
    Log("pointer grab refused: a drag stops at the window's edge");
    letGo();
    return;
  }
  XFlush(m.sdlDisplay);
  m.grabbed = window;
  m.grabButton = dragButton;
}

void X11WindowSystem::NativeSetCursor(CursorShape shape) {
  Impl& m = *impl_;
  if (!m.started) return;
  SDL_Cursor*& cursor = m.cursors[static_cast<int>(shape)];
  if (!cursor) cursor = SDL_CreateSystemCursor(SdlCursor(shape));
  if (cursor) SDL_SetCursor(cursor);
}

void X11WindowSystem::NativePresent(WindowHandle window, const zgpu::RenderFrameView& frame) {
  Impl& m = *impl_;
  const auto it = m.windows.find(window);
  if (it == m.windows.end() || !it->second.visual) return;
  NativeWindow& w = it->second;
  if (!m.MakeImage(w, frame.width, frame.height)) {
    Log("frame dropped: no image for the window");
    return;
  }
  XImage* image = w.image;
  // Rows written into the image by the renderer are converted where they stand.
  const bool inPlace = frame.pixels == reinterpret_cast<const uint8_t*>(image->data) &&
                       frame.stride == image->bytes_per_line;
  // A new image holds nothing yet: the whole frame goes into it.
  const bool fresh = w.imageFresh;
  if (w.putPending) {
    // The previous frame's rows must have been read before they are written again.
    XSync(m.display, False);
    w.putPending = false;
  }
  // The window's colour under each alpha, packed as BGRA: premultiplied channels never exceed
  // their alpha, so adding it per pixel carries into no neighbour.
  if (!m.transparent && (!w.underMade || w.underColor != w.opaqueColor)) {
    const uint32_t br = (w.opaqueColor >> 16) & 0xFF;
    const uint32_t bg = (w.opaqueColor >> 8) & 0xFF;
    const uint32_t bb = w.opaqueColor & 0xFF;
    for (uint32_t rest = 0; rest < 256; ++rest) {
      w.under[rest] = ((bb * rest + 127) / 255) | ((bg * rest + 127) / 255) << 8 |
                      ((br * rest + 127) / 255) << 16;
    }
    w.underColor = w.opaqueColor;
    w.underMade = true;
  }
  const std::array<uint32_t, 256>& under = w.under;
  // Only the changed rectangles are converted and put; the image keeps the rest of the frame.
  // A window that maps with this frame shows it as its background: nothing goes into the
  // unmapped window itself.
  const bool held = w.heldShow >= 0;
  const zgpu::FrameRect whole{0, 0, frame.width, frame.height};
  const bool partial = !fresh && frame.damageCount > 0 && frame.damage;
  const zgpu::FrameRect* rects = partial ? frame.damage : &whole;
  const int32_t count = partial ? frame.damageCount : 1;
  int64_t changed = 0;
  for (int32_t i = 0; i < count; ++i)
    changed += int64_t{rects[i].right - rects[i].left} * (rects[i].bottom - rects[i].top);
  const bool shared = w.shmAttached && changed > kCopiedFrameMaxPixels;
  // A small frame's rows are copied into the ring after the last frame's; the server must have
  // read the last lap before the ring starts again at its start.
  const bool ringed = !held && !shared && changed <= kPutRingPixels &&
                      w.image->bits_per_pixel == 32 && m.MakeRing(w);
  if (ringed && w.ringAt + changed > kPutRingPixels) {
    if (static_cast<long>(LastKnownRequestProcessed(m.display) - w.ringRequest) < 0)
      XSync(m.display, False);
    w.ringAt = 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    const zgpu::FrameRect& r = rects[i];
    const size_t rowBytes = static_cast<size_t>(r.right - r.left) * 4;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const uint8_t* src = frame.pixels + static_cast<size_t>(y) * frame.stride + r.left * 4;
      auto* dst = reinterpret_cast<uint8_t*>(image->data) +
                  static_cast<size_t>(y) * image->bytes_per_line + r.left * 4;
      if (m.transparent) {
        // Premultiplied BGRA is what a compositor reads from an ARGB visual.
        if (!inPlace) std::memcpy(dst, src, rowBytes);
        continue;
      }
      // An opaque pixel stays as it is: rows converted before convert again to themselves.
      for (int32_t x = r.left; x < r.right; ++x, src += 4, dst += 4) {
        uint32_t p = 0;
        std::memcpy(&p, src, 4);
        p = (p + under[255u - (p >> 24)]) | 0xFF000000u;
        std::memcpy(dst, &p, 4);
      }
    }
    if (held) continue;
    const unsigned width = static_cast<unsigned>(r.right - r.left);
    const unsigned height = static_cast<unsigned>(r.bottom - r.top);
    if (ringed) {
      // The rectangle's rows, packed, as an image of its own size inside the segment.
      XImage piece = *w.ring;
      piece.width = static_cast<int>(width);
      piece.height = static_cast<int>(height);
      piece.bytes_per_line = static_cast<int>(rowBytes);
      piece.data = w.ring->data + w.ringAt * 4;
      for (int32_t y = r.top; y < r.bottom; ++y) {
        std::memcpy(piece.data + static_cast<size_t>(y - r.top) * rowBytes,
                    image->data + static_cast<size_t>(y) * image->bytes_per_line + r.left * 4,
                    rowBytes);
      }
      XShmPutImage(m.display, w.xid, w.gc, &piece, 0, 0, r.left, r.top, width, height, False);
      w.ringAt += int64_t{piece.width} * piece.height;
      w.ringRequest = NextRequest(m.display) - 1;
    } else if (shared) {
      XShmPutImage(m.display, w.xid, w.gc, image, r.left, r.top, r.left, r.top, width, height,
                   False);
    } else {
      XPutImage(m.display, w.xid, w.gc, image, r.left, r.top, r.left, r.top, width, height);
    }
  }
  XFlush(m.display);
  m.ownFlushed = true;
  m.flushedRequest = NextRequest(m.display);
  w.putPending = shared && !held;
  w.imageFresh = false;
  w.framed = true;
  if (w.heldShow >= 0) MapHeldWindow(w, frame.width, frame.height);
}

zgpu::FrameBufferView X11WindowSystem::NativeFrameBuffer(WindowHandle window, int32_t width,
                                                         int32_t height) {
  Impl& m = *impl_;
  const auto it = m.windows.find(window);
  if (it == m.windows.end() || !it->second.visual) return {};
  NativeWindow& w = it->second;
  if (!m.MakeImage(w, width, height) || w.image->bits_per_pixel != 32) return {};
  if (w.putPending) {
    // The server may still read the rows the renderer is about to write.
    XSync(m.display, False);
    w.putPending = false;
  }
  return {reinterpret_cast<uint8_t*>(w.image->data), w.image->bytes_per_line, !w.imageFresh};
}

namespace {

// The server's pointer state mask (buttons and modifiers); false when the server cannot be asked.
bool ServerPointerMask(const X11WindowSystem::Impl& m, unsigned int* mask) {
  if (!m.display) return false;
  ::Window root = 0;
  ::Window child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  return XQueryPointer(m.display, DefaultRootWindow(m.display), &root, &child, &x, &y, &wx, &wy,
                       mask) != 0;
}

// The modifier keys held now, as the server's pointer state has them; the key events' state when
// the server cannot be asked.
uint32_t ServerModifiers(const X11WindowSystem::Impl& m) {
  unsigned int mask = 0;
  if (!ServerPointerMask(m, &mask)) return m.mods;
  uint32_t mods = 0;
  if (mask & ShiftMask) mods |= kModShift;
  if (mask & ControlMask) mods |= kModControl;
  if (mask & Mod1Mask) mods |= kModAlt;
  return mods;
}

// Whether the server has the SDL button held; true for the buttons it keeps no state of, and
// when it cannot be asked.
bool ServerButtonHeld(const X11WindowSystem::Impl& m, uint8_t sdlButton) {
  if (sdlButton < SDL_BUTTON_LEFT || sdlButton > SDL_BUTTON_RIGHT) return true;
  unsigned int mask = 0;
  if (!ServerPointerMask(m, &mask)) return true;
  return (mask & (Button1Mask << (sdlButton - SDL_BUTTON_LEFT))) != 0;
}

// A release SDL may never get: while SDL holds the button it drops that button's next press. The
// release is sent to the window on SDL's connection; SDL reports the one release that changes its
// state (the drag's, which the pump drops) and ignores a real one that comes later.
void HandSdlTheRelease(const X11WindowSystem::Impl& m, ::Window xid, uint8_t sdlButton) {
  if (!m.sdlDisplay || (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON(sdlButton)) == 0) return;
  XEvent e{};
  e.xbutton.type = ButtonRelease;
  e.xbutton.display = m.sdlDisplay;
  e.xbutton.window = xid;
  e.xbutton.root = DefaultRootWindow(m.sdlDisplay);
  e.xbutton.time = CurrentTime;
  e.xbutton.button = sdlButton;  // SDL's left, middle and right are X's buttons 1 to 3
  e.xbutton.same_screen = True;
  // To the window's creator: SDL's connection.
  XSendEvent(m.sdlDisplay, xid, False, NoEventMask, &e);
  XFlush(m.sdlDisplay);
}

// Iconic by the window manager's word: ICCCM's WM_STATE says IconicState, or the EWMH state
// list holds the hidden state.
bool ReadIconic(const X11WindowSystem::Impl& m, ::Window xid) {
  bool iconic = false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(m.display, xid, m.wmState, 0, 2, False, m.wmState, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (format == 32 && count >= 1) iconic = reinterpret_cast<long*>(data)[0] == IconicState;
    XFree(data);
  }
  data = nullptr;
  if (!iconic &&
      XGetWindowProperty(m.display, xid, m.netWmState, 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    const Atom* atoms = reinterpret_cast<Atom*>(data);
    if (format == 32) iconic = std::find(atoms, atoms + count, m.netWmStateHidden) != atoms + count;
    XFree(data);
  }
  return iconic;
}

// Where the window's top-left corner is on the screen, as the server has it now; reported when
// the server cannot say. SDL's move events are not taken as they stand: SDL counts a real
// configure event's place from the window's parent as it is when the event is read, and after a
// window manager reparented the window meanwhile that adds the frame's place a second time.
Point ServerPlace(const X11WindowSystem::Impl& m, WindowHandle window, Point reported) {
  const auto it = m.windows.find(window);
  if (it == m.windows.end()) return reported;
  ::Window child = 0;
  int x = 0;
  int y = 0;
  if (!XTranslateCoordinates(m.display, it->second.xid, DefaultRootWindow(m.display), 0, 0, &x, &y,
                             &child)) {
    return reported;
  }
  return {x, y};
}

// A pointer event's place on the screen from SDL's copy of the X event; false for other events
// and for sent ones (they carry no place the server gave).
bool RawPointerPoint(const SDL_SysWMmsg* msg, Point* at, X11WindowSystem::Impl::RawKind* kind) {
  using RawKind = X11WindowSystem::Impl::RawKind;
  if (!msg || msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = msg->msg.x11.event;
  if (x.xany.send_event) return false;
  switch (x.type) {
    case MotionNotify:
      *at = {x.xmotion.x_root, x.xmotion.y_root};
      *kind = RawKind::Motion;
      return true;
    case ButtonPress:
    case ButtonRelease:
      *at = {x.xbutton.x_root, x.xbutton.y_root};
      *kind = RawKind::Button;
      return true;
    case EnterNotify:
    case LeaveNotify:
      *at = {x.xcrossing.x_root, x.xcrossing.y_root};
      *kind = RawKind::Crossing;
      return true;
    default:
      return false;
  }
}

}  // namespace

void X11WindowSystem::DeliverCapturedMove(Point at) {
  Impl& m = *impl_;
  if (at.x == m.grabPoint.x && at.y == m.grabPoint.y) return;
  m.grabPoint = at;
  MouseEvent me;
  me.kind = MouseKind::Move;
  me.modifiers = m.mods | ServerModifiers(m);
  DeliverMouse(0, at, me);
}

void X11WindowSystem::DeliverGrabbedRelease(uint8_t sdlButton, Point at) {
  Impl& m = *impl_;
  DeliverCapturedMove(at);  // the drag first reaches the place of the release
  if (m.grabbed == 0) return;
  MouseEvent me;
  me.kind = MouseKind::Up;
  me.button = Button(sdlButton);
  me.modifiers = m.mods | ServerModifiers(m);
  DeliverMouse(0, m.grabPoint, me);
}

void X11WindowSystem::NoteServerPlace(WindowHandle window, Point reported) {
  Impl& m = *impl_;
  const Point at = ServerPlace(m, window, reported);
  const PendingMoves::Event event = m.pendingMoves.Classify(window, at);
  ScreenRect r;
  if (event == PendingMoves::Event::Stale || !GetRect(window, &r)) return;
  NoteRect(window, {at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)},
           event == PendingMoves::Event::Adjusted);
}

void X11WindowSystem::NativePump() {
  Impl& m = *impl_;
  if (!m.started) return;
  MapOverdueWindows(nullptr);
  if (m.lateMapped.exchange(false)) NoteLateMap();
  // While a modal box shows, the top-level windows are watched: a restack that others make (a
  // window manager, another program's raise) is read back, and the box goes on top again.
  const bool watch = HasModalBoxes();
  if (watch != m.watchingRoot) {
    m.watchingRoot = watch;
    m.stackingStale = watch;
    if (!watch) {
      m.foreignOwner.clear();
      m.liftedFrom.clear();
    }
    XSelectInput(m.display, DefaultRootWindow(m.display),
                 PropertyChangeMask | (watch ? SubstructureNotifyMask : 0));
  }
  // Our own connection: monitor and work-area changes, the windows' minimised state.
  bool monitorsChanged = false;
  std::vector<WindowHandle> stateChanged;
  std::vector<WindowHandle> mapped;      // windows of ours the server mapped
  std::vector<WindowHandle> configured;  // windows of ours the server configured
  const bool ownIdle = m.ownIdle && NextRequest(m.display) == m.ownIdleRequest &&
                       XEventsQueued(m.display, QueuedAlready) == 0;
  m.ownIdle = false;
  m.pumpQuiet = false;
  bool anyEvent = false;
  while (!ownIdle && XPending(m.display) > 0) {
    anyEvent = true;
    XEvent e;
    XNextEvent(m.display, &e);
    if (m.randrEvent != 0 && e.type == m.randrEvent + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&e);
      monitorsChanged = true;
    } else if (e.type == PropertyNotify && e.xproperty.window != DefaultRootWindow(m.display)) {
      if (e.xproperty.atom != m.wmState && e.xproperty.atom != m.netWmState) continue;
      const WindowHandle window = m.HandleOfXid(e.xproperty.window);
      if (window != 0 &&
          std::find(stateChanged.begin(), stateChanged.end(), window) == stateChanged.end()) {
        stateChanged.push_back(window);
      }
    } else if (e.type == PropertyNotify && e.xproperty.atom == m.clientListStacking) {
      m.stackingStale = true;  // the window manager restacked its clients
    } else if (e.type == PropertyNotify) {
      // The window manager sets many properties of the root (the active window at each click):
      // only the work area's says the monitors changed.
      if (e.xproperty.atom == m.netWorkArea) monitorsChanged = true;
    } else if (e.type == MapNotify && e.xmap.event == e.xmap.window &&
               m.HandleOfXid(e.xmap.window) != 0) {
      mapped.push_back(m.HandleOfXid(e.xmap.window));
    } else if (e.type == ConfigureNotify || e.type == MapNotify || e.type == UnmapNotify ||
               e.type == CirculateNotify || e.type == ReparentNotify || e.type == DestroyNotify) {
      // A top-level window changed (the root's substructure): it may have been restacked.
      m.stackingStale = true;
      // One of ours was configured: SDL says nothing of a move to the place it reported last
      // (a window manager holding the window where it kept it before).
      if (e.type == ConfigureNotify && e.xconfigure.event == e.xconfigure.window) {
        const WindowHandle window = m.HandleOfXid(e.xconfigure.window);
        if (window != 0 &&
            std::find(configured.begin(), configured.end(), window) == configured.end()) {
          configured.push_back(window);
        }
      }
      if (e.type == MapNotify) m.foreignOwner.erase(e.xmap.window);
      if (e.type == DestroyNotify) m.foreignOwner.erase(e.xdestroywindow.window);
    } else if (e.type == SelectionRequest) {
      ServeSelectionRequest(m.display, m.clip, e.xselectionrequest);
    } else if (e.type == SelectionClear && e.xselectionclear.window == m.clip.window) {
      m.clip.owner = false;  // another program holds the clipboard now
    }
  }
  if (monitorsChanged) RefreshMonitors();
  for (const WindowHandle window : configured) {
    ScreenRect r;
    if (GetRect(window, &r)) NoteServerPlace(window, {r.left, r.top});
  }
  // A window that was being mapped shows now: where the window manager placed it is read once
  // more (it may have sent no configure event), and later moves are its own again.
  for (const WindowHandle window : mapped) {
    if (!m.pendingMoves.IsMapping(window)) continue;
    ScreenRect r;
    if (GetRect(window, &r)) NoteServerPlace(window, {r.left, r.top});
    m.pendingMoves.Mapped(window);
  }
  if (m.stackingStale && m.watchingRoot) {
    m.stackingStale = false;
    SyncStacking();
  }
  // Only a change of what the properties say counts: a late report of an older state, or one
  // about our own minimise, leaves the window as it is.
  for (const WindowHandle window : stateChanged) {
    const auto it = m.windows.find(window);
    if (it == m.windows.end()) continue;
    const bool iconic = ReadIconic(m, it->second.xid);
    if (iconic == it->second.iconic) continue;
    it->second.iconic = iconic;
    NoteMinimized(window, iconic);
  }
  // A minimised window that shows on the screen again is restored, whoever mapped it: a window
  // manager that quits maps its minimised windows and leaves their state properties as they were.
  for (const WindowHandle window : mapped) {
    const auto it = m.windows.find(window);
    if (it == m.windows.end() || !IsMinimized(window) ||
        std::find(m.selfMinimized.begin(), m.selfMinimized.end(), window) !=
            m.selfMinimized.end()) {
      continue;
    }
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(m.display, it->second.xid, &attrs) || attrs.map_state != IsViewable)
      continue;  // mapped inside a frame that is not
    it->second.iconic = false;
    NoteMinimized(window, false);
  }
  for (const WindowHandle window : mapped) NoteMapped(window);

  // Flushed and read to the end (the loop's last XPending) unless something was asked since.
  const unsigned long ownRequest = NextRequest(m.display);

  // SDL's connection is pumped unless it stands as its last pump left it (the wait's poll saw
  // nothing come, no request went out since, nothing waits in a queue) and SDL has no timed work
  // that could be due. A loop that never waits (posted work keeps coming) has no poll to tell it
  // what came since its last pump: the connection is looked at here, else a close or an expose
  // would wait for the spaced pump.
  const int64_t nowMs = SteadyMs();
  const bool sdlQuiet =
      m.sdlDisplay && m.grabbed == 0 &&
      ((m.sdlIdle && NextRequest(m.sdlDisplay) == m.sdlIdleRequest) ||
       (m.sdlLeftQuiet && NextRequest(m.sdlDisplay) == m.sdlLeftRequest &&
        !Readable(ConnectionNumber(m.sdlDisplay)))) &&
      XEventsQueued(m.sdlDisplay, QueuedAlready) == 0 &&
      SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0;
  m.sdlIdle = false;
  if (!sdlQuiet) m.sdlStirredMs = nowMs;
  const bool pumpSdl =
      !sdlQuiet || nowMs - m.sdlStirredMs < kSdlSettleMs || nowMs - m.sdlPumpedMs >= kSdlPumpGapMs;
  if (pumpSdl) {
    m.sdlPumpedMs = nowMs;
    ++m.sdlPumps;
  }

  SDL_Event e;
  bool sdlEvents = false;
  while (pumpSdl) {
    if (!SDL_PollEvent(&e)) break;
    if (e.type == SDL_SYSWMEVENT) {
      Point at;
      m.rawKind = Impl::RawKind::None;
      if (!RawPointerPoint(e.syswm.msg, &at, &m.rawKind)) continue;
      const bool motion = m.rawKind == Impl::RawKind::Motion;
      m.rawPoint = at;
      m.hasRawPoint = true;
      // Under a capture every move is delivered from here: SDL drops the motion outside its
      // windows that our grab brings, and a move that leaves the pointer where it was in the
      // window, as each step of a window's drag does once the window has followed the last one.
      if (m.captured != 0 && motion) {
        anyEvent = true;
        DeliverCapturedMove(at);
      }
      continue;
    }
    anyEvent = true;
    sdlEvents = true;
    m.sdlStirredMs = nowMs;
    switch (e.type) {
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.type == SDL_MOUSEBUTTONDOWN) m.releasedEarly = 0;
        if (e.type == SDL_MOUSEBUTTONUP && m.releasedEarly == e.button.button) {
          m.releasedEarly = 0;  // its drag already ended
          break;
        }
        const uint32_t id = e.type == SDL_MOUSEMOTION ? e.motion.windowID : e.button.windowID;
        const WindowHandle under = m.HandleOf(id);
        ScreenRect r;
        if (!GetRect(under, &r)) {
          // Under our grab SDL names no window for a release outside them: it ends the drag
          // where the pointer is.
          if (m.grabbed != 0 && e.type == SDL_MOUSEBUTTONUP) {
            const bool fresh =
                std::exchange(m.rawKind, Impl::RawKind::None) == Impl::RawKind::Button;
            DeliverGrabbedRelease(e.button.button, fresh ? m.rawPoint : CursorPos());
          }
          break;
        }
        MouseEvent me;
        me.modifiers = m.mods;
        // Presses and drags also read the modifier keys from the server: the key events reach
        // only the window with the keyboard focus, which a tool window being dragged may not
        // have (a key the events saw held counts as well, as it did when the input came).
        if (e.type != SDL_MOUSEMOTION || e.motion.state != 0) me.modifiers |= ServerModifiers(m);
        Point local;  // SDL's point, from the window's corner as it was when the event was made
        if (e.type == SDL_MOUSEMOTION) {
          me.kind = MouseKind::Move;
          local = {e.motion.x, e.motion.y};
        } else {
          me.kind = e.type == SDL_MOUSEBUTTONDOWN ? MouseKind::Down : MouseKind::Up;
          me.button = Button(e.button.button);
          me.clicks = e.button.clicks;
          local = {e.button.x, e.button.y};
        }
        // A motion outside the window under a capture still names the captured window.
        const bool inside = local.x >= 0 && local.x < r.right - r.left && local.y >= 0 &&
                            local.y < r.bottom - r.top;
        // The core event just read gives the place, once: a button's to the button, a motion's or
        // crossing's to the motion SDL makes of it. Any other SDL motion (of an XInput 2 motion,
        // or the one SDL makes before a press) counts from where the window is now.
        const Impl::RawKind raw = m.rawKind;
        const bool fresh = me.kind == MouseKind::Move
                               ? raw == Impl::RawKind::Motion || raw == Impl::RawKind::Crossing
                               : raw == Impl::RawKind::Button;
        if (fresh) m.rawKind = Impl::RawKind::None;
        const Point screen = fresh ? m.rawPoint : Point{r.left + local.x, r.top + local.y};
        // A motion made of an X motion under a capture was delivered above; one SDL makes of a
        // window's enter is delivered as it is, so the captured window hears of it (a menu takes
        // the pointer again after the keyboard focus moved, which lets SDL's grab go).
        const bool madeOfMotion = fresh && raw == Impl::RawKind::Motion;
        if (m.captured != 0 && me.kind == MouseKind::Move) {
          if (madeOfMotion && screen.x == m.grabPoint.x && screen.y == m.grabPoint.y) break;
          m.grabPoint = screen;
        }
        m.pressing = me.kind == MouseKind::Down ? e.button.button : 0;
        m.pressPoint = screen;
        DeliverMouse(inside ? under : 0, screen, me);
        m.pressing = 0;
        break;
      }
      case SDL_MOUSEWHEEL: {
        const WindowHandle under = m.HandleOf(e.wheel.windowID);
        int x = 0;
        int y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        MouseEvent me;
        me.kind = MouseKind::Wheel;
        me.modifiers = m.mods;
        me.wheelDelta = e.wheel.y * kWheelDelta;
        DeliverMouse(under, {x, y}, me);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        m.mods = Modifiers(e.key.keysym.mod);
        KeyEvent ke;
        ke.down = e.type == SDL_KEYDOWN;
        ke.virtualKey = VirtualKey(e.key.keysym.sym);
        ke.modifiers = m.mods;
        ke.repeat = e.key.repeat != 0;
        if (ke.virtualKey != 0) DeliverKey(ke);
        break;
      }
      case SDL_TEXTEDITING: {
        TextInputEvent te;
        te.text = Utf8ToWide(e.edit.text);
        te.composing = true;
        te.cursor = e.edit.start;
        DeliverText(te);
        break;
      }
      case SDL_TEXTINPUT: {
        TextInputEvent te;
        te.text = Utf8ToWide(e.text.text);
        te.cursor = static_cast<int32_t>(te.text.size());
        DeliverText(te);
        break;
      }
      case SDL_DROPBEGIN:
        m.drops[e.drop.windowID].clear();
        break;
      case SDL_DROPFILE:
        if (e.drop.file) {
          m.drops[e.drop.windowID].push_back(PathFromBytes(e.drop.file));
          SDL_free(e.drop.file);
        }
        break;
      case SDL_DROPTEXT:
        if (e.drop.file) SDL_free(e.drop.file);
        break;
      case SDL_DROPCOMPLETE: {
        const WindowHandle window = m.HandleOf(e.drop.windowID);
        auto paths = std::move(m.drops[e.drop.windowID]);
        m.drops.erase(e.drop.windowID);
        ScreenRect r;
        if (paths.empty() || !GetRect(window, &r)) break;
        int x = 0;
        int y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        DropEvent de;
        de.paths = std::move(paths);
        de.client = {x - r.left, y - r.top};
        DeliverDrop(window, std::move(de));
        break;
      }
      case SDL_WINDOWEVENT: {
        const WindowHandle window = m.HandleOf(e.window.windowID);
        if (window == 0) break;
        ScreenRect r;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_EXPOSED:
            if (!PutKeptFrame(window)) NoteExpose(window);
            break;
          case SDL_WINDOWEVENT_MOVED:
            NoteServerPlace(window, {e.window.data1, e.window.data2});
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (GetRect(window, &r)) {
              NoteRect(window, {r.left, r.top, r.left + e.window.data1, r.top + e.window.data2});
            }
            break;
          case SDL_WINDOWEVENT_LEAVE: {
            MouseEvent leave;
            leave.kind = MouseKind::Leave;
            DeliverMouse(0, CursorPos(), leave);
            break;
          }
          case SDL_WINDOWEVENT_CLOSE:
            DeliverCloseRequest(window);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_FOCUS_LOST: {
            // The server's focus as it is now: a late report of an older change counts for
            // nothing.
            Display* const display = m.sdlDisplay ? m.sdlDisplay : m.display;
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            NoteActivated(m.HandleOfXid(focus));
            break;
          }
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  }
  m.sdlLeftQuiet = m.sdlDisplay && !sdlEvents;
  m.sdlLeftRequest = m.sdlDisplay ? NextRequest(m.sdlDisplay) : 0;
  // The grab's own reads below ask the server: such a pump is not a quiet one.
  const bool grabbedAfterEvents = m.grabbed != 0;
  // A release that came before the grab was in place may never reach SDL: the server's button
  // state ends the drag all the same, once SDL has read every event the server sent before it
  // was asked (a release still on its way is delivered as it comes, at its own place).
  if (m.grabbed != 0 && m.grabButton != 0 && !ServerButtonHeld(m, m.grabButton)) {
    XSync(m.sdlDisplay, False);
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) {
      const uint8_t button = m.grabButton;
      m.grabButton = 0;
      m.releasedEarly = button;
      const auto it = m.windows.find(m.grabbed);
      if (it != m.windows.end()) HandSdlTheRelease(m, it->second.xid, button);
      DeliverGrabbedRelease(button, m.hasRawPoint ? m.rawPoint : CursorPos());
    }
  }
  if (!anyEvent && !grabbedAfterEvents && m.grabbed == 0 && NextRequest(m.display) == ownRequest) {
    m.pumpQuiet = true;
    m.quietRequest = ownRequest;
    m.quietSdlRequest = m.sdlDisplay ? NextRequest(m.sdlDisplay) : 0;
  }
}

void X11WindowSystem::NativeWait(int64_t timeoutNs) {
  Impl& m = *impl_;
  if (!m.started) return;
  // A pump that found nothing, with no request on a connection since (the loop's handlers asked
  // the server nothing there): that connection stands as it left it, and SDL's own queue is
  // looked at below. Otherwise it is read again, since a reply waited for may have brought events
  // along. The connections are told apart: a frame put on ours leaves SDL's as it was.
  const bool still = m.pumpQuiet && m.grabbed == 0;
  const bool quiet = (still && NextRequest(m.display) == m.quietRequest) ||
                     (m.ownFlushed && m.grabbed == 0 && NextRequest(m.display) == m.flushedRequest);
  m.ownFlushed = false;
  const bool sdlQuiet = still && (!m.sdlDisplay || NextRequest(m.sdlDisplay) == m.quietSdlRequest);
  m.pumpQuiet = false;
  m.sdlLeftQuiet = false;  // from here the poll tells
  if (!sdlQuiet) {
    SDL_PumpEvents();
    ++m.sdlPumps;
    m.sdlStirredMs = SteadyMs();  // it may have read a focus change SDL reports later
  }
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
  // Under our grab a release SDL never saw ends the drag in the pump.
  if (m.grabbed != 0 && m.grabButton != 0 && !ServerButtonHeld(m, m.grabButton)) return;
  if (quiet ? XEventsQueued(m.display, QueuedAlready) > 0 : XPending(m.display) > 0) return;
  // SDL's pump just above (or the quiet one before) flushed its connection and read what had
  // come: only events queued since then count, and what arrives later wakes the poll.
  if (m.sdlDisplay && XEventsQueued(m.sdlDisplay, QueuedAlready) > 0) return;
  const unsigned long ownRequest = NextRequest(m.display);
  const unsigned long sdlRequest = m.sdlDisplay ? NextRequest(m.sdlDisplay) : 0;
  std::vector<pollfd>& fds = m.waitFds;
  fds.clear();
  fds.push_back({m.wakeFd, POLLIN, 0});
  fds.push_back({ConnectionNumber(m.display), POLLIN, 0});
  if (m.sdlDisplay) fds.push_back({ConnectionNumber(m.sdlDisplay), POLLIN, 0});
  const size_t firstWatched = fds.size();
  for (size_t i = 0; i < WatchedFdCount(); ++i) fds.push_back({WatchedFd(i), POLLIN, 0});
  int timeoutMs = timeoutNs < 0 ? -1
                                : static_cast<int>(std::min<int64_t>(
                                      (timeoutNs + 999'999) / 1'000'000, 24 * 3600 * 1000));
  // A window waiting for its first frame maps when the wait runs out, frame or not.
  int64_t heldMs = std::numeric_limits<int64_t>::max();
  MapOverdueWindows(&heldMs);
  if (heldMs != std::numeric_limits<int64_t>::max() && (timeoutMs < 0 || heldMs < timeoutMs))
    timeoutMs = static_cast<int>(heldMs);
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  m.ownIdle = ready >= 0 && fds[1].revents == 0;
  m.ownIdleRequest = ownRequest;
  m.sdlIdle = ready >= 0 && m.sdlDisplay && fds[2].revents == 0;
  m.sdlIdleRequest = sdlRequest;
  if (ready >= 0 && std::all_of(fds.begin() + static_cast<std::ptrdiff_t>(firstWatched), fds.end(),
                                [](const pollfd& p) { return p.revents == 0; })) {
    NoteFdWatchesIdle();
  }
  // The wake counter is read back only when it was set (or the poll failed and did not say); one
  // set after the poll wakes the next wait at once, which then finds the work it was set for.
  if (ready >= 0 && (fds[0].revents & POLLIN) == 0) return;
  uint64_t value = 0;
  while (read(m.wakeFd, &value, sizeof value) > 0) {
  }
}

void X11WindowSystem::NativeWake() {
  const int fd = impl_->wakeFd;
  if (fd < 0) return;
  const uint64_t one = 1;
  const ssize_t written = write(fd, &one, sizeof one);
  (void)written;  // a full counter already wakes the loop
}

}  // namespace zwin
