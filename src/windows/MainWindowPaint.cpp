// One frame of the main window: the skin's "main" visuals built into the window's scene, the
// application-state visuals drawn by the window's own painters, then presented.
#include <algorithm>

#include "render/UiScriptHost.h"
#include "render/painters/ImagePainters.h"
#include "render/painters/SliderPainters.h"
#include "skin/SkinSet.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

void MainSkinWindow::AddRolePainter(RoleDrawFn painter) {
  if (painter) rolePainters_.push_back(std::move(painter));
}

void MainSkinWindow::SetListPanePainter(std::function<void(WindowRenderScene&)> painter) {
  listPanePainter_ = std::move(painter);
}

bool MainSkinWindow::ImmediatePresent() const {
  return resizing_ || separatorDragging_ || splitEdgeDragging_;
}

bool MainSkinWindow::PaintCssGpuFrame(int32_t width, int32_t height) {
  SkinSet* skin = host_.Skin();
  if (!skin || !skin->package.loaded) return false;
  listPanesPainted_ = false;
  listPanePaints_ = 0;

  FillFrameFacts();
  coverFading_ = false;
  const GpuRoleStateFn stateOf = [this](const SkinRoleVisual& v) { return RoleStateOf(v); };
  const RoleDrawFn drawRole = [this](WindowRenderScene& scene, const SkinRoleVisual& v,
                                     const RenderRect& rect, const RenderRectF* clip) {
    return DrawRole(scene, v, rect, clip);
  };
  // The effect script's frame: its overrides hold while the scene is built, its overlay on top.
  UiScriptHost* script = host_.UiScript();
  const bool scripted = script && script->IsActive();
  if (scripted) {
    host_.TickUiScript(width, height, moving_, resizing_);
    script->ApplyRoleOverrides(skin->package);
  }
  // The rectangles of the last frame serve this one while nothing the layout reads changed; the
  // layout may store sizes of its own, so they are kept for the next frame only when this frame's
  // layout left its inputs as they were.
  roleRects_.BeginFrame(CurrentRectInputs(true));
  frameScene_ = &scene_;
  BuildWindowScene(scene_, skin->runtime, "main", width, height, EmbeddedMapFn(), stateOf,
                   drawRole);
  if (skin->package.embeddedPanes) PaintListPanes();
  frameScene_ = nullptr;
  roleRects_.EndFrame(CurrentRectInputs(false));
  if (scripted) {
    script->BuildOverlay(scene_, width, height);
    script->RestoreRoleOverrides(skin->package);
  }
  // A refused present (the backend still starting) is repainted by the backend once it is up.
  if (hwnd_ && present_ && present_(hwnd_, scene_, ImmediatePresent()) && framePresented_)
    framePresented_();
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
  if (v.id.starts_with("main.")) return DrawContentRole(scene, v, rect, clip);
  return false;
}
