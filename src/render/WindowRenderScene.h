#pragma once
// The retained frame of one skin window: draw items in painting order, grouped by the role (skin
// visual) that drew them, the images to keep resident, the role-shader stack, and the overlay
// lists of the UI effect script. Reset at the start of every frame; its lists keep their capacity
// between frames. Its footprint tells the presenter which rectangles changed since the frame
// shown before. UI thread of the window only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/SceneFootprint.h"
#include "render/SceneItem.h"

// A role shader as the scene tracks it; active when its source exists and is not empty.
struct SceneShaderState {
  std::shared_ptr<const RoleShaderParamBlock> params;
  std::string name;
  std::shared_ptr<const std::string> source;
  RenderRectF rect;

  bool IsActive() const { return source && !source->empty(); }
};

struct SceneDot {
  float x = 0;
  float y = 0;
  float radius = 0;
  RenderColorF color;  // straight alpha
};

struct SceneSprite {
  float x = 0;  // centre
  float y = 0;
  float size = 0;      // side of the square
  RenderColorF color;  // premultiplied
};

struct SceneImageBatch {
  SceneImageRef image;
  std::vector<SceneSprite> sprites;
};

// Three consecutive vertices form one triangle.
// Where a role's items begin in the item list.
struct SceneRoleStart {
  uint64_t key = 0;  // the role's id hashed
  uint32_t first = 0;
};

struct SceneVertex {
  float x = 0;
  float y = 0;
  RenderColorF color;  // straight alpha
};

class WindowRenderScene {
 public:
  int32_t width = 0;  // logical window pixels, never negative
  int32_t height = 0;
  uint8_t opacity = 255;  // applied by the backend to everything
  float cornerRadius = 0;
  std::vector<SceneItem> items;
  std::vector<SceneRoleStart> roleStarts;  // ascending first items
  std::vector<SceneImageRef> residentImages;
  SceneShaderState currentShader;
  std::vector<SceneShaderState> shaderStack;
  // Overlay of the UI effect script, clipped by the backend when the flags are set.
  RenderRectF overlayClip;
  bool hasOverlayClip = false;
  std::vector<SceneDot> dots;
  std::vector<SceneImageBatch> imageBatches;
  RenderRectF triangleClip;
  bool hasTriangleClip = false;
  std::vector<SceneVertex> triangleVertices;

  // Starts a frame: sizes below 1 become 0; every list is emptied (capacity kept, except the
  // triangle list, which gives its storage back); no shader, no clips.
  void Reset(int32_t w, int32_t h, uint8_t windowOpacity);

  void FillRect(const RenderRectF& dest, const RenderColorF& color, const RenderRectF* clip);
  void DrawImage(const SceneImageRef& image, const RenderRectF& dest, const RenderRectF* source,
                 float imageOpacity, float rotation, const RenderRectF* clip, bool pointSampling,
                 MaskShape mask, float maskValue1, float maskValue2);
  void DrawTintedImage(const SceneImageRef& image, const RenderRectF& dest,
                       const RenderColorF& color, const RenderRectF* clip, bool pointSampling);
  // Under an active role shader each rectangle becomes a solid item of its own, so each is shaded.
  void FillRects(std::vector<SceneRectInstance> rects, const RenderRectF* clip);
  void FillVectorGradient(const RenderRectF& dest, const VectorGradientParams& params,
                          const RenderRectF* clip);
  void AddTriangle(float x0, float y0, float x1, float y1, float x2, float y2,
                   const RenderColorF& straightColor);
  // Corners in order; triangles (0, 1, 2) and (0, 2, 3).
  void AddQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
               const RenderColorF& straightColor);

  // The items that follow belong to the role with this id, until the next role begins.
  void BeginRole(std::string_view id);
  // What this frame shows, for comparing with the frame presented before (SceneFootprint.h).
  void TakeFootprint(SceneFootprint* out) const;
  // A key of what the frame looks like, the same in every process for the same picture: images
  // count by their pixels and shaders by their text. 0 when the scene cannot be keyed so (an
  // animated item, or an image whose pixels live only on the GPU).
  uint64_t ContentKey() const;

  void PushShader(std::string name, std::shared_ptr<const std::string> source,
                  const RenderRectF& rect, std::shared_ptr<const RoleShaderParamBlock> params);
  // Back to the shader below; on an empty stack the current shader becomes empty.
  void PopShader();

 private:
  SceneItem& Append(SceneItemKind kind, const RenderRectF& dest, const RenderRectF* clip,
                    bool captureShader);
};
