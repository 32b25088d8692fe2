#pragma once
// The satellites of the main window as one object: the playlist, equalizer and lyrics windows
// and the DockGroup that keeps them with the main window. It creates a window on its first
// showing (only for stylesheet skins that have the window: image-pack and atlas skins get
// none), places it beside the main window, shows, hides and toggles it, moves the docked ones
// with the main window, and keeps the group's frame insets from the skin. UI thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/window/Menu.h"
#include "platform/window/WindowSystem.h"
#include "render/WindowRenderScene.h"
#include "windows/DockGroup.h"

class EqWindow;
class LyricsWindow;
class PlaylistWindow;
class SatelliteHost;
class SatelliteWindow;

class SatelliteWindows {
 public:
  static constexpr int kCount = DockGroup::kSatellites;
  // The equalizer's gain slots: the preamp and ten bands.
  static constexpr int32_t kEqSlots = 11;

  SatelliteWindows(zwin::WindowSystem& system, SatelliteHost& host);
  ~SatelliteWindows();
  SatelliteWindows(const SatelliteWindows&) = delete;
  SatelliteWindows& operator=(const SatelliteWindows&) = delete;

  // The main window the satellites belong to (0: none yet).
  void SetMainWindow(zwin::WindowHandle main) { main_ = main; }
  zwin::WindowHandle MainHandle() const { return main_; }
  DockGroup& Dock() { return dock_; }
  zwin::WindowSystem& System() { return system_; }

  PlaylistWindow& Playlist() { return *playlist_; }
  EqWindow& Equalizer() { return *equalizer_; }
  LyricsWindow& Lyrics() { return *lyrics_; }
  SatelliteWindow* Window(int index);

  // Whether the loaded skin has the window (a stylesheet skin with visuals of its role; the
  // playlist only when the panes are not embedded, the lyrics only as a window).
  bool Available(int index);
  // Creates the window when it does not exist yet; false when the skin has none or it cannot
  // be made.
  bool Ensure(int index);
  // Shows (creating it on first use) or hides one satellite.
  void Show(int index, bool show);
  void Toggle(int index);
  bool Shown(int index) const;
  // The satellite index of "playlist", "eq" or "lyrics"; -1 otherwise.
  static int IndexOfName(std::string_view name);

  // The window handles: main, playlist, equalizer, lyrics (0 for those not made).
  std::array<zwin::WindowHandle, 4> Handles() const;

  // The main window is dragged to outer position (x, y): it and its docked satellites move in
  // one batch.
  void MoveMain(int32_t x, int32_t y);
  // Moves the main window and its docked satellites so that the group lies on the work area;
  // a group larger than it is arranged again first (satellites beside the others, or hidden
  // where none fits); for windows opened together at start. planned: the satellites about to
  // be shown, arranged as if shown already (one that stays hidden is cleared there); without
  // it the visible satellites take part.
  void FitGroupOnWorkArea(std::array<bool, kCount>* planned = nullptr);
  // A satellite the user asked for goes where it can be used, wholly on the work area of the
  // main window's monitor when it fits there: the group moves onto the work area when that
  // brings it there; else it docks beside a window of the group where it lies on the work area
  // and covers none; else it goes apart from the group, onto the work area.
  void PlaceAskedSatellite(int index);
  // The main window changed size: near satellites follow its sides.
  void OnMainResized();
  // A satellite's window drag moved.
  void OnSatelliteDragged(int index);
  // A skin switch: frame insets again, and each window takes its design size.
  void OnSkinChanged();
  // Destroys the windows (shut-down).
  void DestroyAll();
  // The group's frame insets of the satellites from their windows.
  void RefreshInsets();

  // The presenter of the equalizer's presets menu (null: the presets button shows nothing).
  void SetMenuPresenter(zwin::MenuPresenter* presenter);
  // How every satellite presents (tests: a recording stand-in; default the render backend).
  void SetPresentFn(std::function<bool(zwin::WindowHandle, WindowRenderScene&, bool)> present);
  // Called after each frame any satellite presented.
  void SetFramePresented(std::function<void(int index)> fn);

 private:
  // The outer rectangles of the main window and its docked satellites that take part
  // (counted) together.
  zwin::ScreenRect GroupBox(const std::array<zwin::WindowHandle, 4>& h,
                            const std::array<bool, 4>& counted) const;
  // Places the docked satellites that take part so that the group fits the work area's size;
  // one that fits nowhere is hidden and no longer counted.
  void ArrangeWithin(const std::array<zwin::WindowHandle, 4>& h, const zwin::ScreenRect& work,
                     std::array<bool, 4>& counted);
  void ReportMissingParts(int index);

  zwin::WindowSystem& system_;
  SatelliteHost& host_;
  DockGroup dock_;
  zwin::WindowHandle main_ = 0;
  std::unique_ptr<PlaylistWindow> playlist_;
  std::unique_ptr<EqWindow> equalizer_;
  std::unique_ptr<LyricsWindow> lyrics_;
};
