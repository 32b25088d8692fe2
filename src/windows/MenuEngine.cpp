#include "windows/MenuEngine.h"

#include <algorithm>
#include <cstdlib>

#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"
#include "windows/MenuPaint.h"

namespace {

constexpr const char* kMenuClass = "zlvPopupMenu";
// The level windows' title: never shown, it names them to tools that look for windows.
constexpr const char* kMenuTitle = "Zelvo menu";
constexpr uint64_t kSubmenuTimer = 1;
constexpr char16_t kEllipsis[] = u"\u2026";

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool Inside(const zwin::ScreenRect& r, zwin::Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

// ---- layout

std::u16string CutWithEllipsis(std::u16string_view text, int32_t maxWidth, bool bold,
                               const MenuMeasureFn& measure) {
  if (measure(text, bold) <= maxWidth) return std::u16string(text);
  // The longest prefix that fits with the ellipsis: binary search over code unit counts.
  size_t lo = 0, hi = text.size();
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    std::u16string candidate(text.substr(0, mid));
    candidate += kEllipsis;
    if (measure(candidate, bold) <= maxWidth) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  if (lo > 0 && lo < text.size() && IsLowSurrogate(text[lo])) --lo;
  return std::u16string(text.substr(0, lo)) + kEllipsis;
}

MenuLevelLayout LayoutMenuLevel(const std::vector<zwin::MenuItem>& items, const MenuMetrics& m,
                                const MenuMeasureFn& measure) {
  MenuLevelLayout out;
  int32_t labelWidth = 0;
  int32_t accelWidth = 0;
  bool anySubmenu = false;
  out.items.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const zwin::MenuItem& it = items[i];
    if (it.separator) continue;
    const size_t tab = it.text.find(u'\t');
    out.items[i].label = it.text.substr(0, tab);
    if (tab != std::u16string::npos) out.items[i].accel = it.text.substr(tab + 1);
    labelWidth = std::max(labelWidth, measure(out.items[i].label, it.isDefault));
    if (!out.items[i].accel.empty()) {
      accelWidth = std::max(accelWidth, measure(out.items[i].accel, it.isDefault));
    }
    anySubmenu = anySubmenu || !it.submenu.empty();
  }
  const int32_t fixed = m.border * 2 + m.checkColumn + (anySubmenu ? m.submenuPad : m.rightPad) +
                        (accelWidth > 0 ? m.accelGap + accelWidth : 0);
  labelWidth = std::min(labelWidth, std::max<int32_t>(0, m.maxWidth - fixed));
  out.width = std::clamp(fixed + labelWidth, m.minWidth, std::max(m.minWidth, m.maxWidth));
  out.labelWidth = out.width - fixed;
  int32_t y = m.border;
  for (size_t i = 0; i < items.size(); ++i) {
    MenuItemLayout& l = out.items[i];
    l.top = y;
    l.height = items[i].separator ? m.separatorHeight : m.itemHeight;
    if (!items[i].separator) {
      l.label = CutWithEllipsis(l.label, out.labelWidth, items[i].isDefault, measure);
    }
    y += l.height;
  }
  out.height = y + m.border;
  return out;
}

int MenuLevelLayout::HitTest(const std::vector<zwin::MenuItem>& source, zwin::Point p) const {
  if (p.x < 0 || p.x >= width) return -1;
  for (size_t i = 0; i < items.size() && i < source.size(); ++i) {
    if (p.y >= items[i].top && p.y < items[i].top + items[i].height) {
      return source[i].separator ? -1 : static_cast<int>(i);
    }
  }
  return -1;
}

// ---- tracking

MenuTracker::MenuTracker(const zwin::Menu& menu) { levels_.push_back({&menu.items, -1}); }

bool MenuTracker::Selectable(const zwin::MenuItem& item) {
  return !item.separator && !item.disabled;
}

void MenuTracker::Move(int step) {
  Level& level = levels_.back();
  const int n = static_cast<int>(level.items->size());
  if (n == 0) return;
  int i = level.hot;
  for (int tries = 0; tries < n; ++tries) {
    i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
    if (Selectable((*level.items)[static_cast<size_t>(i)])) {
      level.hot = i;
      return;
    }
  }
}

void MenuTracker::CloseAbove(size_t level) {
  if (levels_.size() > level + 1) levels_.resize(level + 1);
  pendingLevel_ = -1;
}

void MenuTracker::OpenSubmenu(size_t level, bool selectFirst) {
  CloseAbove(level);
  const Level& l = levels_[level];
  if (l.hot < 0) return;
  const zwin::MenuItem& item = (*l.items)[static_cast<size_t>(l.hot)];
  if (item.submenu.empty() || item.disabled) return;
  levels_.push_back({&item.submenu, -1});
  if (selectFirst) Move(1);
}

void MenuTracker::Choose(const zwin::MenuItem& item) {
  done_ = true;
  result_ = item.id;
}

bool MenuTracker::OnKey(uint32_t vk) {
  if (done_) return false;
  Level& level = levels_.back();
  switch (vk) {
    case zwin::kVkDown:
      Move(1);
      return true;
    case zwin::kVkUp:
      Move(-1);
      return true;
    case zwin::kVkHome:
      level.hot = -1;
      Move(1);
      return true;
    case zwin::kVkEnd:
      level.hot = -1;
      Move(-1);
      return true;
    case zwin::kVkRight:
      OpenSubmenu(levels_.size() - 1, true);
      return true;
    case zwin::kVkLeft:
      if (levels_.size() > 1) CloseAbove(levels_.size() - 2);
      return true;
    case zwin::kVkEscape:
      if (levels_.size() > 1) {
        CloseAbove(levels_.size() - 2);
      } else {
        done_ = true;
      }
      return true;
    case zwin::kVkReturn:
    case zwin::kVkSpace: {
      if (level.hot < 0) {
        // Enter with nothing hot takes the default item.
        if (vk == zwin::kVkReturn) {
          for (const zwin::MenuItem& it : *level.items) {
            if (it.isDefault && Selectable(it) && it.submenu.empty()) {
              Choose(it);
              break;
            }
          }
        }
        return true;
      }
      const zwin::MenuItem& item = (*level.items)[static_cast<size_t>(level.hot)];
      if (!item.submenu.empty()) {
        OpenSubmenu(levels_.size() - 1, true);
      } else if (Selectable(item)) {
        Choose(item);
      }
      return true;
    }
    default:
      return false;
  }
}

void MenuTracker::OnHover(size_t level, int index) {
  if (done_ || level >= levels_.size()) return;
  Level& l = levels_[level];
  if (l.hot == index) return;
  l.hot = (index >= 0 && Selectable((*l.items)[static_cast<size_t>(index)])) ? index : -1;
  // Leaving a submenu's item leaves its submenu open until another one opens, as usual; a new
  // hot item with a submenu opens after the delay.
  pendingLevel_ = -1;
  if (l.hot >= 0 && !(*l.items)[static_cast<size_t>(l.hot)].submenu.empty()) {
    pendingLevel_ = static_cast<int>(level);
  } else if (l.hot >= 0) {
    CloseAbove(level);
  }
}

void MenuTracker::OnDelayElapsed() {
  if (pendingLevel_ < 0) return;
  const size_t level = static_cast<size_t>(pendingLevel_);
  pendingLevel_ = -1;
  if (level < levels_.size()) OpenSubmenu(level, false);
}

void MenuTracker::OnClick(size_t level, int index) {
  if (done_ || level >= levels_.size() || index < 0) return;
  Level& l = levels_[level];
  const zwin::MenuItem& item = (*l.items)[static_cast<size_t>(index)];
  if (!Selectable(item)) return;
  l.hot = index;
  if (!item.submenu.empty()) {
    OpenSubmenu(level, false);
  } else {
    Choose(item);
  }
}

void MenuTracker::OnOutsideClick() {
  done_ = true;
  result_ = 0;
}

// ---- the presenter

bool PopupMenuPresenter::WorkAreaAt(zwin::Point p, zwin::ScreenRect* out) const {
  // The work area of the monitor under the point, else the primary one's.
  for (const zwin::MonitorInfo& m : system_.Monitors()) {
    if (Inside(m.rect, p)) {
      *out = m.work;
      return true;
    }
  }
  return system_.MonitorWorkRect(system_.PrimaryMonitor(), out);
}

class PopupMenuPresenter::Handler : public zwin::WindowHandler {
 public:
  explicit Handler(PopupMenuPresenter* p) : p_(p) {}
  void OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) override {
    MenuTracker* t = p_->tracker_;
    if (!t || t->Done()) return;
    p_->KeepCapture();
    zwin::ScreenRect r;
    if (!p_->system_.GetRect(w, &r)) return;
    const bool move = e.kind == zwin::MouseKind::Move;
    // A motion is judged by where the pointer is: the native side also reports motions that are
    // none (a window mapped under the pointer, or another window's pointer focus reported at the
    // pointer's last place there), and an unmoved pointer leaves the keyboard's hot item alone.
    const zwin::Point screen =
        move ? p_->system_.CursorPos() : zwin::Point{r.left + e.client.x, r.top + e.client.y};
    if (move && screen.x == p_->lastPointer_.x && screen.y == p_->lastPointer_.y) return;
    if (move) p_->lastPointer_ = screen;
    // The topmost level under the pointer.
    int level = -1;
    for (size_t i = p_->rects_.size(); i-- > 0;) {
      if (Inside(p_->rects_[i], screen)) {
        level = static_cast<int>(i);
        break;
      }
    }
    if (e.kind == zwin::MouseKind::Down) p_->releaseArmed_ = true;
    if (level < 0) {
      // Outside click: a branch of our loop, not a hook.
      if (e.kind == zwin::MouseKind::Down) t->OnOutsideClick();
      return;
    }
    const size_t li = static_cast<size_t>(level);
    const zwin::Point client{screen.x - p_->rects_[li].left, screen.y - p_->rects_[li].top};
    const int index = p_->layouts_[li].HitTest(*t->Levels()[li].items, client);
    if (move) {
      t->OnHover(li, index);
      if (t->SubmenuPending()) {
        p_->system_.SetTimer(p_->windows_.front(), kSubmenuTimer,
                             static_cast<uint32_t>(kSubmenuOpenDelayMs));
      }
    } else if (e.kind == zwin::MouseKind::Up && e.button != zwin::MouseButton::Middle &&
               p_->releaseArmed_) {
      t->OnClick(li, index);
    }
    p_->Sync(*t);
  }
  void OnPaint(zwin::WindowHandle w, zwin::PaintCause) override { p_->Paint(w); }
  void OnKey(zwin::WindowHandle, const zwin::KeyEvent& e) override {
    MenuTracker* t = p_->tracker_;
    if (!t || !e.down) return;
    p_->KeepCapture();
    if (t->OnKey(e.virtualKey)) p_->Sync(*t);
  }
  void OnTimer(zwin::WindowHandle w, uint64_t id) override {
    MenuTracker* t = p_->tracker_;
    if (id != kSubmenuTimer) return;
    p_->system_.KillTimer(w, id);
    if (!t) return;
    t->OnDelayElapsed();
    p_->Sync(*t);
  }
  void OnCaptureLost(zwin::WindowHandle) override {
    if (p_->tracker_) p_->tracker_->OnOutsideClick();
  }

 private:
  PopupMenuPresenter* p_;
};

PopupMenuPresenter::PopupMenuPresenter(zwin::WindowSystem& system, MenuMetrics metrics,
                                       MenuMeasureFn measure)
    : system_(system),
      metrics_(metrics),
      measure_(std::move(measure)),
      look_(std::make_unique<MenuLook>()) {}

PopupMenuPresenter::~PopupMenuPresenter() = default;

void PopupMenuPresenter::SetLook(const MenuLook& look) { *look_ = look; }

bool PopupMenuPresenter::RenderOpenLevel(size_t level, MenuImage* out) const {
  if (!tracker_ || level >= windows_.size() || level >= tracker_->Levels().size()) return false;
  const MenuTracker::Level& l = tracker_->Levels()[level];
  RenderMenuLevel(*l.items, layouts_[level], l.hot, *look_, metrics_, out);
  return true;
}

bool PopupMenuPresenter::OpenItemRect(size_t level, size_t item, zwin::ScreenRect* out) const {
  if (level >= rects_.size() || item >= layouts_[level].items.size()) return false;
  const zwin::ScreenRect& r = rects_[level];
  const MenuItemLayout& l = layouts_[level].items[item];
  *out = {r.left, r.top + l.top, r.right, r.top + l.top + l.height};
  return true;
}

void PopupMenuPresenter::KeepCapture() {
  // Showing a level may move the native keyboard focus to it, and the native side drops its
  // pointer capture with the focus: take it again, so presses outside still reach the menu.
  if (!windows_.empty() && system_.Capture() == windows_.front()) {
    system_.SetCapture(windows_.front());
  }
}

void PopupMenuPresenter::Paint(zwin::WindowHandle window) {
  const auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it == windows_.end()) return;
  const size_t level = static_cast<size_t>(it - windows_.begin());
  MenuImage image;
  if (!RenderOpenLevel(level, &image)) return;
  if (const auto object = system_.Find(window)) {
    zgpu::RenderFrameView frame;
    frame.pixels = image.pixels.data();
    frame.width = image.width;
    frame.height = image.height;
    frame.stride = image.Stride();
    frame.immediate = true;
    object->TakeFrame(frame);
    if (onLevelPainted) onLevelPainted(level);
  }
}

void PopupMenuPresenter::Sync(const MenuTracker& t) {
  const auto& levels = t.Levels();
  const size_t want = t.Done() ? 0 : levels.size();
  // A level that now shows other items (another submenu at the same depth) is made afresh.
  size_t keep = std::min(want, windows_.size());
  for (size_t i = 0; i < keep; ++i) {
    if (shownItems_[i] != levels[i].items) {
      keep = i;
      break;
    }
  }
  const bool closing = windows_.size() > keep;
  while (windows_.size() > keep) {
    system_.Destroy(windows_.back());
    windows_.pop_back();
    layouts_.pop_back();
    rects_.pop_back();
  }
  // A closed level may have held the native keyboard focus (without a window manager every
  // shown window takes it), which then goes nowhere: the deepest level left takes it back.
  if (closing && want == windows_.size() && !windows_.empty()) {
    system_.Show(windows_.back(), zwin::ShowCommand::Show);
  }
  hotShown_.resize(windows_.size());
  shownItems_.resize(windows_.size());
  while (windows_.size() < want) {
    const size_t i = windows_.size();
    MenuLevelLayout layout = LayoutMenuLevel(*levels[i].items, metrics_, measure_);
    zwin::Point at = origin_;
    if (i == 0 && above_) at.y -= layout.height;
    if (i > 0) {
      const zwin::ScreenRect& parent = rects_[i - 1];
      const int hot = std::max(levels[i - 1].hot, 0);
      at = {parent.right,
            parent.top + layouts_[i - 1].items[static_cast<size_t>(hot)].top - metrics_.border};
    }
    zwin::ScreenRect rect{at.x, at.y, at.x + layout.width, at.y + layout.height};
    // Keep the level on its monitor's work area: flip left or up when it would spill over.
    zwin::ScreenRect work;
    if (WorkAreaAt(origin_, &work)) {
      if (rect.right > work.right) {
        const int32_t left = i > 0 ? rects_[i - 1].left - layout.width : work.right - layout.width;
        rect = {left, rect.top, left + layout.width, rect.bottom};
      }
      if (rect.bottom > work.bottom) {
        const int32_t top = std::max(work.top, work.bottom - layout.height);
        rect = {rect.left, top, rect.right, top + layout.height};
      }
      // A menu that would open upward past the top opens downward from its point instead.
      if (rect.top < work.top) {
        const int32_t top = i == 0 && above_ ? origin_.y : work.top;
        rect = {rect.left, top, rect.right, top + layout.height};
      }
    }
    zwin::WindowParams params;
    params.className = kMenuClass;
    params.kind = zwin::WindowKind::Popup;
    params.title = kMenuTitle;
    params.rect = rect;
    params.owner = windows_.empty() ? 0 : windows_.front();
    const zwin::WindowHandle w = system_.Create(params, std::make_shared<Handler>(this));
    if (!w) break;
    system_.Show(w, zwin::ShowCommand::ShowNoActivate);
    windows_.push_back(w);
    shownItems_.push_back(levels[i].items);
    layouts_.push_back(std::move(layout));
    rects_.push_back(rect);
  }
  // Only levels whose hot item changed (or that are new) are painted again.
  hotShown_.resize(windows_.size(), -2);
  for (size_t i = 0; i < windows_.size(); ++i) {
    const int hot = i < levels.size() ? levels[i].hot : -1;
    if (hotShown_[i] != hot) {
      hotShown_[i] = hot;
      system_.Invalidate(windows_[i]);
    }
  }
  if (onLevelsChanged) onLevelsChanged(t, windows_);
}

uint32_t PopupMenuPresenter::TrackPopup(zwin::WindowHandle owner, const zwin::Menu& menu,
                                        zwin::Point screen) {
  // One menu at a time: a second request while one is open (the tray's, say) is dismissed.
  if (tracker_ || menu.items.empty() || !system_.RegisterClass({kMenuClass, false})) return 0;
  MenuTracker tracker(menu);
  tracker_ = &tracker;
  origin_ = screen;
  above_ = menu.above;
  releaseArmed_ = false;
  lastPointer_ = system_.CursorPos();
  Sync(tracker);
  if (windows_.empty()) {
    tracker_ = nullptr;
    return 0;
  }
  const zwin::WindowHandle previousFocus = system_.Focus();
  system_.SetFocus(windows_.front());
  system_.SetCapture(windows_.front());
  system_.RunNested([&] {
    return tracker.Done() || (owner != 0 && !system_.IsWindow(owner)) || windows_.empty() ||
           !system_.IsWindow(windows_.front());
  });
  if (system_.Capture() != 0 && !windows_.empty() && system_.Capture() == windows_.front()) {
    system_.ReleaseCapture();
  }
  tracker_ = nullptr;
  for (size_t i = windows_.size(); i-- > 0;) system_.Destroy(windows_[i]);
  windows_.clear();
  layouts_.clear();
  rects_.clear();
  hotShown_.clear();
  shownItems_.clear();
  // The native keyboard focus may have gone to a level's window (no window of ours held it) and
  // dies with it: a shown window that had the focus gets it back natively too.
  if (previousFocus && system_.IsVisible(previousFocus) && !system_.IsMinimized(previousFocus)) {
    system_.Show(previousFocus, zwin::ShowCommand::Show);
  } else if (previousFocus && system_.IsWindow(previousFocus)) {
    system_.SetFocus(previousFocus);
  }
  return tracker.Done() ? tracker.Result() : 0;
}
