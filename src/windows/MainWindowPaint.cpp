// One frame of the main window: the skin's "main" visuals built into the window's scene, the
// application-state visuals drawn by the window's own painters, then presented.
#include <algorithm>
#include <iterator>
#include <string_view>

#include "render/UiScriptHost.h"
#include "render/painters/ImagePainters.h"
#include "render/painters/SliderPainters.h"
#include "skin/SkinSet.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

// Another painter draws differently: the next frame is built whole.
void MainSkinWindow::AddRolePainter(RoleDrawFn painter) {
  if (painter) rolePainters_.push_back(std::move(painter));
  kept_.valid = false;
}

void MainSkinWindow::SetListPanePainter(std::function<void(WindowRenderScene&)> painter) {
  listPanePainter_ = std::move(painter);
  kept_.valid = false;
}

bool MainSkinWindow::ImmediatePresent() const {
  return resizing_ || separatorDragging_ || splitEdgeDragging_;
}

namespace {

// The longest a kept frame stands in for a whole one.
constexpr int64_t kKeptFrameMaxMs = 1000;

constexpr std::string_view kSeekId = "main.seek";

// Whether a control's drawn state depends on the application (a checked toggle, the play state or
// mode) rather than on the pointer alone.
bool ShowsAppState(const SkinRoleVisual& v) {
  return ((v.kind == SkinVisualKind::Toggle || v.kind == SkinVisualKind::Button) &&
          !v.action.empty()) ||
         v.kind == SkinVisualKind::PlayState || v.kind == SkinVisualKind::PlayMode;
}

}  // namespace

bool MainSkinWindow::PaintCssGpuFrame(int32_t width, int32_t height) {
  SkinSet* skin = host_.Skin();
  if (!skin || !skin->package.loaded) return false;
  listPanesPainted_ = false;
  listPanePaints_ = 0;

  FillFrameFacts();
  // The rectangles of the last frame serve this one while nothing the layout reads changed; the
  // layout may store sizes of its own, so they are kept for the next frame only when this frame's
  // layout left its inputs as they were.
  const RoleRectInputs inputs = CurrentRectInputs(true);
  const GpuRoleStateFn stateOf = [this](const SkinRoleVisual& v) { return RoleStateOf(v); };
  const RoleDrawFn drawRole = [this](WindowRenderScene& scene, const SkinRoleVisual& v,
                                     const RenderRect& rect, const RenderRectF* clip) {
    if (kept_.recording) RecordKeptPart(v, rect, clip);
    return DrawRole(scene, v, rect, clip);
  };
  if (PaintKeptFrame(width, height, inputs, stateOf, drawRole)) return true;

  coverFading_ = false;
  // The effect script's frame: its overrides hold while the scene is built, its overlay on top.
  UiScriptHost* script = host_.UiScript();
  const bool scripted = script && script->IsActive();
  if (scripted) {
    host_.TickUiScript(width, height, moving_, resizing_);
    script->ApplyRoleOverrides(skin->package);
  }
  kept_.parts.clear();
  kept_.valid = false;
  kept_.recording = !scripted && !skin->package.embeddedPanes;
  kept_.invalidations = hwnd_ ? system_.Invalidations(hwnd_) : 0;
  roleRects_.BeginFrame(inputs);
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
  if (kept_.recording) {
    kept_.recording = false;
    // A role shader may move with the clock: such a scene is built whole every frame.
    kept_.valid = std::none_of(scene_.items.begin(), scene_.items.end(),
                               [](const SceneItem& item) { return item.shaderSource != nullptr; });
    kept_.end = static_cast<uint32_t>(scene_.items.size());
    kept_.builtMs = system_.Clock().NowMs();
    kept_.width = width;
    kept_.height = height;
    kept_.inputs = inputs;
    kept_.facts = facts_;
    kept_.volume = volumeValue_;
    kept_.playMode = host_.PlayMode();
    kept_.playback = framePlayback_;
  }
  PresentScene();
  return true;
}

void MainSkinWindow::PresentScene() {
  // A refused present (the backend still starting) is repainted by the backend once it is up.
  if (hwnd_ && present_ && present_(hwnd_, scene_, ImmediatePresent()) && framePresented_)
    framePresented_();
}

void MainSkinWindow::RecordKeptPart(const SkinRoleVisual& v, const RenderRect& rect,
                                    const RenderRectF* clip) {
  KeptFrame::Part& part = kept_.parts.emplace_back();
  part.visual = &v;
  part.rect = rect;
  part.hasClip = clip != nullptr;
  if (clip) part.clip = *clip;
  part.live = v.id == kSeekId || MainVisualFollowsPlayback(v);
  if (part.live) part.keyed = LiveTextShown(v, &part.shown);
  part.first = static_cast<uint32_t>(scene_.items.size());
  // A spinning visual turns with the clock.
  if (v.spinWhen != 0 && v.spinSpeed != 0) kept_.recording = false;
  if (!part.live && ShowsAppState(v)) part.checked = ControlChecked(v);
}

bool MainSkinWindow::ControlChecked(const SkinRoleVisual& v) {
  const GpuRoleState s = RoleStateOf(v);
  return s.checked || s.playState != 0 || s.playMode != 0;
}

bool MainSkinWindow::KeptFrameServes(int32_t width, int32_t height, const RoleRectInputs& inputs) {
  const KeptFrame& k = kept_;
  if (!k.valid || !hwnd_ || width != k.width || height != k.height) return false;
  if (system_.Invalidations(hwnd_) != k.invalidations) return false;
  const int64_t now = system_.Clock().NowMs();
  if (now < k.builtMs || now - k.builtMs >= kKeptFrameMaxMs) return false;
  // What moves with the clock or the pointer.
  if (resizing_ || moving_ || seekDragging_ || seekPending_ || separatorDragging_ ||
      splitEdgeDragging_ || lyricsDragging_ || hoverCode_ != kHitNone || pressedCode_ != kHitNone ||
      coverFading_ || textState_.Animating()) {
    return false;
  }
  const uint64_t restEnd = textState_.NextRestEndMs();
  if (restEnd != 0 && static_cast<uint64_t>(now) >= restEnd) return false;
  if (facts_.busy || facts_.hasCurrentLyricsLine) return false;
  if (UiScriptHost* script = host_.UiScript(); script && script->IsActive()) return false;
  // What the still visuals show.
  if (!SameStillTextFacts(facts_, k.facts) || volumeValue_ != k.volume ||
      host_.PlayMode() != k.playMode || framePlayback_.state != k.playback.state ||
      framePlayback_.open != k.playback.open || framePlayback_.busy != k.playback.busy ||
      !(inputs == k.inputs)) {
    return false;
  }
  for (const KeptFrame::Part& part : k.parts) {
    if (!part.live && ShowsAppState(*part.visual) && ControlChecked(*part.visual) != part.checked)
      return false;
  }
  return true;
}

bool MainSkinWindow::PaintKeptFrame(int32_t width, int32_t height, const RoleRectInputs& inputs,
                                    const GpuRoleStateFn& stateOf, const RoleDrawFn& drawRole) {
  if (!KeptFrameServes(width, height, inputs)) {
    kept_.valid = false;
    return false;
  }
  SkinSet* skin = host_.Skin();
  // The scene is made again in the same order: the kept items of the still visuals moved over,
  // the visuals that follow playback painted anew.
  std::vector<SceneItem>& last = kept_.spare;
  last.swap(scene_.items);
  scene_.items.clear();
  scene_.roleStarts.clear();
  roleRects_.BeginFrame(inputs);
  frameScene_ = &scene_;
  const size_t count = kept_.parts.size();
  for (size_t i = 0; i < count; ++i) {
    KeptFrame::Part& part = kept_.parts[i];
    const uint32_t end = i + 1 < count ? kept_.parts[i + 1].first : kept_.end;
    const uint32_t first = part.first;
    part.first = static_cast<uint32_t>(scene_.items.size());
    const bool paint =
        part.live &&
        (!part.keyed || (LiveTextShown(*part.visual, &liveText_) && liveText_ != part.shown));
    if (paint) {
      if (part.keyed) part.shown.swap(liveText_);
      PaintWindowRole(scene_, skin->runtime, *part.visual, part.rect,
                      part.hasClip ? &part.clip : nullptr, stateOf, drawRole);
    } else {
      scene_.BeginRole(part.visual->id);
      std::move(last.begin() + first, last.begin() + end, std::back_inserter(scene_.items));
    }
  }
  std::move(last.begin() + kept_.end, last.end(), std::back_inserter(scene_.items));
  kept_.end = static_cast<uint32_t>(scene_.items.size());
  last.clear();
  frameScene_ = nullptr;
  roleRects_.EndFrame(CurrentRectInputs(false));
  ++keptFrames_;
  PresentScene();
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
