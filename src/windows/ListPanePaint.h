#pragma once
// The list pane painter: one pane drawn into a window's scene each frame (the library list with
// its bar, the track list with its bar, their scroll bars and drop markers, and for the main pane
// the icon-list and button visuals of the playlist area), plus the drawing pieces both lists
// share. Everything is rebuilt each frame; only the visible rows (visible + 1) are drawn. UI
// thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "image/PixelImage.h"
#include "image/RenderRect.h"
#include "image/RenderRectF.h"
#include "render/painters/GpuRoleState.h"
#include "skin/RectMapFn.h"

class ListPaneModel;
class ListPaneState;
class ListCoverSource;
class WindowRenderScene;
struct SkinRoleVisual;
struct SkinRuntime;

struct PanePaintArgs {
  WindowRenderScene* scene = nullptr;
  SkinRuntime* skin = nullptr;
  ListPaneModel* model = nullptr;      // null paints empty lists
  RectMapFn map;                       // empty: design rectangles
  bool drawPaneVisuals = false;        // the main pane draws the icon lists and pane buttons
  std::string_view role = "playlist";  // the host window's role ("main" when embedded)
  uint64_t nowMs = 0;                  // the find chip's circling while a scan runs
  ListCoverSource* covers = nullptr;   // optional
  // Hover and press of the pane buttons; empty: neither (checked and play mode come from the
  // model).
  std::function<GpuRoleState(const SkinRoleVisual&)> buttonState;
};

// The pane bar icons 200..207 (96 x 96 alpha masks), decoded once per process; null when the
// program has no such icon.
std::shared_ptr<PixelImage> EmbeddedIconImage(int32_t id);

// Shared pieces (colours 0x00BBGGRR).
void PaneFill(WindowRenderScene& scene, const RenderRect& r, uint32_t color, uint8_t alpha,
              const RenderRectF* clip);
void PaneDropMarker(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rows,
                    const RenderRect& list, int32_t count, int32_t visible, int32_t top,
                    int32_t row);
// The colour of a drop marker over a list background and text colour: the selected-row colour,
// or amber/orange when that is too close to either.
uint32_t DropMarkerColor(uint32_t marker, uint32_t background, uint32_t text);
// A piece of outside text in a row the list lays out (a title, an artist): set apart in a
// first-strong isolate when it may read from the right, so that it takes its own direction and
// the row's own pieces (its number, its separators) keep the list's, at the row's start edge.
std::u16string IsolatedRowPart(const std::u16string& part);
// A track row's label: the title, with " - " and the artist unless the title already ends so;
// with isolated, each of the two parts set apart as IsolatedRowPart does.
std::u16string TrackRowLabel(const std::u16string& path, const std::u16string& title,
                             const std::u16string& artist, bool isolated = false);
// The room the right columns take (duration, play marker, heart, stars with 6 px between).
int32_t RightColumnsWidth(int32_t durationW, int32_t markerW, int32_t heartW, int32_t starsW,
                          int32_t rating);
// The find chip's offset at time nowMs while a scan runs: one circle of 2.2 px per 1.4 s.
void FindChipWobble(uint64_t nowMs, int32_t* dx, int32_t* dy);
