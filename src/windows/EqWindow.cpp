/*
 * Paints the equalizer's band sliders, turns presses on them into gains and runs the presets menu.
 * A press picks a band through HitBand and keeps it in dragBand_; moves and the release then go
 * through DragBandTo, which takes the gain from GainAt and so from the pixel range BandTravel
 * works out. The gain is offered to the host's action dispatcher first and set on the equalizer
 * directly only if that declines. Painting reads the gains back from the equalizer, so a change
 * shows with the frames requested after it.
 */
#include "windows/EqWindow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/EqPresets.h"
#include "engine/Equalizer.h"
#include "foundation/Localization.h"
#include "render/painters/SliderPainters.h"
#include "skin/SkinSet.h"
#include "windows/SatelliteHost.h"
#include "windows/SatelliteWindows.h"

namespace {

constexpr char kBandsId[] = "eq.bands";
constexpr char kPresetsId[] = "eq.presets";
// The band travel of a skin without "eq.bands" (design pixels).
constexpr int32_t kFallbackTravelTop = 50;
constexpr int32_t kFallbackTravelLength = 70;

// Maps -12..+12 dB linearly onto 0..1: 0 dB gives 0.5 and +6 dB gives 18 / 24 = 0.75. The finite
// test comes first because std::clamp does not filter out a NaN, which would reach the painter as
// a slider position.
float ValueOfGain(float gain) {
  if (!std::isfinite(gain)) return 0.5f;
  return std::clamp((gain + EqWindow::kGainRangeDb) / (2 * EqWindow::kGainRangeDb), 0.0f, 1.0f);
}

}  // namespace

EqWindow::EqWindow(zwin::WindowSystem& system, SatelliteHost& host, SatelliteWindows& group)
    : SatelliteWindow(system, host, group, DockGroup::kEqualizer) {}

// Right of the main window, at its top.
zwin::ScreenRect EqWindow::InitialRect(const zwin::ScreenRect& owner, int32_t width,
                                       int32_t height) const {
  const int32_t left = owner.right + kPlaceGapPx;
  return {left, owner.top, left + width, owner.top + height};
}

bool EqWindow::DrawRole(WindowRenderScene& scene, const SkinRoleVisual& visual,
                        const RenderRect& rect, const RenderRectF* clip) {
  if (SatelliteWindow::DrawRole(scene, visual, rect, clip)) return true;
  SkinRuntime& runtime = Skin()->runtime;
  if (visual.kind == SkinVisualKind::VSliderBank || visual.id == kBandsId) {
    const int32_t n = std::max(visual.bandCount, 1);
    // Slots start at 0.5, the 0 dB position. That is what shows when the host has no equalizer,
    // and in slots beyond the last band when the skin asks for more.
    std::vector<float> values(static_cast<size_t>(n), 0.5f);
    if (Equalizer* eq = host_.Eq()) {
      const EqState state = eq->GetState();
      // Slot 0 is the preamp and slot i is bands[i - 1], so i may reach kEqBandCount itself
      // without going past the last band.
      for (int32_t i = 0; i < n && i <= kEqBandCount; ++i)
        values[static_cast<size_t>(i)] = ValueOfGain(i == 0 ? state.preamp : state.bands[i - 1]);
    }
    PaintEqBandsRole(scene, runtime, visual, rect, values.data(), n, dragBand_, clip);
    return true;
  }
  if (visual.kind == SkinVisualKind::HSlider) {
    PaintSliderRole(scene, runtime, visual, rect, 0.0f, StateOf(visual), clip);
    return true;
  }
  return false;
}

// The hit test works in design coordinates, hence the conversion. Without a loaded skin that has
// the band visual the result is -1, so OnPress starts no drag there.
int32_t EqWindow::HitBand(zwin::Point client) {
  SkinSet* skin = Skin();
  if (!skin || !skin->package.loaded || !skin->package.FindVisual(kBandsId)) return -1;
  const zwin::Point d = ToDesign(client);
  return skin->runtime.HitTestEqThumb(kBandsId, d.x, d.y);
}

void EqWindow::BandTravel(int32_t band, int32_t* top, int32_t* length) {
  SkinSet* skin = Skin();
  const SkinRoleVisual* bands =
      skin && skin->package.loaded ? skin->package.FindVisual(kBandsId) : nullptr;
  // Scales the design travel to the client height: with a design height of 140 and a client height
  // of 280, top is 50 * 280 / 140 = 100 and length is 140. The inner max calls keep a zero height
  // out of the division.
  if (!bands) {
    *top = kFallbackTravelTop * std::max(clientHeight_, 1) / std::max(designHeight_, 1);
    *length = std::max(
        1, kFallbackTravelLength * std::max(clientHeight_, 1) / std::max(designHeight_, 1));
    return;
  }
  const RenderRect r = MapRoleRect(*bands);
  RenderRect slot;
  int32_t start = r.top;
  int32_t extent = std::max(1, r.Height());
  // The band's own slot is used when the runtime finds one; otherwise the travel spans the whole
  // height of the role.
  if (skin->runtime.EqSlotRect(kBandsId, band, r.left, r.top, r.Width(), r.Height(), &slot)) {
    start = slot.top;
    extent = std::max(1, slot.Height());
  }
  // The inset may leave nothing of the range. GainAt divides by the length, so it is raised to 1
  // afterwards.
  InsetRangeByPercent(start, extent, bands->thumbOffsetStart, bands->thumbOffsetEnd, top, length);
  *length = std::max(*length, 1);
}

// The top of the travel is +12 dB and the bottom -12 dB. With top 100 and length 140, y = 135
// gives t = 0.25 and 0.75 * 24 - 12 = +6 dB. The clamp holds the gain at an end when the pointer
// leaves the travel.
float EqWindow::GainAt(int32_t band, int32_t y) {
  int32_t top = 0;
  int32_t length = 1;
  BandTravel(band, &top, &length);
  const float t = std::clamp(static_cast<float>(y - top) / static_cast<float>(length), 0.0f, 1.0f);
  return (1.0f - t) * 2 * kGainRangeDb - kGainRangeDb;
}

void EqWindow::DragBandTo(int32_t y) {
  if (dragBand_ < 0) return;
  const float gain = GainAt(dragBand_, y);
  ActionContext context;
  context.roleId = kBandsId;
  context.action = "eq.band";
  // The action carries the slider position in 0..1, not decibels.
  context.value = (gain + kGainRangeDb) / (2 * kGainRangeDb);
  context.band = dragBand_;
  if (!host_.DispatchAction(context)) {
    if (Equalizer* eq = host_.Eq()) {
      if (dragBand_ == 0) {
        eq->SetPreamp(gain);
      } else {
        eq->SetBandGain(dragBand_ - 1, gain);
      }
    }
  }
  RequestFrames();
}

bool EqWindow::OnPress(zwin::Point client, const zwin::MouseEvent&) {
  const int32_t band = HitBand(client);
  if (band < 0) return false;
  dragBand_ = band;
  DragBandTo(client.y);
  return true;
}

void EqWindow::OnPressMove(zwin::Point client) { DragBandTo(client.y); }

void EqWindow::OnPressRelease(zwin::Point client) {
  if (dragBand_ < 0) return;
  // The final position has to be applied before dragBand_ is cleared, since DragBandTo ignores
  // calls while it is negative. The session is saved once here instead of on each move.
  DragBandTo(client.y);
  dragBand_ = -1;
  host_.SaveSession();
}

bool EqWindow::DispatchControl(const RoleHit& hit) {
  if (hit.id == kPresetsId || hit.action == kPresetsId) {
    ShowPresetsMenu();
    return true;
  }
  return SatelliteWindow::DispatchControl(hit);
}

zwin::Menu EqWindow::BuildPresetsMenu() const {
  zwin::Menu menu;
  Equalizer* eq = host_.Eq();
  const EqState state = eq ? eq->GetState() : EqState{};
  const std::vector<EqPreset>& presets = EqPresetTable();
  // With at most 21 items the ids end at 40520, inside the 40500..40531 range that OnMenuCommand
  // reads as presets.
  const size_t count = std::min(presets.size(), kMaxPresetItems);
  for (size_t i = 0; i < count; ++i) {
    menu.Add(kCmdPresetFirst + static_cast<uint32_t>(i), Localize(presets[i].menuKey),
             state.presetIndex == static_cast<int32_t>(i));
  }
  menu.AddSeparator();
  menu.Add(kCmdAutoHeadroom, Localize("dlg.eq.auto_headroom"), eq && eq->AutoHeadroom());
  menu.Add(kCmdLimiter, Localize("dlg.eq.limiter"), eq && eq->Limiter());
  menu.AddSeparator();
  menu.Add(kCmdSnapshotSaveA, Localize("dlg.eq.snapshot_save_a"));
  menu.Add(kCmdSnapshotApplyA, Localize("dlg.eq.snapshot_apply_a"), false,
           !state.snapshots[0].valid);
  menu.Add(kCmdSnapshotSaveB, Localize("dlg.eq.snapshot_save_b"));
  menu.Add(kCmdSnapshotApplyB, Localize("dlg.eq.snapshot_apply_b"), false,
           !state.snapshots[1].valid);
  return menu;
}

void EqWindow::ShowPresetsMenu() {
  if (!hwnd_ || !menus_) return;
  // Anchored at the presets button's left-bottom corner, else where the pointer is.
  zwin::Point anchor = system_.CursorPos();
  SkinSet* skin = Skin();
  if (const SkinRoleVisual* v =
          skin && skin->package.loaded ? skin->package.FindVisual(kPresetsId) : nullptr) {
    const RenderRect r = MapRoleRect(*v);
    zwin::ScreenRect window;
    // The role's rectangle is relative to the window, so the window's origin is added to get a
    // screen point. An empty rectangle or a failed GetRect leaves the pointer position as the
    // anchor.
    if (!r.IsEmpty() && system_.GetRect(hwnd_, &window))
      anchor = {window.left + r.left, window.top + r.bottom};
  }
  const uint32_t choice = menus_->TrackPopup(hwnd_, BuildPresetsMenu(), anchor);
  if (choice != 0) OnMenuCommand(choice);
}

bool EqWindow::OnMenuCommand(uint32_t id) {
  Equalizer* eq = host_.Eq();
  if (!eq) return false;
  switch (id) {
    case kCmdAutoHeadroom:
      eq->SetAutoHeadroom(!eq->AutoHeadroom());
      break;
    case kCmdLimiter:
      eq->SetLimiter(!eq->Limiter());
      break;
    case kCmdSnapshotSaveA:
    case kCmdSnapshotSaveB:
      eq->SaveSnapshot(id == kCmdSnapshotSaveA ? 0 : 1);
      break;
    case kCmdSnapshotApplyA:
    case kCmdSnapshotApplyB:
      // Leaving here skips the save and the redraw, as no gain has changed.
      if (!eq->ApplySnapshot(id == kCmdSnapshotApplyA ? 0 : 1)) return false;
      break;
    default:
      // The offset from the first id is the preset's index: 40503 applies preset 3.
      if (id < kCmdPresetFirst || id > kCmdPresetLast) return false;
      eq->ApplyPreset(static_cast<int32_t>(id - kCmdPresetFirst));
      break;
  }
  host_.SaveSession();
  RequestFrames();
  return true;
}

void EqWindow::OnCommand(zwin::WindowHandle w, uint32_t command) {
  if (w == hwnd_) OnMenuCommand(command);
}
