#pragma once
// A popup menu as a tree of items, and the presenter that shows one and returns the chosen
// command (0 when the menu was dismissed). The simulator's presenter records what it was shown.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/WindowTypes.h"

namespace zwin {

struct MenuItem {
  uint32_t id = 0;  // 0 for separators and submenus
  std::u16string text;
  bool separator = false;
  bool checked = false;
  bool disabled = false;
  std::vector<MenuItem> submenu;  // non-empty for a submenu
  bool isDefault = false;         // the default item, drawn bold
};

struct Menu {
  std::vector<MenuItem> items;
  // The menu opens upward, its bottom edge at the point: a bar's menu above its chip.
  bool above = false;

  Menu& Add(uint32_t id, std::u16string text, bool checked = false, bool disabled = false);
  Menu& AddSeparator();
  Menu& AddSubmenu(std::u16string text, Menu submenu);
  // The item with that command id anywhere in the tree; nullptr when none.
  const MenuItem* Find(uint32_t id) const;
};

class MenuPresenter {
 public:
  virtual ~MenuPresenter() = default;
  // Shows the menu at a screen point for the owner window and returns the chosen command.
  virtual uint32_t TrackPopup(WindowHandle owner, const Menu& menu, Point screen) = 0;
};

}  // namespace zwin
