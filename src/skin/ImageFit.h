#pragma once
// Drawing an image into a CPU surface with a fit mode (cover, contain, stretch). Cover draws keep
// their scaled crops in three per-thread slots of pooled DIBs, so later frames only blend; a
// per-thread scratch DIB serves when no slot can be had.

#include <array>
#include <cstdint>

#include "image/CpuSurface.h"

struct PixelImage;
struct PooledDib;

enum class ImageFit : int32_t { Cover = 0, Contain = 1, Stretch = 2 };

// One cached scaled crop.
struct CoverFitSlot {
  PooledDib* dib = nullptr;
  uint64_t bitmap = 0;
  bool hasDc = false;
  uint8_t* bits = nullptr;
  int32_t width = 0;  // output size of the DIB
  int32_t height = 0;
  const uint8_t* source = nullptr;  // the source pixels the content was made from
  uint64_t sourceId = 0;            // and their image's id
  int32_t cropX = 0;
  int32_t cropY = 0;
  int32_t cropW = 0;
  int32_t cropH = 0;
  int32_t released = 0;  // 0 while the content is valid; the release sets -1
  int32_t stale = 0;     // 0 while the content is valid
};

struct CoverFitSlots {
  static constexpr int kCount = 3;
  std::array<CoverFitSlot, kCount> slots;

  CoverFitSlots() = default;
  ~CoverFitSlots();  // gives the DIBs back to the pool
  CoverFitSlots(const CoverFitSlots&) = delete;
  CoverFitSlots& operator=(const CoverFitSlots&) = delete;
  // Gives every DIB back and marks the slots released.
  void Release();
};

// The scratch surface of cover draws that found no slot.
struct CoverShapeScratch {
  PooledDib* dib = nullptr;
  int32_t width = 0;
  int32_t height = 0;

  CoverShapeScratch() = default;
  ~CoverShapeScratch();
  CoverShapeScratch(const CoverShapeScratch&) = delete;
  CoverShapeScratch& operator=(const CoverShapeScratch&) = delete;
  // A scratch DIB of w x h is ready (kept when it has that size).
  bool Ensure(int32_t w, int32_t h);
};

// The calling thread's slots and scratch, made empty on first use, destroyed at thread exit.
CoverFitSlots& ThreadCoverFitSlots();
CoverShapeScratch& ThreadCoverShapeScratch();

// Draws the image into the surface's box (0, 0, w, h) with the fit; fits other than cover and
// stretch act as contain. Draws nothing for empty images or boxes.
void DrawImageFitIntoDc(const CpuSurface& dc, int32_t w, int32_t h, const PixelImage& image,
                        int32_t fit);
// Fills the box with the image's centred crop of the box's shape, scaled.
void DrawImageCoverIntoDc(const CpuSurface& dc, int32_t w, int32_t h, const PixelImage& image);
// A slot holding the crop (cx, cy, cw, ch) of the image scaled to w x h, with alpha repaired
// (pixels of alpha 0 that have colour become opaque): a kept slot when source, image id, crop and
// size match, else one re-rendered in place. src defaults to the image's pixels. Null on failure.
CoverFitSlot* AcquireCoverFitSlot(CoverFitSlots& slots, const CpuSurface* dc,
                                  const PixelImage& image, const uint8_t* src, int32_t cx,
                                  int32_t cy, int32_t cw, int32_t ch, int32_t w, int32_t h);
// Gives the calling thread's slot DIBs back to the pool (its scratch stays).
void ReleaseCoverScratchDibs();
