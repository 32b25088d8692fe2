#pragma once
// The screen as other X clients see it, for tests of stacking: a private X server (Xvfb, with
// Debian's openbox as its window manager when asked) that DISPLAY names while it runs, and the
// order of top-level windows read with XQueryTree. Xlib stays inside the .cpp.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ztest {

// The window managers a private server can run: Debian's openbox, Xfce's xfwm4 (its compositor
// off; it reads its settings over a session bus, so it runs under a bus of its own) and GNOME's
// metacity (its compositor off, its settings in memory).
enum class WindowManager { Absent, Openbox, Xfwm4, Metacity };

// Its name, for test names and messages.
const char* WindowManagerName(WindowManager manager);

// Starts Xvfb on a display number it picks itself (-displayfd) and, with a window manager, that
// manager on it, waiting until it manages the screen; DISPLAY names the server until the object
// goes (the one before is put back). A missing program or a server that does not come up leaves
// Ok false with the reason.
class PrivateXServer {
 public:
  // With a window manager: openbox.
  explicit PrivateXServer(bool windowManager)
      : PrivateXServer(windowManager ? WindowManager::Openbox : WindowManager::Absent) {}
  explicit PrivateXServer(WindowManager manager) : PrivateXServer(manager, kWidth, kHeight) {}
  // With a screen of width × height pixels.
  PrivateXServer(WindowManager manager, int width, int height);
  static constexpr int kWidth = 2560;
  static constexpr int kHeight = 1600;
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  const std::string& Name() const { return name_; }
  // Ends the window manager as a user ending it would (SIGTERM), once it has exited; it leaves
  // the screen unmanaged.
  void StopWindowManager();

 private:
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string name_;
  std::string error_;
  bool hadDisplay_ = false;
  std::string savedDisplay_;
};

// Whether a window manager runs on DISPLAY (the WM_S0 selection has an owner).
bool WindowManagerRuns();

// The windows of ids in the server's stacking order, bottom up, as XQueryTree on the root gives
// it: a window counts at the place of the root's child that is it or holds it (a window
// manager's frame). Windows that are not mapped are left out.
std::vector<uint64_t> TopLevelOrder(const std::vector<uint64_t>& ids);

// A mapped window of another client whose WM_TRANSIENT_FOR names owner (0: none).
uint64_t MappedTransientFor(uint64_t owner);

// Where the server shows the window: its top-left corner on the screen and its size.
struct ShownPlace {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool viewable = false;  // mapped, with every window it lies in
  bool operator==(const ShownPlace&) const = default;
};
// False when the window cannot be read.
bool ReadShownPlace(uint64_t id, ShownPlace* place);

// The text of a window's UTF-8 property named name; false when the window has none.
bool ReadTextProperty(uint64_t id, const char* name, std::string* text);

// The windows the window manager lists as its clients (_NET_CLIENT_LIST; empty without one).
std::vector<uint64_t> ManagedClients();

// The window that holds the server's keyboard focus (0: none, 1: the pointer's root).
uint64_t FocusedWindow();

}  // namespace ztest
