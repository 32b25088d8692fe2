/*
 * Draws a picture into a surface by stretching it, fitting it whole, or filling the box from a
 * centred crop. Stretch and contain blend straight from the source pixels, while cover first
 * scales its crop into a DIB of the box's size and blends that one to one. The cover path tries a
 * cached slot, then the scratch DIB, and at last a plain stretch. Slots and scratch belong to the
 * calling thread, so no lock is taken here. A slot pointer is good only until the next acquire or
 * release on those slots, which may render over it or give its DIB back.
 */
#include "skin/ImageFit.h"

#include <cstring>

#include "foundation/MemPool.h"
#include "foundation/MulDiv.h"
#include "image/ImageBlend.h"
#include "image/PixelImage.h"

namespace {

constexpr char kSlotTag[] = "CoverFitSlot";
constexpr char kScratchTag[] = "CoverShapeScratch";

// Takes the pointer by reference and clears it, so releasing twice does nothing the second time.
void ReleaseDib(PooledDib*& dib) {
  if (dib) MemPool::Instance().ReleaseDib(dib);
  dib = nullptr;
}

// Pixels of alpha 0 that carry colour come from pictures without alpha: make them opaque.
void RepairAlpha(uint8_t* p, size_t count) {
  for (size_t i = 0; i < count; ++i, p += 4) {
    // Pixels with all four bytes zero stay transparent, so areas that were cleared and not drawn
    // do not turn black.
    if (p[3] == 0 && (p[0] | p[1] | p[2])) p[3] = 255;
  }
}

ImagePixels SurfacePixels(const uint8_t* bits, int32_t w, int32_t h) { return {bits, w, h, w * 4}; }

bool Drawable(const PixelImage& image) {
  return image.pixels && image.width >= 1 && image.height >= 1 && image.stride > 0;
}

}  // namespace

CoverFitSlots::~CoverFitSlots() { Release(); }

void CoverFitSlots::Release() {
  for (CoverFitSlot& s : slots) {
    ReleaseDib(s.dib);
    // The bitmap and bits copied from the DIB must go with it, or the slot would point into memory
    // it has given back.
    s = CoverFitSlot();
    s.released = -1;
  }
}

CoverShapeScratch::~CoverShapeScratch() { ReleaseDib(dib); }

// Does not clear the pixels: a kept DIB still holds the last drawing, so the caller must wipe it.
bool CoverShapeScratch::Ensure(int32_t w, int32_t h) {
  if (w < 1 || h < 1) return false;
  if (dib && dib->pixels && width == w && height == h) return true;
  ReleaseDib(dib);
  // Cleared before the acquire, so a failure leaves no size that claims a surface.
  width = height = 0;
  dib = MemPool::Instance().AcquireDib(w, h, MemCategory::DisplayDib, true, true, kScratchTag);
  if (!dib) return false;
  width = w;
  height = h;
  return true;
}

CoverFitSlots& ThreadCoverFitSlots() {
  thread_local CoverFitSlots slots;
  return slots;
}

CoverShapeScratch& ThreadCoverShapeScratch() {
  thread_local CoverShapeScratch scratch;
  return scratch;
}

void ReleaseCoverScratchDibs() { ThreadCoverFitSlots().Release(); }

// Looks for a slot of the output size, then an empty one, then falls back to slot 0. The dc is
// only tested for null.
CoverFitSlot* AcquireCoverFitSlot(CoverFitSlots& slots, const CpuSurface* dc,
                                  const PixelImage& image, const uint8_t* src, int32_t cx,
                                  int32_t cy, int32_t cw, int32_t ch, int32_t w, int32_t h) {
  if (!dc || !image.pixels || image.width <= 0 || image.height <= 0 || image.stride <= 0 ||
      cw <= 0 || ch <= 0 || w <= 0 || h <= 0) {
    return nullptr;
  }
  if (!src) src = image.pixels;
  CoverFitSlot* slot = nullptr;
  for (CoverFitSlot& s : slots.slots) {
    if (s.dib && s.width == w && s.height == h) {
      if (s.source == src && s.sourceId == image.id && s.cropX == cx && s.cropY == cy &&
          s.cropW == cw && s.cropH == ch && s.released == 0 && s.stale == 0) {
        return &s;
      }
      // The search ends at the first slot of this size, so two crops of the same output size
      // replace each other in one slot even while others are empty.
      slot = &s;
      break;
    }
  }
  if (!slot) {
    for (CoverFitSlot& s : slots.slots) {
      if (!s.dib) {
        slot = &s;
        break;
      }
    }
  }
  // All slots hold other sizes; slot 0 is the one given up.
  if (!slot) slot = &slots.slots[0];

  if (!slot->dib || slot->width != w || slot->height != h) {
    ReleaseDib(slot->dib);
    *slot = CoverFitSlot();
    slot->dib = MemPool::Instance().AcquireDib(w, h, MemCategory::CoverCache, true, true, kSlotTag);
    if (!slot->dib) return nullptr;
    slot->bitmap = slot->dib->bitmap;
    slot->hasDc = slot->dib->hasDc;
    slot->bits = slot->dib->pixels;
    slot->width = w;
    slot->height = h;
  }
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::memset(slot->bits, 0, count * 4);
  ImagePixels source{src, image.width, image.height, image.stride};
  if (!CopyImageScaled(source, cx, cy, cw, ch, slot->bits, w * 4, w, h)) {
    // The pixels may be half written. A null source matches no later request, because src is never
    // null at the comparison.
    slot->source = nullptr;
    slot->sourceId = 0;
    return nullptr;
  }
  RepairAlpha(slot->bits, count);
  // The identity is written only after the scaling has succeeded; it is what later calls compare
  // against.
  slot->source = src;
  slot->sourceId = image.id;
  slot->cropX = cx;
  slot->cropY = cy;
  slot->cropW = cw;
  slot->cropH = ch;
  slot->released = slot->stale = 0;
  return slot;
}

void DrawImageCoverIntoDc(const CpuSurface& dc, int32_t w, int32_t h, const PixelImage& image) {
  if (!dc.pixels || !Drawable(image) || w < 1 || h < 1) return;
  const int64_t iw = image.width;
  const int64_t ih = image.height;
  int64_t cropX = 0, cropY = 0, cropW = iw, cropH = ih;
  // Compares the shapes by cross-multiplying in 64 bits, without division. For a 1600 x 900 image
  // in a 300 x 300 box, 480000 > 270000, so the sides are cut: cropW is 900 and cropX 350.
  if (static_cast<int64_t>(h) * iw > static_cast<int64_t>(w) * ih) {
    cropW = std::min(iw, std::max<int64_t>(1, MulDiv(image.height, w, h)));
    cropX = (iw - cropW) / 2;
  } else {
    cropH = std::min(ih, std::max<int64_t>(1, MulDiv(image.width, h, w)));
    cropY = (ih - cropH) / 2;
  }
  const auto cx = static_cast<int32_t>(cropX), cy = static_cast<int32_t>(cropY);
  const auto cw = static_cast<int32_t>(cropW), ch = static_cast<int32_t>(cropH);
  if (CoverFitSlot* slot = AcquireCoverFitSlot(ThreadCoverFitSlots(), &dc, image, image.pixels, cx,
                                               cy, cw, ch, w, h)) {
    BlendImageIntoDc(dc, 0, 0, w, h, SurfacePixels(slot->bits, w, h), w, h);
    return;
  }
  CoverShapeScratch& scratch = ThreadCoverShapeScratch();
  if (!scratch.Ensure(w, h)) {
    // Without any surface the whole image is stretched over the box, giving up its proportions
    // rather than drawing nothing.
    BlendImageIntoDc(dc, 0, 0, w, h, ImagePixels::Of(image), image.width, image.height);
    return;
  }
  uint8_t* bits = scratch.dib->pixels;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::memset(bits, 0, count * 4);
  if (!CopyImageScaled(ImagePixels::Of(image), cx, cy, cw, ch, bits, w * 4, w, h)) return;
  RepairAlpha(bits, count);
  BlendImageIntoDc(dc, 0, 0, w, h, SurfacePixels(bits, w, h), w, h);
}

void DrawImageFitIntoDc(const CpuSurface& dc, int32_t w, int32_t h, const PixelImage& image,
                        int32_t fit) {
  if (!Drawable(image) || w <= 0 || h <= 0) return;
  const ImagePixels src = ImagePixels::Of(image);
  if (fit == static_cast<int32_t>(ImageFit::Stretch)) {
    BlendImageIntoDc(dc, 0, 0, w, h, src, image.width, image.height);
    return;
  }
  if (fit == static_cast<int32_t>(ImageFit::Cover)) {
    DrawImageCoverIntoDc(dc, w, h, image);
    return;
  }
  const int64_t iw = image.width;
  const int64_t ih = image.height;
  // True when the box is narrower in shape than the image, so the width is filled and the height
  // follows: 1600 x 800 in 400 x 400 gives e = 200, placed at y 100. Equal shapes take the other
  // branch and fill the box.
  if (static_cast<int64_t>(w) * ih < iw * static_cast<int64_t>(h)) {
    const auto e = static_cast<int32_t>(std::max<int64_t>(1, MulDiv(image.height, w, image.width)));
    BlendImageIntoDc(dc, 0, (h - e) / 2, w, e, src, image.width, image.height);
  } else {
    const auto c = static_cast<int32_t>(std::max<int64_t>(1, MulDiv(image.width, h, image.height)));
    BlendImageIntoDc(dc, (w - c) / 2, 0, c, h, src, image.width, image.height);
  }
}
