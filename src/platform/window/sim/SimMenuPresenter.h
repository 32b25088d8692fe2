#pragma once
// A menu presenter without a screen: records every menu it was asked to show and answers with
// scripted command ids (0, dismissed, when the script is empty).

#include <deque>
#include <vector>

#include "platform/window/Menu.h"

namespace zwin {

class SimMenuPresenter final : public MenuPresenter {
 public:
  struct Shown {
    WindowHandle owner = 0;
    Menu menu;
    Point screen;
  };

  // The next TrackPopup returns id.
  void ScriptChoice(uint32_t id) { script_.push_back(id); }

  uint32_t TrackPopup(WindowHandle owner, const Menu& menu, Point screen) override {
    shown_.push_back({owner, menu, screen});
    if (script_.empty()) return 0;
    const uint32_t id = script_.front();
    script_.pop_front();
    return menu.Find(id) && !menu.Find(id)->disabled ? id : 0;
  }

  const std::vector<Shown>& History() const { return shown_; }

 private:
  std::deque<uint32_t> script_;
  std::vector<Shown> shown_;
};

}  // namespace zwin
