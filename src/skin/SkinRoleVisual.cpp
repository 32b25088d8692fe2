/*
 * Files the images of one skin visual by state and answers what depends on its kind, parts and
 * shader condition. Storing a base image consults the kind and the parts, so both must be set
 * before images are added. Lookup by FirstAvailable then works on whatever slots were filled.
 */
#include "skin/SkinRoleVisual.h"

#include <utility>

namespace {

constexpr VisualState kFirstAvailableOrder[] = {
    VisualState::Normal,       VisualState::Hover,   VisualState::Active,  VisualState::Checked,
    VisualState::CheckedHover, VisualState::Stopped, VisualState::Playing, VisualState::Paused,
    VisualState::Sequential,   VisualState::LoopAll, VisualState::Shuffle, VisualState::LoopOne,
};

constexpr std::string_view kPlayModePartNames[] = {"switch", "sequential", "loop-all", "loop-one",
                                                   "shuffle"};

}  // namespace

std::shared_ptr<PixelImage> RoleImageSet::FirstAvailable() const {
  for (VisualState s : kFirstAvailableOrder) {
    if ((*this)[s]) return (*this)[s];
  }
  return nullptr;
}

bool SkinRoleVisual::HasPlayModeParts() const {
  if (kind != SkinVisualKind::PlayMode) return false;
  for (std::string_view name : kPlayModePartNames) {
    if (parts.find(std::string(name)) != parts.end()) return true;
  }
  return false;
}

bool SkinRoleVisual::ShaderWhenActive(bool playing, bool paused) const {
  if (shaderWhen == "playing") return playing;
  if (shaderWhen == "pause") return paused && !playing;
  if (shaderWhen == "stop") return !playing && !paused;
  return true;
}

void SkinRoleVisual::SetStateImage(VisualState ruleState, std::shared_ptr<PixelImage> image) {
  if (!image) return;
  // Handled before the range check because this image lives in its own field, not in a slot.
  if (ruleState == VisualState::RowSeparator) {
    rowSeparatorImage = std::move(image);
    return;
  }
  const auto state = static_cast<int32_t>(ruleState);
  if (state < 0 || state >= kVisualStateSlotCount) return;
  const bool isBase = ruleState == VisualState::Normal;
  VisualState slot = ruleState;
  // Visuals that show a play state or mode have no plain normal look, so their base image fills
  // the slot of the resting state.
  if (isBase && kind == SkinVisualKind::PlayState) slot = VisualState::Stopped;
  if (isBase && kind == SkinVisualKind::PlayMode && !HasPlayModeParts()) {
    slot = VisualState::Sequential;
  }
  // A base image replaces the image size but not a design size already set: Hover at 20x20
  // followed by Normal at 32x32 leaves imageWidth 32 and width 20.
  if (isBase || images.imageWidth < 1) {
    images.imageWidth = image->width;
    images.imageHeight = image->height;
  }
  // Checked images never change the design size.
  if (ruleState != VisualState::Checked && ruleState != VisualState::CheckedHover) {
    if (width < 1) width = image->width;
    if (height < 1) height = image->height;
  }
  images[slot] = std::move(image);
}
