/*
 * Builds a menu tree by appending items, with calls that can be chained, and searches it depth
 * first by command id.
 */
#include "platform/window/Menu.h"

namespace zwin {

namespace {

const MenuItem* FindIn(const std::vector<MenuItem>& items, uint32_t id) {
  for (const MenuItem& item : items) {
    // Separators and submenu headings are no commands, so their ids are passed over.
    if (!item.separator && item.submenu.empty() && item.id == id) return &item;
    if (const MenuItem* found = FindIn(item.submenu, id)) return found;
  }
  return nullptr;
}

}  // namespace

Menu& Menu::Add(uint32_t id, std::u16string text, bool checked, bool disabled) {
  MenuItem item;
  item.id = id;
  item.text = std::move(text);
  item.checked = checked;
  item.disabled = disabled;
  items.push_back(std::move(item));
  return *this;
}

Menu& Menu::AddSeparator() {
  MenuItem item;
  item.separator = true;
  items.push_back(std::move(item));
  return *this;
}

Menu& Menu::AddSubmenu(std::u16string text, Menu submenu) {
  MenuItem item;
  item.text = std::move(text);
  // Takes only the items; the submenu's own placement flag is dropped.
  item.submenu = std::move(submenu.items);
  items.push_back(std::move(item));
  return *this;
}

// Zero means a dismissed menu, so it finds nothing.
const MenuItem* Menu::Find(uint32_t id) const { return id == 0 ? nullptr : FindIn(items, id); }

}  // namespace zwin
