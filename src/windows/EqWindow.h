#pragma once
// The equalizer window of a stylesheet skin: the skin's "eq" visuals beside the main window,
// eleven band sliders (the preamp and ten bands) that drag, the skin's buttons (enable, auto
// headroom, limiter, snapshots) through the actions, and the presets menu through the menu
// presenter. Gains reach the engine through the host's equalizer (the Player's settings side),
// never the DSP objects. UI thread.

#include <cstdint>

#include "platform/window/Menu.h"
#include "windows/SatelliteWindow.h"

class EqWindow final : public SatelliteWindow {
 public:
  static constexpr char kClassName[] = "zlvPlayerSkinEq";
  static constexpr int32_t kDefaultDesignWidth = 550;
  static constexpr int32_t kDefaultDesignHeight = 140;
  // Gains span ±12 dB over a band's travel.
  static constexpr float kGainRangeDb = 12.0f;
  // The presets menu's commands.
  static constexpr uint32_t kCmdPresetFirst = 40500;
  static constexpr uint32_t kCmdPresetLast = 40531;
  static constexpr uint32_t kCmdAutoHeadroom = 40540;
  static constexpr uint32_t kCmdLimiter = 40541;
  static constexpr uint32_t kCmdSnapshotSaveA = 40542;
  static constexpr uint32_t kCmdSnapshotApplyA = 40543;
  static constexpr uint32_t kCmdSnapshotSaveB = 40544;
  static constexpr uint32_t kCmdSnapshotApplyB = 40545;
  static constexpr size_t kMaxPresetItems = 21;

  EqWindow(zwin::WindowSystem& system, SatelliteHost& host, SatelliteWindows& group);

  // The menu presenter of the presets menu (null: the menu is not shown).
  void SetMenuPresenter(zwin::MenuPresenter* presenter) { menus_ = presenter; }
  // Builds the presets menu (presets, auto headroom, limiter, snapshots).
  zwin::Menu BuildPresetsMenu() const;
  // Shows the presets menu below the presets button and carries out the choice.
  void ShowPresetsMenu();
  // A command of the presets menu; false for one it does not know (or an empty snapshot).
  bool OnMenuCommand(uint32_t id);

  // The band under a client point: 0 the preamp, 1..10 the bands; -1 none.
  int32_t HitBand(zwin::Point client);
  // The gain a drag to client y gives the band.
  float GainAt(int32_t band, int32_t y);
  int32_t DragBand() const { return dragBand_; }

  void OnCommand(zwin::WindowHandle w, uint32_t command) override;

 protected:
  const char* ClassName() const override { return kClassName; }
  const char* Role() const override { return "eq"; }
  const char* CaptionKey() const override { return "menu.equalizer"; }
  void DefaultDesignSize(int32_t* width, int32_t* height) const override {
    *width = kDefaultDesignWidth;
    *height = kDefaultDesignHeight;
  }
  zwin::ScreenRect InitialRect(const zwin::ScreenRect& owner, int32_t width,
                               int32_t height) const override;
  bool DrawRole(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rect,
                const RenderRectF* clip) override;
  bool OnPress(zwin::Point client, const zwin::MouseEvent& e) override;
  void OnPressMove(zwin::Point client) override;
  void OnPressRelease(zwin::Point client) override;
  bool DispatchControl(const RoleHit& hit) override;

 private:
  // The band's travel in client pixels (top and length, at least 1).
  void BandTravel(int32_t band, int32_t* top, int32_t* length);
  void DragBandTo(int32_t y);

  zwin::MenuPresenter* menus_ = nullptr;
  int32_t dragBand_ = -1;
};
