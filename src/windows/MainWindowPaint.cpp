// One frame of the main window: the skin's "main" visuals built into the window's scene, the
// application-state visuals drawn by the window's own painters, then presented.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/painters/ImagePainters.h"
#include "render/painters/LcdDigitsPainter.h"
#include "render/painters/SliderPainters.h"
#include "render/painters/TextPainters.h"
#include "skin/SkinSet.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

namespace {

constexpr uint32_t kDefaultLineColor = 0xFFFFFF;
constexpr int32_t kLineWeight = 400;
constexpr int32_t kSecondsPerMinute = 60;

// "mm:ss" of a position; minutes grow past two digits for long tracks.
std::u16string ClockText(double seconds) {
  const int64_t total = seconds > 0 ? static_cast<int64_t>(std::floor(seconds)) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld",
                static_cast<long long>(total / kSecondsPerMinute),
                static_cast<long long>(total % kSecondsPerMinute));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace

void MainSkinWindow::AddRolePainter(RoleDrawFn painter) {
  if (painter) rolePainters_.push_back(std::move(painter));
}

void MainSkinWindow::SetListPanePainter(std::function<void(WindowRenderScene&)> painter) {
  listPanePainter_ = std::move(painter);
}

bool MainSkinWindow::ImmediatePresent() const {
  return resizing_ || separatorDragging_ || splitEdgeDragging_;
}

float MainSkinWindow::SeekDisplayFraction() const {
  if (seekDragging_ || seekPending_) return seekPreview_;
  const MainWindowPlayback pb = host_.Playback();
  if (!pb.open || pb.duration <= 0) return 0.0f;
  return static_cast<float>(std::clamp(pb.position / pb.duration, 0.0, 1.0));
}

bool MainSkinWindow::PaintCssGpuFrame(int32_t width, int32_t height) {
  SkinSet* skin = host_.Skin();
  if (!skin || !skin->package.loaded) return false;
  roleRectCache_.clear();
  rectsInProgress_.clear();
  layoutValid_ = true;
  listPanesPainted_ = false;
  listPanePaints_ = 0;

  const MainWindowPlayback pb = host_.Playback();
  const GpuRoleStateFn stateOf = [&](const SkinRoleVisual& v) {
    GpuRoleState s;
    if (!v.action.empty()) s.checked = host_.IsActionChecked(v.action);  // --- skins
    if (v.kind == SkinVisualKind::PlayState) s.playState = static_cast<uint8_t>(pb.state);
    return s;
  };
  const RoleDrawFn drawRole = [this](WindowRenderScene& scene, const SkinRoleVisual& v,
                                     const RenderRect& rect, const RenderRectF* clip) {
    return DrawRole(scene, v, rect, clip);
  };
  frameScene_ = &scene_;
  BuildWindowScene(scene_, skin->runtime, "main", width, height, EmbeddedMapFn(), stateOf,
                   drawRole);
  if (skin->package.embeddedPanes) PaintListPanes();
  frameScene_ = nullptr;
  // A refused present (the backend still starting) is repainted by the backend once it is up.
  if (hwnd_ && present_ && present_(hwnd_, scene_, ImmediatePresent()) && framePresented_)
    framePresented_();
  layoutValid_ = false;
  roleRectCache_.clear();
  rectsInProgress_.clear();
  return true;
}

void MainSkinWindow::PaintListPanes() {
  if (listPanesPainted_ || !frameScene_) return;
  listPanesPainted_ = true;
  ++listPanePaints_;
  if (listPanePainter_) listPanePainter_(*frameScene_);
}

bool MainSkinWindow::DrawRole(WindowRenderScene& scene, const SkinRoleVisual& v,
                              const RenderRect& rect, const RenderRectF* clip) {
  for (auto it = rolePainters_.rbegin(); it != rolePainters_.rend(); ++it) {
    if ((*it)(scene, v, rect, clip)) return true;
  }
  SkinSet* skin = host_.Skin();
  SkinRuntime& runtime = skin->runtime;
  if (v.id == "main.seek") {
    GpuRoleState s;
    s.hover = hoverCode_ == kHitSeek;
    s.pressed = seekDragging_;
    PaintSliderRole(scene, runtime, v, rect, SeekDisplayFraction(), s, clip);
    return true;
  }
  if (v.id == "main.volume") {
    GpuRoleState s;
    s.hover = hoverCode_ == kHitVolume;
    s.pressed = volumeDragging_;
    PaintSliderRole(scene, runtime, v, rect, volumeValue_, s, clip);
    return true;
  }
  if (v.id.starts_with("playlist.")) {
    switch (v.kind) {
      case SkinVisualKind::Separator:
        PaintRoleVisualImage(scene, runtime, v, rect, clip, 1.0f);
        return true;
      case SkinVisualKind::List:
      case SkinVisualKind::Button:
      case SkinVisualKind::Toggle:
      case SkinVisualKind::PlayMode:
      case SkinVisualKind::IconGrid:
      case SkinVisualKind::IconList:
        scene.PushShader({}, nullptr, {}, nullptr);
        PaintListPanes();
        scene.PopShader();
        return true;
      case SkinVisualKind::Decoration:
      case SkinVisualKind::Label:
      case SkinVisualKind::Region:
        return false;
      default:
        return true;
    }
  }
  if (v.id == "main.lcd") return DrawTimeDisplay(scene, v, rect, clip);
  return false;
}

// The time display: the position of the open track (00:00 without one).
bool MainSkinWindow::DrawTimeDisplay(WindowRenderScene& scene, const SkinRoleVisual& v,
                                     const RenderRect& rect, const RenderRectF* clip) {
  SkinRuntime& runtime = host_.Skin()->runtime;
  const MainWindowPlayback pb = host_.Playback();
  const std::u16string text = ClockText(pb.open ? pb.position : 0);
  if (v.kind == SkinVisualKind::Label) {
    PaintTextRole(scene, v, rect, text, v.hasColor ? v.color : kDefaultLineColor,
                  runtime.VisualAlpha(v.id), kLineWeight, clip);
  } else {
    PaintLcdDigitsRole(scene, runtime, "main.lcd.", rect, text, clip);
  }
  return true;
}
