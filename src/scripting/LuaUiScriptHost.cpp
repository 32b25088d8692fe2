/*
 * Loads a Lua script into a sandbox, runs it once per frame under a time budget and keeps what it
 * asks for until the window is painted. A load closes the previous script, runs the new chunk and
 * accepts it only if it leaves a global on_frame. Tick then clears the frame's stores and calls
 * on_init or on_resize where due, then on_frame, whose draw items and role values are read by the
 * overlay and override functions afterwards. An error or repeated overruns switch the script off
 * but leave its state open until the next load or Unload. The public class forwards to Impl, which
 * holds all of the state.
 */
#include "scripting/LuaUiScriptHost.h"

#include <algorithm>
#include <cmath>

#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "scripting/LuaUiScriptHostImpl.h"
#include "scripting/LuaUiStringLimits.h"
#include "scripting/ScriptDisplayName.h"

namespace {

// Failure keys (foundation/Failure.h).
constexpr char kEmptyScript[] = "error.script.empty";
constexpr char kNewStateFailed[] = "error.script.new_state";
constexpr char kCompileFailed[] = "error.script.compile";
constexpr char kRunFailed[] = "error.script.run";
constexpr char kMissingOnFrame[] = "error.script.no_on_frame";
constexpr char kCallFailed[] = "lua error";
constexpr char kDefaultChunkName[] = "@skin.lua";
constexpr char kFileChunkFallback[] = "script.lua";
constexpr double kFirstFrameDt = 1.0 / 30;
constexpr double kMaxFrameDt = 0.1;
constexpr int kCollectorStep = 32;
constexpr double kNsPerMs = 1e6;

uint64_t NowMs() { return static_cast<uint64_t>(zsys::Clock::Instance().NowMs()); }

// The text of the error value on top of the stack (a string or a number), else fallback; pops it.
std::string PopError(lua_State* L, std::string fallback) {
  // An error value can be of any Lua type; tables, nil and the like give the fallback. The text is
  // copied before the pop, because Lua's pointer is only good while the value is on the stack.
  const int t = lua_type(L, -1);
  size_t size = 0;
  const char* words = t == LUA_TSTRING || t == LUA_TNUMBER ? lua_tolstring(L, -1, &size) : nullptr;
  // The script's own words: plain text, never read as one of the program's failures.
  std::string text = words ? OutsideText(std::string_view(words, size)) : std::move(fallback);
  lua_pop(L, 1);
  return text;
}

bool GlobalIsFunction(lua_State* L, const char* name) {
  const bool is = lua_getglobal(L, name) == LUA_TFUNCTION;
  lua_pop(L, 1);
  return is;
}

// Opens the sandbox's libraries and registers the engine table; run in protected mode, since
// both may meet the memory limit.
int OpenScriptState(lua_State* L) {
  // LoadFromText passes the Impl as the single argument, a light userdata. An error raised here
  // ends in its lua_pcall rather than in Lua's panic handler.
  auto* impl = static_cast<LuaUiScriptHost::Impl*>(lua_touserdata(L, 1));
  impl->state->sandbox.OpenLibraries();
  InstallStringResultLimits(L);
  impl->RegisterEngineTable(L);
  return 0;
}

}  // namespace

LuaUiScriptHost::Impl::Impl(UiScriptApp* a, std::u16string folder)
    : app(a), particlesFolder(std::move(folder)) {
  // clear() keeps this capacity, so frames of up to kUiScriptMaxDraws items don't allocate for the
  // list.
  drawList.reserve(kUiScriptMaxDraws);
}

// The running script is closed first, so it is gone even if the new one fails. Each failure leaves
// lastError set, enabled false and no state. The path is left empty for LoadFromFile to fill in
// after a success.
bool LuaUiScriptHost::Impl::LoadFromText(std::string_view chunkName, std::string_view text) {
  CloseState();
  lastError.clear();
  enabled = false;
  path.clear();
  displayName.clear();
  if (text.empty()) {
    lastError = MakeFailure(kEmptyScript);
    return false;
  }
  state = std::make_unique<LuaScriptState>();
  if (!state->sandbox.Ok()) {
    lastError = MakeFailure(kNewStateFailed);
    CloseState();
    return false;
  }
  lua_State* L = state->sandbox.L();
  lua_pushcfunction(L, OpenScriptState);
  lua_pushlightuserdata(L, this);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    lastError = PopError(L, MakeFailure(kNewStateFailed));
    CloseState();
    return false;
  }

  // Lua takes a leading "@" as the mark of a file name, so messages read "skin.lua:12: ..."
  // instead of quoting the source.
  const std::string name = chunkName.empty() ? kDefaultChunkName : std::string(chunkName);
  // Text chunks only: a precompiled chunk could take the interpreter down.
  if (state->sandbox.LoadText(text, name.c_str()) != LUA_OK) {
    lastError = PopError(L, MakeFailure(kCompileFailed));
    CloseState();
    return false;
  }
  // The chunk's top-level code runs under the same time budget as a later callback, so an endless
  // loop there can't hang the load.
  BeginBudgetedRun();
  state->sandbox.Arm(kUiScriptBudgetMs);
  const int rc = lua_pcall(L, 0, 0, 0);
  state->sandbox.Disarm();
  if (rc != LUA_OK) {
    // The error text and the budget's timedOut flag must both be read before CloseState, which
    // destroys the Lua state and the sandbox.
    lastError = PopError(L, MakeFailure(kRunFailed));
    // The allocator ends a chunk past its budget with a memory error: it timed out.
    if (state->sandbox.Budget().timedOut && lastError.find("timeout") == std::string::npos)
      lastError = kLuaTimeoutMessage;
    CloseState();
    return false;
  }
  // Checked after the chunk has run, since running it is what defines the globals. The other three
  // callbacks are optional, and they are looked for only here: one first defined during a later
  // frame is not called.
  if (!GlobalIsFunction(L, "on_frame")) {
    lastError = MakeFailure(kMissingOnFrame);
    CloseState();
    return false;
  }
  state->hasOnFrame = true;
  state->hasOnInit = GlobalIsFunction(L, "on_init");
  state->hasOnResize = GlobalIsFunction(L, "on_resize");
  state->hasOnShutdown = GlobalIsFunction(L, "on_shutdown");

  enabled = true;
  loaded = true;
  overrunFrames = 0;
  lastTick = 0;
  lastWidth = 0;
  lastHeight = 0;
  // Makes the first Tick call on_init instead of on_resize.
  initialized = false;
  displayName = ScriptDisplayName(name);
  return true;
}

bool LuaUiScriptHost::Impl::LoadFromFile(const std::u16string& file) {
  std::string error;
  const std::string text = ReadScriptFile(file, error);
  // A file that can't be read, or is empty, still closes the running script, just as a failed
  // LoadFromText does.
  if (text.empty()) {
    CloseState();
    enabled = false;
    path.clear();
    displayName.clear();
    lastError = error.empty() ? MakeFailure(kEmptyScript) : error;
    return false;
  }
  std::string fileName = WideToUtf8(zfs::LastComponent(file));
  if (fileName.empty()) fileName = kFileChunkFallback;
  if (!LoadFromText("@" + fileName, text)) return false;
  // Set only now, because LoadFromText clears the path and sets a display name from the chunk
  // name. The stem replaces that name: "a.b.lua" gives "a.b", while ".lua" stays whole.
  path = file;
  std::u16string stem = zfs::LastComponent(file);
  const size_t dot = stem.find_last_of(u'.');
  if (dot != std::u16string::npos && dot > 0) stem.resize(dot);
  if (!stem.empty()) displayName = ScriptDisplayName(WideToUtf8(stem));
  return true;
}

// Ends the script and resets what belongs to it, but leaves enabled, path, displayName and
// lastError to the callers; a load can thus set its error first. Saved visuals are dropped without
// being written back, so RestoreRoleOverrides must come before this if overrides are applied.
void LuaUiScriptHost::Impl::CloseState() {
  RestoreTouchedVisibility();
  if (state && state->sandbox.Ok()) {
    lua_State* L = state->sandbox.L();
    if (state->hasOnShutdown) {
      // Looked up again, as the script may have replaced the global since it was loaded. It is
      // called even if an error had switched the script off.
      if (lua_getglobal(L, "on_shutdown") == LUA_TFUNCTION) {
        BeginBudgetedRun();
        state->sandbox.Arm(kUiScriptBudgetMs);
        if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);  // its error is of no use now
      } else {
        lua_pop(L, 1);
      }
    }
    state->sandbox.Disarm();
  }
  // Destroys the Lua state, so on_shutdown has to run before it.
  state.reset();
  shaderParams.clear();
  loaded = false;
  lastTick = 0;
  lastWidth = 0;
  lastHeight = 0;
  initialized = false;
  frame = nullptr;
  drawList.clear();
  ClearFrameStores();
  saved.clear();
  dragging = false;
  resizing = false;
  paintWhileDrag = false;
  spriteImages.clear();
  spriteImagesBuilt = false;
}

void LuaUiScriptHost::Impl::Unload() {
  CloseState();
  enabled = false;
  path.clear();
  displayName.clear();
  lastError.clear();
}

// These values last for one frame: a script has to set them again in each on_frame to keep an
// effect. Shader parameters and switched visibility are not among them and stay until the script
// is closed or, for visibility, switched off.
void LuaUiScriptHost::Impl::ClearFrameStores() {
  shake.clear();
  scale.clear();
  angle.clear();
  color.clear();
  opacity.clear();
  hasWindowOpacity = false;
  hasControlOpacity = false;
  visClaimed = false;
}

// After an error enabled is false while loaded stays true, so both are needed to tell a running
// script from one that is merely open.
bool LuaUiScriptHost::Impl::IsActive() const {
  return enabled && loaded && state && state->hasOnFrame;
}

// Expects the function and its nargs arguments on the stack; results are discarded. Each call gets
// a full budget, so on_init and on_frame in the same tick have one each. A failure switches the
// script off, undoes its visibility changes and keeps the state open, so callers may go on using
// L.
bool LuaUiScriptHost::Impl::ProtectedCall(int nargs) {
  LuaSandbox& box = state->sandbox;
  lua_State* L = box.L();
  box.Arm(kUiScriptBudgetMs);
  const int rc = lua_pcall(L, nargs, 0, 0);
  box.Disarm();
  if (rc == LUA_OK) return true;
  lastError = PopError(L, kCallFailed);
  enabled = false;
  RestoreTouchedVisibility();
  // Running out of time can surface as some other error, such as a memory error, so the timeout
  // message replaces any text that doesn't already mention it.
  if (box.Budget().timedOut && lastError.find("timeout") == std::string::npos)
    lastError = kLuaTimeoutMessage;
  return false;
}

bool LuaUiScriptHost::Impl::CallGlobal(const char* name, int width, int height, bool withSize) {
  lua_State* L = state->sandbox.L();
  // No type check is needed: if the script has since overwritten the global with something else,
  // lua_pcall fails and ProtectedCall treats it as a script error.
  lua_getglobal(L, name);
  if (withSize) {
    lua_pushinteger(L, width);
    lua_pushinteger(L, height);
  }
  return ProtectedCall(withSize ? 2 : 0);
}

void LuaUiScriptHost::Impl::BeginBudgetedRun() {
  callTimeGranted = false;
  grantedMs = 0;
}

// Gives back the time since startNs by moving the deadline, at most capMs and once per budgeted
// run. The time is rounded up: 2.3 ms counts as 3, or as 2 with a cap of 2. The grant is used up
// even if the time comes to 0. Tick adds the same amount to what it allows the frame.
void LuaUiScriptHost::Impl::GrantCallTime(int64_t startNs, uint64_t capMs) {
  if (callTimeGranted || !state) return;
  callTimeGranted = true;
  const int64_t tookNs = zsys::Clock::Instance().NowNs() - startNs;
  const uint64_t tookMs =
      tookNs > 0 ? static_cast<uint64_t>(std::ceil(static_cast<double>(tookNs) / kNsPerMs)) : 0;
  grantedMs = std::min(tookMs, capMs);
  state->sandbox.ExtendDeadline(grantedMs);
}

void LuaUiScriptHost::Impl::Tick(int width, int height, bool playing) {
  // Zeroed first, so that a skipped frame leaves no old figures for BuildOverlay to log.
  prepareMs = 0;
  commandCount = 0;
  if (IsActive() && width > 0 && height > 0) {
    const int64_t start = zsys::Clock::Instance().NowNs();
    RunFrame(width, height, playing);
    prepareMs = static_cast<double>(zsys::Clock::Instance().NowNs() - start) / kNsPerMs;
    commandCount = static_cast<int>(drawList.size());
    // Time inside C functions (table.sort, string.upper, ...) escapes the instruction hook: a
    // script whose frames keep overrunning is switched off as a timed-out one.
    const double allowedMs = static_cast<double>(kUiScriptBudgetMs + grantedMs);
    // Counts overruns in a row; a single frame within its time starts the count again.
    overrunFrames = prepareMs > allowedMs ? overrunFrames + 1 : 0;
    // enabled is tested because ProtectedCall may have switched the script off in this frame
    // already, and its error must not be overwritten.
    if (enabled && overrunFrames >= kUiScriptMaxOverrunFrames) {
      enabled = false;
      lastError = kLuaTimeoutMessage;
      RestoreTouchedVisibility();
    }
    return;
  }
  // With no script running or no window area, the last frame's drawing and role values must not
  // linger.
  drawList.clear();
  ClearFrameStores();
}

void LuaUiScriptHost::Impl::RunFrame(int width, int height, bool playing) {
  drawList.clear();
  ClearFrameStores();
  BeginBudgetedRun();
  LuaFrameContext context;
  context.width = width;
  context.height = height;
  context.playing = playing;
  // Points at a local variable, so it is valid only while the callbacks run and has to be reset
  // before this function returns.
  frame = &context;

  const uint64_t now = NowMs();
  // lastTick is 0 before the first frame, which gets 1/30 s. Later steps are capped on the way to
  // on_frame: after a pause of 5 s the script sees 0.1 s, not one huge jump.
  const double dt = lastTick != 0 ? static_cast<double>(now - lastTick) / 1000 : kFirstFrameDt;
  lastTick = now;

  bool ok = true;
  if (!initialized) {
    // Set before the call, so a failing on_init is not repeated. The size is stored too, so
    // on_resize comes only when it differs from the one on_init was given.
    initialized = true;
    lastWidth = width;
    lastHeight = height;
    if (state->hasOnInit) ok = CallGlobal("on_init", width, height, true);
  } else if ((width != lastWidth || height != lastHeight) && state->hasOnResize) {
    lastWidth = width;
    lastHeight = height;
    ok = CallGlobal("on_resize", width, height, true);
  } else {
    lastWidth = width;
    lastHeight = height;
  }
  // If on_init or on_resize failed, the script is already switched off and on_frame is not called.
  if (ok) {
    lua_State* L = state->sandbox.L();
    lua_getglobal(L, "on_frame");
    lua_pushnumber(L, std::clamp(dt, 0.0, kMaxFrameDt));
    lua_pushinteger(L, width);
    lua_pushinteger(L, height);
    ProtectedCall(3);
    // Does a little garbage collection each frame, spreading the work out. The sandbox is disarmed
    // by now, so it doesn't count against the script's deadline.
    lua_gc(L, LUA_GCSTEP, kCollectorStep);
  }
  frame = nullptr;
}

// --- The public face ---

LuaUiScriptHost::LuaUiScriptHost(UiScriptApp* app, std::u16string particlesFolder)
    : impl_(std::make_unique<Impl>(app, std::move(particlesFolder))) {}

// May still run on_shutdown and the clear-visibility handler, so whatever the handlers capture
// must outlive the host.
LuaUiScriptHost::~LuaUiScriptHost() { impl_->Unload(); }

bool LuaUiScriptHost::LoadFromText(std::string_view chunkName, std::string_view text) {
  return impl_->LoadFromText(chunkName, text);
}
bool LuaUiScriptHost::LoadFromFile(const std::u16string& path) { return impl_->LoadFromFile(path); }
void LuaUiScriptHost::Unload() { impl_->Unload(); }
void LuaUiScriptHost::Tick(int width, int height, bool playing) {
  impl_->Tick(width, height, playing);
}
void LuaUiScriptHost::SetVisSamplesFn(VisSamplesFn fn) { impl_->visSamples = std::move(fn); }
void LuaUiScriptHost::SetRoleRectFn(RoleRectFn fn) { impl_->roleRect = std::move(fn); }
void LuaUiScriptHost::SetRoleListFn(RoleListFn fn) { impl_->roleList = std::move(fn); }
void LuaUiScriptHost::SetRoleVisibilityHandlers(RoleVisibleFn isVisible, RoleSetVisibleFn set,
                                                RoleVisibleFn toggle, RoleVisibleFn clear) {
  // Roles the script switched are released through the old clear handler, so this must come before
  // the handlers are replaced.
  impl_->RestoreTouchedVisibility();
  impl_->isVisible = std::move(isVisible);
  impl_->setVisible = std::move(set);
  impl_->toggleVisible = std::move(toggle);
  impl_->clearVisible = std::move(clear);
}
void LuaUiScriptHost::SetWindowDragState(bool dragging, bool resizing) {
  // CloseState resets both flags, so the state has to be passed in again after a load.
  impl_->dragging = dragging;
  impl_->resizing = resizing;
}
bool LuaUiScriptHost::IsVisClaimed() const { return impl_->visClaimed; }
const std::string& LuaUiScriptHost::LastError() const { return impl_->lastError; }
const std::string& LuaUiScriptHost::DisplayName() const { return impl_->displayName; }
const std::u16string& LuaUiScriptHost::Path() const { return impl_->path; }
double LuaUiScriptHost::PrepareMs() const { return impl_->prepareMs; }
int LuaUiScriptHost::CommandCount() const { return impl_->commandCount; }
bool LuaUiScriptHost::PaintWhileDrag() const { return impl_->paintWhileDrag; }
bool LuaUiScriptHost::IsActive() const { return impl_->IsActive(); }

// Gives 0 for a role the script did not turn in the last frame, since each Tick empties the
// angles.
float LuaUiScriptHost::RoleAngle(std::string_view roleId) const {
  const auto it = impl_->angle.find(roleId);
  return it != impl_->angle.end() ? it->second : 0.0f;
}

// The caller shares the block and may keep it: SetShaderParam replaces a block with a changed copy
// and doesn't write to the old one. A switched-off script yields null although its parameters are
// still stored.
std::shared_ptr<const RoleShaderParamBlock> LuaUiScriptHost::RoleShaderParams(
    std::string_view roleId) const {
  if (!impl_->IsActive()) return nullptr;
  const auto it = impl_->shaderParams.find(roleId);
  return it != impl_->shaderParams.end() ? it->second : nullptr;
}

void LuaUiScriptHost::ApplyRoleOverrides(SkinPackage& package) {
  impl_->ApplyRoleOverrides(package);
}
void LuaUiScriptHost::RestoreRoleOverrides(SkinPackage& package) {
  impl_->RestoreRoleOverrides(package);
}
// Call once after each Tick; the draw list is used up, so a second call adds nothing.
void LuaUiScriptHost::BuildOverlay(WindowRenderScene& scene, int width, int height) {
  impl_->BuildOverlay(scene, width, height);
}
