#pragma once
// The OpenGL surface of one window: a framebuffer of the window's client size that each present
// draws the scene into, item by item, then rounds the window's corners with a last coverage pass,
// reads the pixels back top-down as premultiplied BGRA and hands them to the window's host. The
// framebuffer and the read-back copy are kept between frames: a frame with damage rectangles
// clears, draws, rounds and reads back only inside them (each item scissored to each rectangle,
// items outside all of them skipped), and hands the host those rectangles.
//
// A frame is drawn in two passes: the first turns items into draw records and gathers every
// constant record, instance and vertex of the frame; one upload per buffer follows; the second
// issues the draws. Buffers are then written only while no draw of the frame is pending.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "image/RenderRectF.h"
#include "lib/gl/GlObjects.h"
#include "platform/gpu/RenderTargetHost.h"
#include "render/IRenderBackend.h"
#include "render/gpu/GlDeviceState.h"
#include "render/gpu/GlPipeline.h"

class WindowRenderScene;
struct SceneFootprint;
struct SceneItem;

// A scissor box in target pixels, top row 0.
struct PixelBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
};

// Maps a logical rectangle onto the client's pixels: left and top round down, right and bottom
// up; values outside 32 bits become the smallest 32-bit integer, left and top below 1 become 0,
// right and bottom are capped at the client size.
PixelBox ScissorFromLogical(const RenderRectF& rect, int32_t clientWidth, int32_t clientHeight,
                            int32_t sceneWidth, int32_t sceneHeight);

class GlWindowSurface final : public IWindowRenderSurface {
 public:
  GlWindowSurface(const zgpu::RenderTargetRef& window, GlDeviceState* device);
  ~GlWindowSurface() override;

  bool Present(const WindowRenderScene& scene, bool immediate,
               const SceneDamage& damage = SceneDamage{}) override;

  // Size of the framebuffer last allocated (0 before the first present). A client side beyond
  // the GPU's largest target side is clamped to it (the frame is then smaller than the client).
  int32_t TargetWidth() const { return targetWidth_; }
  int32_t TargetHeight() const { return targetHeight_; }
  // The pixel rectangles the last present drew (one of the whole target for a whole frame).
  const std::vector<PixelBox>& DrawnBoxes() const { return boxes_; }
  // How many of them started from a backdrop instead of drawing what lies under their changes.
  int32_t BackdropBoxes() const { return backdropBoxes_; }
  // A band of the backdrops' texture has been made (bands are kept until the target changes size).
  bool HasBackdropTexture() const { return BackdropBandsMade() > 0; }
  int32_t BackdropBandsMade() const;
  // Boxes of the last frame that started from the kept backgrounds (drawn once, in a whole
  // frame) instead of drawing them again.
  int32_t BaseBoxes() const { return baseBoxes_; }
  // Vector shapes the last present drew as a ring along their edge and an inside without it.
  int32_t BandItems() const { return bandItems_; }

 private:
  struct DrawRecord {
    enum class Type : uint8_t { Quad, Instanced, Triangles };
    Type type = Type::Quad;
    GLuint program = 0;
    GLuint layout = 0;
    GLuint texture = 0;
    GLuint sampler = 0;
    PixelBox scissor;
    PixelBox reach;          // the pixels the draw may touch (inside the scissor)
    uint32_t constants = 0;  // offset of the binding-0 record
    uint32_t constantsSize = 0;
    int64_t pixelConstants = -1;  // offset of the binding-1 record, or -1
    uint32_t pixelConstantsSize = 0;
    uint32_t first = 0;          // first instance or vertex
    uint32_t count = 0;          // instances or vertices
    uint32_t item = UINT32_MAX;  // the scene item drawn; the overlay comes after every item
  };

  // The pixels of a target area with only the scene's first items drawn that reach it: those
  // stood unchanged when it was made, under one that changed. While the same items come first
  // there, a box inside it starts from these pixels and draws only the items after them.
  struct Backdrop {
    PixelBox area;
    uint32_t count = 0;  // items under the area
    uint64_t hash = 0;   // of their footprint marks
  };
  // How a box of the frame is drawn: from scratch, from a backdrop, or making one.
  struct BoxPlan {
    enum class Kind : uint8_t { Plain, Reuse, Build };
    Kind kind = Kind::Plain;
    uint32_t last = 0;  // the last item in the backdrop
    size_t made = 0;    // Build: index into made_
  };
  // The first items reaching an area, in scene order, while they are settled (when asked).
  struct Prefix {
    uint32_t count = 0;
    uint32_t last = 0;
    uint64_t hash = 0;
    PixelBox cover;  // the area of the last of them that covers the whole area
  };
  static constexpr int32_t kBackdropMargin = 24;
  // The smallest inside worth drawing apart from a shape's edge (pixels).
  static constexpr int64_t kMinBandInterior = 64 * 64;
  static constexpr size_t kMaxBackdrops = 8;
  // Bands of the backdrops' texture are made only in a frame whose damage covers at most this
  // share of the target (1/n): making them touches new memory, tens of milliseconds for a software
  // rasteriser on a busy machine, which a frame drawing much of the window (a new list) would add
  // to its own time. Such a frame uses only the bands already there.
  static constexpr int64_t kBackdropTextureFrameShare = 4;
  // The backdrops' texture is held in bands of rows, each made the first time a backdrop lies in
  // it: a software rasteriser clears a texture's new memory as it is made, and the whole target at
  // once took tens of milliseconds of one small frame, when most backdrops lie in a few bands.
  static constexpr int32_t kBackdropBands = 16;

  bool EnsureTarget(int32_t width, int32_t height);
  // The frame's boxes from the damage: the whole target, or each rectangle in pixels grown by
  // one pixel for rounding and snapped text; their union in *reach.
  void ChooseBoxes(const SceneDamage& damage, bool whole);
  // Which boxes start from a backdrop and which make one; a box that makes one may grow to the
  // backdrop's area.
  void PlanBackdrops(const SceneDamage& damage);
  Prefix SettledPrefix(const SceneFootprint& f, const std::vector<uint8_t>* settled,
                       const PixelBox& area, uint32_t count) const;
  // After the draws are recorded: keeps the backdrops about to be made that will be whole.
  void CommitBackdrops();
  // Makes the bands the frame's new backdrops lie in; a new backdrop whose bands could not be made
  // is drawn plain instead.
  void MakeBackdropBands();
  int32_t BandHeight() const;
  bool BandsMade(const PixelBox& box) const;
  // Copies a box of the target into the bands it lies in, or from them back.
  void CopyBands(const PixelBox& box, bool intoBands);
  // Whether this frame makes the kept backgrounds (a whole frame whose leading items cover the
  // window) or starts its boxes from them (they stand as they were made), or neither.
  void PlanBase(const SceneDamage& damage, bool whole);
  // The hash of the marks of items 0..last; false when one of them is animated.
  bool LeadingHash(const SceneFootprint& f, uint32_t last, uint64_t* hash) const;
  // Draws the records of items firstItem..lastItem that reach box, inside it.
  void DrawBox(const PixelBox& box, uint32_t firstItem, uint32_t lastItem, bool haveInstances,
               bool haveTriangles);
  // False for an item whose scissor meets no box of the frame.
  bool InReach(const SceneItem& item) const;
  void RecordItem(const SceneItem& item);
  void RecordRectBatch(const SceneItem& item);
  void RecordSprite(const SceneItem& item);
  void RecordOverlay();
  // A vector shape's pixels that its stroke and edge blending cannot reach, or an empty box.
  PixelBox VectorInterior(const SceneItem& item) const;
  // Adds whole's draw clipped to piece, with program, when it reaches any pixel there.
  void PushPiece(const DrawRecord& whole, const PixelBox& piece, GLuint program);
  bool FillSkinShaderConstants(const SceneItem& item, DrawRecord* record);
  // VectorGradientData of a vector item; false when the client has no size.
  bool FillVectorConstants(const SceneItem& item, DrawRecord* record);
  uint32_t PushConstants(const void* data, size_t size);
  // The frame's one OverlayScene record, pushed on first use.
  uint32_t OverlayConstants();
  PixelBox ItemScissor(const SceneItem& item) const;
  // The pixels an item may touch: its destination inside its scissor (the scissor when turned).
  PixelBox ItemReach(const SceneItem& item, const PixelBox& scissor) const;
  void Execute();
  void ApplyCorners(const PixelBox& box);
  // Whether the program is ending (RenderEndAsked); once it is, the frame gives up.
  bool EndAsked();
  // Leaves a frame given up: nothing of it is shown, and the next frame is drawn whole.
  void GiveUpFrame();
  // Reads the frame's boxes back into the host's image when it offers one, else into readback_,
  // and points the frame at them.
  void ReadBack(const zgpu::FrameBufferView& host, bool whole, zgpu::RenderFrameView* frame);

  std::weak_ptr<zgpu::RenderTargetHost> window_;
  GlDeviceState* device_;  // not owned; outlives the surface
  zgl::Framebuffer framebuffer_;
  zgl::Texture color_;
  int32_t targetWidth_ = 0;
  int32_t targetHeight_ = 0;
  int32_t clampedFromWidth_ = 0;  // the client size last clamped, logged once per size
  int32_t clampedFromHeight_ = 0;

  // The frame being drawn.
  const WindowRenderScene* scene_ = nullptr;
  int32_t clientWidth_ = 0;
  int32_t clientHeight_ = 0;
  float opacity_ = 1;
  int64_t overlayConstants_ = -1;
  std::vector<DrawRecord> records_;
  std::vector<uint8_t> constants_;
  std::vector<OverlayInstance> instances_;
  std::vector<TriangleVertex> triangles_;
  std::vector<uint8_t> readback_;   // the last frame when the host has no image, top row first
  bool readbackHoldsLast_ = false;  // readback_ holds the whole last frame
  std::vector<PixelBox> boxes_;
  PixelBox reach_;                        // the union of boxes_
  std::vector<zgpu::FrameRect> damaged_;  // boxes_ as the host takes them
  std::vector<BoxPlan> plans_;            // one per box, or none
  std::vector<PixelBox> itemBoxes_;       // each item's footprint bounds in pixels
  std::vector<uint8_t> recorded_;         // items with a draw record this frame
  std::vector<Backdrop> made_;            // made this frame
  std::vector<zgl::Texture> bands_;       // the backdrops' pixels, kBackdropBands bands of rows
  bool bandsAllowed_ = false;             // this frame may make bands
  std::vector<Backdrop> backdrops_;
  int32_t backdropBoxes_ = 0;
  int32_t bandItems_ = 0;
  std::vector<uint8_t> earlyBackdrops_;  // per box: its backdrop was taken before any draw
  // The window's backgrounds: what the scene's leading items, up to the last that covers the
  // whole window, drew over the whole target. Kept from a whole frame apart from the backdrops
  // (those may take its pixels), so that a large box later, such as a list drawn anew, starts
  // from them instead of drawing an expensive background again.
  enum class BaseUse : uint8_t { None, Make, Take };
  zgl::Texture base_;
  uint32_t baseLast_ = 0;   // the last item in it
  uint64_t baseHash_ = 0;   // of the marks of items 0..baseLast_
  bool baseValid_ = false;  // it holds those items as they stand
  BaseUse baseUse_ = BaseUse::None;
  int32_t baseBoxes_ = 0;
  // The images the window's last frame showed (drawn or not), and those of this frame.
  ShownTextures shownImages_;
  std::vector<std::pair<uint64_t, uint64_t>> shownNow_;
  bool shown_ = false;  // the framebuffer holds a whole frame of the target's size
  bool givenUp_ = false;  // the program is ending: this frame compiles and draws no more
};
