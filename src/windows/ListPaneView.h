#pragma once
// The list panes as one object any skin window can host: it paints the panes into the window's
// scene and takes the window's mouse, wheel, key and timer input (timers 7 and 8), keeping the
// press, drag, capture and header-tip state. A host gives it its window, the role of its visuals
// ("main" when the skin embeds the panes in the main window, else "playlist"), an invalidate
// callback, and per call the skin runtime and its RectMapFn:
//
//   view.Attach(hwnd, "playlist");
//   view.SetInvalidate([&] { system.Invalidate(hwnd); });
//   paint:  view.Paint(scene, skin.runtime, mapFn);            after the window's own visuals
//   input:  if (view.OnMouse(e, skin.runtime, mapFn)) return;  before the window's own handling
//           view.OnKey(e, ...), view.OnTimer(id) in the window's handlers
//
// The lists and callbacks come from a ListPaneModel (the application's pane host). UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/WindowSystem.h"
#include "render/painters/GpuRoleState.h"
#include "skin/RectMapFn.h"
#include "windows/ListPanes.h"

class DockDetachTipWindow;
class ListCoverSource;
class ListPaneModel;
class WindowRenderScene;
struct SkinRuntime;

class ListPaneView {
 public:
  // system may be null (no timers, capture or tips: tests and the off-screen render).
  ListPaneView(zwin::WindowSystem* system, ListPaneModel* model,
               const ListPaneBrowsing* browsing = nullptr);
  ~ListPaneView();
  ListPaneView(const ListPaneView&) = delete;
  ListPaneView& operator=(const ListPaneView&) = delete;

  void Attach(zwin::WindowHandle window, std::string role);
  // The host window goes away: presses end, the tip window is destroyed.
  void Detach();
  zwin::WindowHandle Window() const { return window_; }
  void SetModel(ListPaneModel* model) { model_ = model; }
  ListPaneModel* Model() const { return model_; }
  // What the queue pane lists (the play queue); null: the track list's model.
  void SetQueueModel(ListPaneModel* model) { queueModel_ = model; }
  void SetInvalidate(std::function<void()> invalidate) { invalidate_ = std::move(invalidate); }
  void SetCoverSource(ListCoverSource* covers) { covers_ = covers; }
  // Hover and press of the pane buttons (the skin tool's stand-in states); empty: none.
  void SetButtonState(std::function<GpuRoleState(const SkinRoleVisual&)> state) {
    buttonState_ = std::move(state);
  }
  ListPanes& Panes() { return panes_; }
  ListPaneState& Main() { return panes_.main; }

  // Paints the main pane (with the pane visuals) and the queue pane when shown, then the drag
  // ghost.
  void Paint(WindowRenderScene& scene, SkinRuntime& skin, const RectMapFn& map);
  // The window's mouse event; true when the panes took it (the window then does nothing more).
  bool OnMouse(const zwin::MouseEvent& e, SkinRuntime& skin, const RectMapFn& map);
  // Page Up/Down, Home and End scroll the track list, Enter plays the first selected row; true
  // when taken.
  bool OnKey(const zwin::KeyEvent& e, SkinRuntime& skin, const RectMapFn& map);
  // Timers 7 (header tip) and 8 (row-drag arm); true when the id was the panes'.
  bool OnTimer(uint64_t id);
  // Asks the host window for a frame.
  void RequestRepaint() { Invalidate(); }
  // Scrolls the track list so the row is shown (as the last paint laid it out).
  void ScrollTrackRowIntoView(int32_t row);
  // Whether the point is on something of the panes (a window lets other places move it).
  bool IsOverPanes(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map);
  // Ends presses, drags and the tip (skin switch, window hidden or destroyed).
  void Cancel();

  // The header tip: the pending kind and whether it is shown (tests).
  bool HeaderTipShown() const { return panes_.main.headerTipShown; }
  int32_t HeaderTipKind() const { return panes_.main.headerTipKind; }
  const std::u16string& HeaderTipText() const { return panes_.main.headerTipText; }
  zwin::WindowHandle HeaderTipWindow() const { return panes_.main.headerTipWindow; }

 private:
  PaneInputContext Context(SkinRuntime& skin, const RectMapFn& map) const;
  PaneInputContext QueueContext(SkinRuntime& skin, const RectMapFn& map) const;
  // The skin shows the queue pane and the point lies on its rows or its bar.
  bool OnQueuePane(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) const;
  bool QueuePaneShown(SkinRuntime& skin) const;
  // What the queue pane lists: its own model, else the track list's.
  ListPaneModel* QueueModel() const;
  // Track rows dragged from the track list over the queue pane: the queue's insertion mark
  // follows the pointer and the track list's own mark hides; true when a mark changed.
  bool UpdateCrossDrag(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map);
  // A button-up with the queue's insertion mark shown: the dragged rows go into the queue there
  // and the track list's drag ends without moving them; true when that happened.
  bool DropOnQueuePane();
  uint64_t NowMs() const;
  void Invalidate();
  void UpdateHeaderTip(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map);
  // A right-button release: the model opens the menu of what is under the point.
  bool OnRightClick(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map);
  void ShowHeaderTip();
  void HideHeaderTip();

  zwin::WindowSystem* system_;
  ListPaneModel* model_;
  ListPaneModel* queueModel_ = nullptr;
  ListCoverSource* covers_ = nullptr;
  ListPanes panes_;
  zwin::WindowHandle window_ = 0;
  std::string role_ = "playlist";
  std::function<void()> invalidate_;
  std::function<GpuRoleState(const SkinRoleVisual&)> buttonState_;
  std::shared_ptr<DockDetachTipWindow> tipHandler_;
  bool captured_ = false;
  bool queuePress_ = false;  // the press under way belongs to the queue pane
};
