/*
 * Builds a window's scene in one pass over the role's visuals. The scene is reset first, then
 * images that still hold droppable pixels are listed and the ids serving as parts of other visuals
 * are collected and sorted. After that each visual that is shown and not a part gets a rectangle,
 * a clip and a draw through PaintWindowRole. The id lists and clips live in a per-thread scratch,
 * and a child inherits the full clip of its parent only if the parent was painted earlier in the
 * same pass.
 */
#include "render/painters/WindowSceneBuilder.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "render/WindowRenderScene.h"
#include "render/painters/ImagePainters.h"
#include "render/painters/LocalizeIfKey.h"
#include "render/painters/RolePainters.h"
#include "render/painters/ScopedRoleShader.h"
#include "render/painters/TextPainters.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinRuntime.h"

namespace {

constexpr uint32_t kDefaultLabelColor = 0xFFFFFF;
constexpr int32_t kLabelWeight = 400;

// The per-frame sets of one build, kept between frames so a steady frame allocates none of them.
struct BuildScratch {
  // Ids already looked at, so an image shared by several slots or visuals is listed once.
  std::vector<uint64_t> residentIds;
  std::vector<std::string_view> partIds;  // sorted; views into the visuals' parts maps
  // The clip of each painted visual's children, sorted by visual address.
  std::vector<std::pair<const SkinRoleVisual*, RenderRectF>> clips;

  // Null when the visual has not been painted in this pass. The pointer leads into the vector, so
  // copy the value before the next SetClip, which may move the entries.
  const RenderRectF* ClipOf(const SkinRoleVisual* visual) const {
    const auto it =
        std::lower_bound(clips.begin(), clips.end(), visual,
                         [](const auto& e, const SkinRoleVisual* v) { return e.first < v; });
    return it != clips.end() && it->first == visual ? &it->second : nullptr;
  }
  // Inserts at the sorted position, because the binary search in ClipOf relies on the order by
  // address. A second call for the same visual overwrites its clip.
  void SetClip(const SkinRoleVisual* visual, const RenderRectF& clip) {
    const auto it =
        std::lower_bound(clips.begin(), clips.end(), visual,
                         [](const auto& e, const SkinRoleVisual* v) { return e.first < v; });
    if (it != clips.end() && it->first == visual) {
      it->second = clip;
    } else {
      clips.insert(it, {visual, clip});
    }
  }
};

// One instance per thread. A build started from a callback of another build on the same thread
// would clear the sets the outer one is still reading.
BuildScratch& Scratch() {
  thread_local BuildScratch scratch;
  return scratch;
}

// The intersection, or (0, 0, 0, 0) when it is empty.
RenderRectF Intersect(const RenderRectF& a, const RenderRectF& b) {
  // For example (0, 0, 100, 50) and (80, 20, 160, 90) give (80, 20, 100, 50). Rectangles that do
  // not meet give a left beyond the right or a top beyond the bottom, which becomes the zero
  // rectangle.
  const RenderRectF r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)};
  return r.IsEmpty() ? RenderRectF{} : r;
}

// Takes the images marked to drop their pixels after upload that still have them. Visibility is
// not tested, so images of hidden visuals are listed too.
void ListResidentImages(WindowRenderScene& scene, const std::vector<SkinRoleVisual*>& visuals,
                        BuildScratch& scratch) {
  scratch.residentIds.clear();
  for (const SkinRoleVisual* v : visuals) {
    if (!v) continue;
    for (const std::shared_ptr<PixelImage>& image : v->images.slots) {
      if (!image || !image->dropPixelsAfterUpload || !image->pixels) continue;
      if (std::find(scratch.residentIds.begin(), scratch.residentIds.end(), image->id) !=
          scratch.residentIds.end()) {
        continue;
      }
      // Remembered before the reference is checked, so an image without a usable id or size is not
      // tried again in this pass.
      scratch.residentIds.push_back(image->id);
      SceneImageRef ref = SceneImageRef::From(image);
      if (ref.id != 0 && ref.width > 0 && ref.height > 0)
        scene.residentImages.push_back(std::move(ref));
    }
  }
}

void PaintBuiltIn(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& v,
                  const RenderRect& rect, const RenderRectF* clip, const GpuRoleStateFn& stateOf) {
  const GpuRoleState state = stateOf ? stateOf(v) : GpuRoleState{};
  switch (v.kind) {
    case SkinVisualKind::Window:
    case SkinVisualKind::Decoration:
    case SkinVisualKind::Separator:
    case SkinVisualKind::Region:
      PaintRoleVisualImage(scene, runtime, v, rect, clip, 1.0f);
      break;
    case SkinVisualKind::Button:
    case SkinVisualKind::SeekStep:
    case SkinVisualKind::Toggle:
    case SkinVisualKind::Led:
    case SkinVisualKind::PlayState:
      PaintRoleVisual(scene, runtime, v, rect, state, clip);
      break;
    case SkinVisualKind::PlayMode:
      if (v.HasPlayModeParts()) {
        PaintPlayModeRole(scene, runtime, v, rect, state, clip);
      } else {
        PaintRoleVisual(scene, runtime, v, rect, state, clip);
      }
      break;
    case SkinVisualKind::Label:
      PaintTextRole(scene, v, rect, LocalizeIfKey(v.content),
                    v.hasColor ? v.color : kDefaultLabelColor, runtime.VisualAlpha(v.id),
                    kLabelWeight, clip);
      break;
    case SkinVisualKind::Vector:
      DrawRoleVectorShape(scene, runtime, v, rect, clip, 1.0f);
      break;
    default:  // sliders, lists, clocks, parts, icon views: only the window's painter draws them
      break;
  }
}

}  // namespace

void BuildWindowScene(WindowRenderScene& scene, SkinRuntime& runtime, std::string_view role,
                      int32_t width, int32_t height, const RectMapFn& rectMap,
                      const GpuRoleStateFn& stateOf, const RoleDrawFn& drawRole) {
  SkinPackage* package = runtime.package;
  std::string windowId(role);
  windowId += ".window";
  const SkinRoleVisual* window = package ? package->FindVisual(windowId) : nullptr;
  const bool windowShown = runtime.IsVisible(windowId);
  uint8_t opacity = 255;
  // Only a shown window visual without a Normal image but with a list background makes the window
  // translucent; in the other cases it stays at 255.
  if (windowShown && window && !window->images[VisualState::Normal] && window->hasListBg) {
    opacity = window->listBgAlpha;
  }
  scene.Reset(width, height, opacity);
  // Comes after the reset, so the scene has its new size and holds nothing from the last frame
  // even when there is nothing to paint.
  if (!package || !rectMap) return;
  if (window && windowShown)
    scene.cornerRadius = static_cast<float>(std::max(window->cornerRadius, 0));

  const std::vector<SkinRoleVisual*>& visuals = package->VisualsOfRole(role);
  BuildScratch& scratch = Scratch();
  ListResidentImages(scene, visuals, scratch);
  scratch.partIds.clear();
  // Collected before painting starts, because a part may stand ahead of its owner in paint order.
  // Hidden owners count as well, so their parts are not painted on their own.
  for (const SkinRoleVisual* v : visuals) {
    if (!v) continue;
    for (const auto& [name, id] : v->parts) scratch.partIds.push_back(id);
  }
  std::sort(scratch.partIds.begin(), scratch.partIds.end());
  scratch.clips.clear();

  const RenderRectF whole{0, 0, static_cast<float>(scene.width), static_cast<float>(scene.height)};
  for (const SkinRoleVisual* visual : visuals) {
    if (!visual) continue;
    const SkinRoleVisual& v = *visual;
    // A visual skipped here or for its empty rectangle leaves no clip entry, which its children
    // notice below.
    if (!runtime.IsVisible(v.id) || v.opacity <= 0 ||
        std::binary_search(scratch.partIds.begin(), scratch.partIds.end(),
                           std::string_view(v.id))) {
      continue;
    }
    const RenderRect rect = rectMap(v);
    if (rect.IsEmpty()) continue;

    RenderRectF clip = whole;
    const std::string_view parentId = ParentIdOfVisual(v);
    // A visual that names itself as parent counts as having none and keeps the whole scene as its
    // clip.
    if (!parentId.empty() && parentId != v.id) {
      if (const SkinRoleVisual* parent = package->FindVisual(parentId)) {
        // The stored clip of the parent already includes its own ancestors: a parent spanning 0 to
        // 200 inside a grandparent ending at 150 limits the child to 150. Without an entry, only
        // the parent's own rectangle cuts the scene.
        if (const RenderRectF* inherited = scratch.ClipOf(parent)) clip = *inherited;
        clip = Intersect(clip, rectMap(*parent).ToFloat());
      }
    }
    // Children are confined to this visual's rectangle as well, while the visual itself is painted
    // with the clip of its parent only.
    scratch.SetClip(visual, Intersect(clip, rect.ToFloat()));
    PaintWindowRole(scene, runtime, v, rect, clip.IsEmpty() ? nullptr : &clip, stateOf, drawRole);
  }
}

void PaintWindowRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& v,
                     const RenderRect& rect, const RenderRectF* clip, const GpuRoleStateFn& stateOf,
                     const RoleDrawFn& drawRole) {
  // The role has to begin before its shader is pushed and its items are added, and the push needs
  // the matching pop below on both drawing routes.
  scene.BeginRole(v.id);
  scene.PushShader(v.shader, ShaderSourceIfActive(v), rect.ToFloat(),
                   CurrentUiScriptHost().RoleShaderParams(v.id));
  // The window's painter must return false only when it added nothing, since the built-in painter
  // then draws the same visual.
  if (!drawRole || !drawRole(scene, v, rect, clip))
    PaintBuiltIn(scene, runtime, v, rect, clip, stateOf);
  scene.PopShader();
}
