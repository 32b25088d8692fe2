#pragma once
// The host of the main window's Lua effect script. It loads one script into a sandboxed
// interpreter, runs its on_init, on_resize and on_frame under a 24 ms budget per call, gives it the
// "engine" table (player, track, tags, window and visualiser state, per-frame role overrides and an
// overlay of dots, lines, shapes and sprites), writes the frame's overrides into the skin around
// the main window's scene and appends its overlay to that scene. A failing or overrunning callback
// switches the script off until it is loaded again. UI thread only; never moves while a script is
// loaded (the interpreter holds its address).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/UiScriptHost.h"

class UiScriptApp;

class LuaUiScriptHost final : public UiScriptHost {
 public:
  // The player's newest visualiser samples: fills all count entries (zeros first when it has
  // fewer) and returns how many it delivered.
  using VisSamplesFn = std::function<int(float* out, int count)>;
  // The role's rectangle in main-window client pixels; false when unknown.
  using RoleRectFn = std::function<bool(const std::string& role, int& x, int& y, int& w, int& h)>;
  // The non-empty visual ids of the main window in paint order, without "main.window".
  using RoleListFn = std::function<std::vector<std::string>()>;
  using RoleVisibleFn = std::function<bool(const std::string& role)>;
  using RoleSetVisibleFn = std::function<bool(const std::string& role, bool visible)>;

  // app may be null (no player, window or skin). particlesFolder holds the PNG sprites; it is read
  // once, at the first load.
  explicit LuaUiScriptHost(UiScriptApp* app = nullptr, std::u16string particlesFolder = {});
  ~LuaUiScriptHost() override;
  LuaUiScriptHost(const LuaUiScriptHost&) = delete;
  LuaUiScriptHost& operator=(const LuaUiScriptHost&) = delete;

  // Closes the running script (its on_shutdown runs), then compiles and runs the text and checks
  // for on_frame. False with LastError set.
  bool LoadFromText(std::string_view chunkName, std::string_view text);
  bool LoadFromFile(const std::u16string& path);
  void Unload();
  // Runs one frame of the script when it is active and the size is positive; otherwise empties
  // the frame's draw list and overrides. playing: the player's state is 1.
  void Tick(int width, int height, bool playing);

  void SetVisSamplesFn(VisSamplesFn fn);
  void SetRoleRectFn(RoleRectFn fn);
  void SetRoleListFn(RoleListFn fn);
  // Hands the roles the script switched back to the old clear handler, then installs these.
  void SetRoleVisibilityHandlers(RoleVisibleFn isVisible, RoleSetVisibleFn set,
                                 RoleVisibleFn toggle, RoleVisibleFn clear);
  void SetWindowDragState(bool dragging, bool resizing);

  bool IsVisClaimed() const;
  // The last failure: a packed failure (foundation/Failure.h) or Lua's own message.
  const std::string& LastError() const;
  const std::string& DisplayName() const;
  const std::u16string& Path() const;
  // Duration of the last Tick in milliseconds and the draw count it left.
  double PrepareMs() const;
  int CommandCount() const;
  // The flag engine.set_paint_while_drag stored.
  bool PaintWhileDrag() const;

  // UiScriptHost.
  bool IsActive() const override;
  float RoleAngle(std::string_view roleId) const override;
  std::shared_ptr<const RoleShaderParamBlock> RoleShaderParams(
      std::string_view roleId) const override;
  void ApplyRoleOverrides(SkinPackage& package) override;
  void RestoreRoleOverrides(SkinPackage& package) override;
  void BuildOverlay(WindowRenderScene& scene, int width, int height) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
