#pragma once
// What a presented frame leaves behind so the next frame of the same window can tell what changed:
// for every role (one visual of the skin, as the scene builder marks it) the fingerprint and the
// bounds of each of its items, the overlay's fingerprint and bounds, and the window's own values.
// DiffSceneFootprints turns two footprints into the rectangles that must be drawn again; the
// rest of the earlier frame stays as it was.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/RenderRectF.h"

struct SceneFootprint {
  struct Mark {
    uint64_t hash = 0;
    // The item without its destination and source: equal stems with equal mappings draw the
    // same pixels wherever both items reach.
    uint64_t stem = 0;
    RenderRectF bounds;     // what the item may touch, inside the window; empty: nothing
    bool animated = false;  // drawn differently each frame (skin shaders, flowing gradients)
    bool stretchable = false;  // unturned and unmasked: its pixels follow the mapping alone
    // Image pixels per window pixel and the image pixel at window 0, across and down; all 0
    // for items without an image.
    float scaleX = 0;
    float originX = 0;
    float scaleY = 0;
    float originY = 0;
  };
  struct Role {
    uint64_t key = 0;  // the role's id hashed; 0 for items before the first role
    uint32_t first = 0;
    uint32_t count = 0;
  };

  bool valid = false;  // false: nothing was shown yet, the next frame is whole
  int32_t width = 0;
  int32_t height = 0;
  uint8_t opacity = 255;
  float cornerRadius = 0;
  std::vector<Role> roles;
  std::vector<Mark> marks;
  uint64_t overlayHash = 0;
  RenderRectF overlayBounds;
};

// At most this many rectangles come out of a diff; more are merged into fewer.
inline constexpr size_t kMaxDamageRects = 8;

// The rectangles (logical window pixels) that differ between two frames of a window. True when
// the whole window must be drawn (nothing shown yet, another size, opacity or corner radius);
// otherwise *rects holds the changed parts, none when the frames show the same. With settled,
// one flag per item of after: 1 where the item stands as it stood in before (never an animated
// one), 0 where it is new or changed.
bool DiffSceneFootprints(const SceneFootprint& before, const SceneFootprint& after,
                         std::vector<RenderRectF>* rects, std::vector<uint8_t>* settled = nullptr);

// Adds a rectangle to a damage list, merging it with those it overlaps or nearly covers, and
// keeps the list at kMaxDamageRects by merging the pair that grows least.
void AddDamageRect(std::vector<RenderRectF>& rects, const RenderRectF& rect);
