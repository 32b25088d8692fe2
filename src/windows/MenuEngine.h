#pragma once
// Our popup menu engine: the layout of a menu level (check column, label, accelerator column after
// the tab, submenu arrow; labels cut with "…" at the maximum width), the tracking state of an open
// menu tree (hot item per level, submenus opening after a delay on hover or at once by key or
// click, keyboard navigation, outside click), and a presenter that shows the levels in the window
// layer's popup windows inside a nested loop, so other windows keep animating.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Menu.h"
#include "platform/window/WindowTypes.h"

namespace zwin {
class WindowSystem;
}

// Pixel sizes at 96 DPI.
struct MenuMetrics {
  int32_t itemHeight = 24;
  int32_t separatorHeight = 9;
  int32_t checkColumn = 22;
  int32_t rightPad = 8;
  int32_t submenuPad = 14;
  int32_t accelGap = 24;
  int32_t border = 2;
  int32_t minWidth = 120;
  int32_t maxWidth = 480;
};

// Width of a text in pixels (bold for the default item).
using MenuMeasureFn = std::function<int32_t(std::u16string_view text, bool bold)>;

struct MenuItemLayout {
  int32_t top = 0;
  int32_t height = 0;
  std::u16string label;  // before the tab, cut to fit
  std::u16string accel;  // after the tab
};

struct MenuLevelLayout {
  std::vector<MenuItemLayout> items;
  int32_t width = 0;
  int32_t height = 0;
  int32_t labelWidth = 0;  // the room of the label column
  // The item at a client point; -1 for none or a separator.
  int HitTest(const std::vector<zwin::MenuItem>& source, zwin::Point client) const;
};

// Cuts text to fit maxWidth with "…" at the end (never splitting a surrogate pair).
std::u16string CutWithEllipsis(std::u16string_view text, int32_t maxWidth, bool bold,
                               const MenuMeasureFn& measure);
MenuLevelLayout LayoutMenuLevel(const std::vector<zwin::MenuItem>& items,
                                const MenuMetrics& metrics, const MenuMeasureFn& measure);

// The submenu of a hovered item opens after this delay.
inline constexpr int64_t kSubmenuOpenDelayMs = 400;

// The state of an open menu tree; no windows, no clock of its own.
class MenuTracker {
 public:
  explicit MenuTracker(const zwin::Menu& menu);

  struct Level {
    const std::vector<zwin::MenuItem>* items = nullptr;
    int hot = -1;
  };
  const std::vector<Level>& Levels() const { return levels_; }
  bool Done() const { return done_; }
  uint32_t Result() const { return result_; }

  // Arrow keys, Home, End, Enter, Space, Escape; false for other keys.
  bool OnKey(uint32_t virtualKey);
  // The pointer over item index of a level (-1: over the level but no item). A hovered submenu
  // item opens after the delay: the caller runs OnDelayElapsed then.
  void OnHover(size_t level, int index);
  bool SubmenuPending() const { return pendingLevel_ >= 0; }
  void OnDelayElapsed();
  // A click on an item: a command item ends the menu with it, a submenu item opens at once.
  void OnClick(size_t level, int index);
  // A press outside every level: the menu ends with nothing chosen.
  void OnOutsideClick();

 private:
  static bool Selectable(const zwin::MenuItem& item);
  void Move(int step);
  void OpenSubmenu(size_t level, bool selectFirst);
  void CloseAbove(size_t level);
  void Choose(const zwin::MenuItem& item);

  std::vector<Level> levels_;
  int pendingLevel_ = -1;
  bool done_ = false;
  uint32_t result_ = 0;
};

struct MenuLook;
struct MenuImage;

// Shows menus in popup windows of the layer, tracks them in a nested loop and returns the choice.
// Each level's window paints itself in the look given (MenuPaint.h).
class PopupMenuPresenter : public zwin::MenuPresenter {
 public:
  PopupMenuPresenter(zwin::WindowSystem& system, MenuMetrics metrics, MenuMeasureFn measure);
  ~PopupMenuPresenter() override;
  uint32_t TrackPopup(zwin::WindowHandle owner, const zwin::Menu& menu,
                      zwin::Point screen) override;
  // The colours and font the levels are drawn in (from the next paint on).
  void SetLook(const MenuLook& look);
  const MenuLook& Look() const { return *look_; }
  // Renders an open level off-screen exactly as its window shows it; false when not open.
  bool RenderOpenLevel(size_t level, MenuImage* out) const;
  // The screen rectangle of an open level and the client rectangle of its item (false if none).
  bool OpenItemRect(size_t level, size_t item, zwin::ScreenRect* screen) const;
  // The windows of the open levels, outermost first (empty when no menu is open).
  const std::vector<zwin::WindowHandle>& OpenWindows() const { return windows_; }
  // Called with the windows of each level whenever the levels change (for painting).
  std::function<void(const MenuTracker&, const std::vector<zwin::WindowHandle>&)> onLevelsChanged;
  // Called after a level's window took a frame (screenshots, tests).
  std::function<void(size_t level)> onLevelPainted;

 private:
  class Handler;
  friend class Handler;
  void Sync(const MenuTracker& tracker);
  void Paint(zwin::WindowHandle window);
  void KeepCapture();
  bool WorkAreaAt(zwin::Point p, zwin::ScreenRect* out) const;

  zwin::WindowSystem& system_;
  MenuMetrics metrics_;
  MenuMeasureFn measure_;
  std::unique_ptr<MenuLook> look_;
  // A button release picks an item only after a press in the loop: the release of the click that
  // opened the menu picks nothing, however far the pointer went meanwhile.
  bool releaseArmed_ = false;
  zwin::Point lastPointer_;  // where the last motion was reported
  std::vector<zwin::WindowHandle> windows_;
  std::vector<MenuLevelLayout> layouts_;
  std::vector<zwin::ScreenRect> rects_;
  std::vector<const std::vector<zwin::MenuItem>*> shownItems_;  // each window's items
  std::vector<int> hotShown_;  // the hot item each level's window last painted
  zwin::Point origin_;
  bool above_ = false;  // the first level opens upward from origin_
  MenuTracker* tracker_ = nullptr;
};
