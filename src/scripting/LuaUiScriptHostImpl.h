#pragma once
// The state of LuaUiScriptHost, shared by the files that implement it: loading and frames
// (LuaUiScriptHost.cpp), the engine table (LuaUiEngine*.cpp), the overlay (LuaUiOverlay.cpp) and
// the role overrides (LuaUiRoleOverrides.cpp). UI thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/LuaScriptServices.h"
#include "foundation/Fnv1a.h"
#include "image/PixelImage.h"
#include "scripting/EffectSprites.h"
#include "scripting/LuaUiScriptHost.h"
#include "scripting/ScriptVis.h"

class SkinPackage;
struct SkinRoleVisual;

inline constexpr uint64_t kUiScriptBudgetMs = 24;
// Frames in a row that may take longer than the budget (plus the time its tag calls were given)
// before the script is switched off: time spent inside C functions escapes the hook.
inline constexpr int kUiScriptMaxOverrunFrames = 3;
inline constexpr int kUiScriptMaxDraws = 4096;

// One interpreter of a loaded script and which callbacks its chunk defined.
struct LuaScriptState {
  LuaSandbox sandbox;
  bool hasOnFrame = false;
  bool hasOnInit = false;
  bool hasOnResize = false;
  bool hasOnShutdown = false;
};

// What one running frame knows; lives on the stack of RunFrame.
struct LuaFrameContext {
  int width = 0;
  int height = 0;
  bool playing = false;
  int drawCount = 0;
  bool visComputed = false;
  float energy = 0;
  std::array<float, kScriptVisMaxBands> levels{};
  int levelCount = 0;
};

enum OverlayKind : int32_t {
  kOverlayCircle = 0,
  kOverlayLine = 1,
  kOverlayFillRect = 2,
  kOverlayRectOutline = 3,
  kOverlayTriangle = 4,
  kOverlayQuad = 5,
  kOverlaySprite = 6,
};

// One drawing call of the script (or one element of draw_points and draw_sprites).
struct OverlayDrawItem {
  int32_t kind = kOverlayCircle;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  float size = 0;
  int32_t sprite = -1;
  uint8_t red = 255, green = 255, blue = 255;
  float alpha = 1;  // as the script gave it
};

struct RoleColor {
  uint8_t red = 0, green = 0, blue = 0;
  float alpha = 1;
};

// What ApplyRoleOverrides replaced in one visual.
struct SavedVisualState {
  std::string id;
  int32_t opacity = 100;
  uint32_t color = 0;
  uint8_t colorAlpha = 255;
  bool hasColor = false;
  uint32_t background = 0;
  uint8_t backgroundAlpha = 255;
  bool hasBackground = false;
};

// FNV-1a over the role's bytes, with lookups by string_view.
struct RoleHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    uint64_t h = kFnv1a64OffsetBasis;
    for (char c : s) h = Fnv1a64Step(h, static_cast<uint8_t>(c));
    return static_cast<size_t>(h);
  }
};
template <typename T>
using RoleMap = std::unordered_map<std::string, T, RoleHash, std::equal_to<>>;
using RoleSet = std::unordered_set<std::string, RoleHash, std::equal_to<>>;

struct LuaUiScriptHost::Impl {
  Impl(UiScriptApp* app, std::u16string particlesFolder);

  // Loading and running (LuaUiScriptHost.cpp).
  bool LoadFromText(std::string_view chunkName, std::string_view text);
  bool LoadFromFile(const std::u16string& path);
  void CloseState();
  void Unload();
  void Tick(int width, int height, bool playing);
  void RunFrame(int width, int height, bool playing);
  // Calls the function below nargs arguments on the stack under the budget; a failure switches
  // the script off with its message as the last error.
  bool ProtectedCall(int nargs);
  bool CallGlobal(const char* name, int width, int height, bool withSize);
  // Starts the accounting of one frame (or the chunk, or on_shutdown) for the time given to calls.
  void BeginBudgetedRun();
  // Gives the running call the time a tag read or write really took since startNs (at most capMs),
  // once per frame.
  void GrantCallTime(int64_t startNs, uint64_t capMs);
  void ClearFrameStores();
  bool IsActive() const;

  // Engine table (LuaUiEngineTable.cpp).
  void RegisterEngineTable(lua_State* L);
  void ComputeVis(int bands);

  // Sprites and overlay (LuaUiOverlay.cpp).
  void EnsureSprites();
  void EnsureSpriteImages();
  void BuildOverlay(WindowRenderScene& scene, int width, int height);
  void LogFrameTiming(double overlayMs);
  // Makes room in the scene's triangle list for every item of the draw list.
  void ReserveTriangles(WindowRenderScene& scene) const;
  // The main window visual's "--board" insets, each at least 0: left, top, right, bottom; zeros
  // without a skin or the visual.
  std::array<int, 4> MainWindowBoard() const;

  // Role overrides (LuaUiRoleOverrides.cpp).
  void ApplyRoleOverrides(SkinPackage& package);
  void RestoreRoleOverrides(SkinPackage& package);
  void SaveVisualState(const SkinRoleVisual& visual);
  void RestoreTouchedVisibility();
  // engine.set_shader_param after its checks: false without the skin's visual; raises (through
  // the caller) when a 257th role would be stored: *tooMany is then set.
  bool SetShaderParam(std::string_view role, int slot, const std::array<float, 4>& values,
                      bool* tooMany);

  // Track access (LuaUiEngineTags.cpp).
  std::u16string CurrentTrackPath() const;

  UiScriptApp* app = nullptr;
  std::u16string particlesFolder;

  bool enabled = false;
  bool loaded = false;
  std::u16string path;
  std::string displayName;
  std::string lastError;
  std::unique_ptr<LuaScriptState> state;
  LuaFrameContext* frame = nullptr;

  VisSamplesFn visSamples;
  RoleRectFn roleRect;
  RoleListFn roleList;
  RoleVisibleFn isVisible;
  RoleSetVisibleFn setVisible;
  RoleVisibleFn toggleVisible;
  RoleVisibleFn clearVisible;

  RoleSet touchedVisibility;
  RoleMap<std::shared_ptr<const RoleShaderParamBlock>> shaderParams;
  RoleMap<std::array<int, 2>> shake;
  RoleMap<float> scale;
  RoleMap<float> angle;
  RoleMap<RoleColor> color;
  RoleMap<float> opacity;
  bool hasWindowOpacity = false;
  float windowOpacity = 1;
  bool hasControlOpacity = false;
  float controlOpacity = 1;
  std::vector<SavedVisualState> saved;

  std::vector<OverlayDrawItem> drawList;
  bool visClaimed = false;
  bool dragging = false;
  bool resizing = false;
  bool paintWhileDrag = false;

  bool spritesGenerated = false;
  bool spriteImagesBuilt = false;
  EffectSpriteTable sprites;
  std::vector<std::shared_ptr<PixelImage>> spriteImages;

  uint64_t lastTick = 0;
  int lastWidth = 0;
  int lastHeight = 0;
  bool initialized = false;
  double prepareMs = 0;
  int commandCount = 0;
  bool callTimeGranted = false;  // a tag call's time was added to this frame's budget
  uint64_t grantedMs = 0;        // what was added
  int overrunFrames = 0;         // frames in a row over their budget
  std::array<float, kScriptVisSamples> visBuffer{};
};
