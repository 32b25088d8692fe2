// The "engine" table of the UI script: role overrides, visualiser numbers, player and window
// state and shader parameters, with the drawing calls of LuaUiEngineDraw.cpp and the track and tag
// functions of LuaUiEngineTags.cpp. Every function is a C closure
// over the host's Impl and checks its precondition class before it reads its arguments.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/text/Utf.h"
#include "scripting/LuaUiEngineCommon.h"
#include "scripting/LuaUiEngineDraw.h"
#include "scripting/LuaUiEngineTags.h"
#include "scripting/UiScriptApp.h"
#include "skin/SkinPackage.h"

namespace {

using Impl = LuaUiScriptHost::Impl;

constexpr int kMaxShake = 12;
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 1.8f;
// A scale nearer to 1 than this counts as no override, so SetRoleScale removes the entry instead
// of storing it.
constexpr float kScaleEpsilon = 0.001f;
// Angles end up in a float, and near this limit neighbouring floats are already a whole degree
// apart.
constexpr double kMaxAngle = 10000000;
constexpr double kMinAngle = 0.01;
constexpr int kDefaultBands = 8;
constexpr double kMaxSeconds = 604800;  // seven days
// The shortest duration Progress divides by; anything at or below it reports 0.
constexpr double kMinDuration = 1e-9;
constexpr int kMaxClientSide = 65535;
constexpr int kDefaultDpi = 96;
constexpr size_t kMaxShaderRoleBytes = 256;
constexpr uint32_t kFallbackThemeColor = 0x328CDC;  // red 220, green 140, blue 50

// Gives a finite time from 0 to the cap. Infinity becomes 0, not the cap: -3 and infinity give 0,
// 700000 gives 604800.
double CleanSeconds(double v) { return !std::isfinite(v) || v < 0 ? 0 : std::min(v, kMaxSeconds); }

// Clamping comes before the cast because converting an out-of-range double to uint8_t is
// undefined. 127.5 gives 128, 300 gives 255.
uint8_t RoundByte(double v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

// The view points into Lua's own string, so it holds only while the argument stays on the stack;
// callers copy it into a std::string before storing it. A number is accepted and becomes its text,
// other types raise.
std::string_view RoleArg(lua_State* L, int index) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, index, &n);
  return {s, n};
}

// --- Role overrides ---

int IsPlaying(lua_State* L) {
  // Takes the host without asking for a frame, hence the null test: outside a frame the answer is
  // false, not an error.
  Impl* h = UiHostOf(L);
  lua_pushboolean(L, h->frame && h->frame->playing);
  return 1;
}

// Offsets are clamped to 12 either way and then rounded, so (14.6, -0.4) is stored as (12, 0). An
// empty role is ignored without an error, as in the other override setters.
int SetRoleShake(lua_State* L) {
  Impl* h = UiFrameHost(L, "set_role_shake");
  const double dx = luaL_checknumber(L, 2);
  const double dy = luaL_checknumber(L, 3);
  const std::string_view role = RoleArg(L, 1);
  if (role.empty()) return 0;
  const int x = static_cast<int>(std::round(std::clamp<double>(dx, -kMaxShake, kMaxShake)));
  const int y = static_cast<int>(std::round(std::clamp<double>(dy, -kMaxShake, kMaxShake)));
  // No offset on either axis means no override, so the map keeps only roles that really move. The
  // lookup takes the string_view, which avoids building a std::string when there is nothing to
  // erase.
  if (x == 0 && y == 0) {
    if (auto it = h->shake.find(role); it != h->shake.end()) h->shake.erase(it);
  } else {
    h->shake.insert_or_assign(std::string(role), std::array<int, 2>{x, y});
  }
  return 0;
}

// Stores a factor from 0.5 to 1.8 for the role: 3 becomes 1.8, while 1.0004 is close enough to 1
// to remove the override.
int SetRoleScale(lua_State* L) {
  Impl* h = UiFrameHost(L, "set_role_scale");
  const float f = static_cast<float>(luaL_checknumber(L, 2));
  const std::string_view role = RoleArg(L, 1);
  if (role.empty()) return 0;
  const float v = std::clamp(f, kMinScale, kMaxScale);
  if (std::fabs(v - 1) < kScaleEpsilon) {
    if (auto it = h->scale.find(role); it != h->scale.end()) h->scale.erase(it);
  } else {
    h->scale.insert_or_assign(std::string(role), v);
  }
  return 0;
}

// The angle is limited but not reduced to one turn: 725 stays 725, and RoleAngleFn gives it back
// so. Below 0.01 degrees either way the entry is erased, which RoleAngleFn reads as 0.
int SetRoleAngle(lua_State* L) {
  Impl* h = UiFrameHost(L, "set_role_angle");
  const double degrees = luaL_checknumber(L, 2);
  const std::string_view role = RoleArg(L, 1);
  if (role.empty()) return 0;
  if (!std::isfinite(degrees)) return luaL_error(L, "engine.set_role_angle: angle must be finite");
  const double v = std::clamp(degrees, -kMaxAngle, kMaxAngle);
  if (std::fabs(v) < kMinAngle) {
    if (auto it = h->angle.find(role); it != h->angle.end()) h->angle.erase(it);
  } else {
    h->angle.insert_or_assign(std::string(role), static_cast<float>(v));
  }
  return 0;
}

// Works outside a frame too. A missing argument becomes the empty name, which SetRoleAngle does
// not store, so it gives 0 like a role without an override.
int RoleAngleFn(lua_State* L) {
  Impl* h = UiHostOf(L);
  size_t n = 0;
  const char* s = luaL_optlstring(L, 1, "", &n);
  const auto it = h->angle.find(std::string_view(s, n));
  lua_pushnumber(L, it != h->angle.end() ? it->second : 0.0f);
  return 1;
}

// Channels run from 0 to 255 and are rounded, alpha from 0 to 1. No colour value removes the
// entry; a later call replaces it whole, alpha included.
int SetRoleColor(lua_State* L) {
  Impl* h = UiFrameHost(L, "set_role_color");
  const std::string_view role = RoleArg(L, 1);
  if (role.empty()) return 0;
  RoleColor c;
  c.red = RoundByte(luaL_checknumber(L, 2));
  c.green = RoundByte(luaL_checknumber(L, 3));
  c.blue = RoundByte(luaL_checknumber(L, 4));
  // Counts arguments instead of testing for nil: without a fifth one alpha keeps RoleColor's
  // default, while an explicit nil raises.
  if (lua_gettop(L) >= 5)
    c.alpha = std::clamp(static_cast<float>(luaL_checknumber(L, 5)), 0.0f, 1.0f);
  h->color.insert_or_assign(std::string(role), c);
  return 0;
}

// Unlike scale and angle, no value removes the entry: an opacity of 1 is stored as an override
// too.
int SetRoleOpacity(lua_State* L) {
  Impl* h = UiFrameHost(L, "set_role_opacity");
  const std::string_view role = RoleArg(L, 1);
  if (role.empty()) return 0;
  const float v = static_cast<float>(luaL_checknumber(L, 2));
  h->opacity.insert_or_assign(std::string(role), v);
  return 0;
}

int SetWindowOpacity(lua_State* L) {
  Impl* h = UiFrameHost(L, "set_window_opacity");
  h->windowOpacity = static_cast<float>(luaL_checknumber(L, 1));
  // The flag tells an opacity the script set, which may be any number, from one it did not set.
  h->hasWindowOpacity = true;
  return 0;
}

int SetControlOpacity(lua_State* L) {
  Impl* h = UiFrameHost(L, "set_control_opacity");
  h->controlOpacity = static_cast<float>(luaL_checknumber(L, 1));
  h->hasControlOpacity = true;
  return 0;
}

// Returns an array in the host's order, starting at 1 as Lua expects. Without a role callback the
// table is empty, so a script can loop over the result unconditionally.
int ListRoles(lua_State* L) {
  Impl* h = UiFrameHost(L, "list_roles");
  lua_newtable(L);
  if (!h->roleList) return 1;
  const std::vector<std::string> roles = h->roleList();
  for (size_t i = 0; i < roles.size(); ++i) {
    lua_pushlstring(L, roles[i].data(), roles[i].size());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

// Returns the count of pushed values, so a caller can return this call directly as its own result
// count.
int PushRect(lua_State* L, int x, int y, int w, int hgt) {
  lua_pushinteger(L, x);
  lua_pushinteger(L, y);
  lua_pushinteger(L, w);
  lua_pushinteger(L, hgt);
  return 4;
}

// Pushes nothing when the host has no callback or does not find the role; the script then sees nil
// for x.
int RoleRect(lua_State* L) {
  Impl* h = UiFrameHost(L, "role_rect");
  const std::string_view role = RoleArg(L, 1);
  if (!h->roleRect) return 0;
  int x = 0, y = 0, w = 0, hgt = 0;
  if (!h->roleRect(std::string(role), x, y, w, hgt)) return 0;
  return PushRect(L, x, y, w, hgt);
}

// Returns the state the host reports after the change, not the one asked for, since the two may
// differ. The role is noted in touchedVisibility until ClearRoleVisible takes it out.
int SetRoleVisible(lua_State* L) {
  Impl* h = UiFrameHost(L, "set_role_visible");
  // A strict type check, because lua_toboolean would take 0 or the string "false" as true.
  luaL_checktype(L, 2, LUA_TBOOLEAN);
  const std::string_view role = RoleArg(L, 1);
  if (role.empty()) {
    lua_pushboolean(L, false);
    return 1;
  }
  if (!h->setVisible || !h->isVisible)
    return luaL_error(L, "engine.set_role_visible: host unavailable");
  // Lives outside the block so that the std::string is destroyed before control goes back to the
  // Lua API.
  bool visible = false;
  {
    const std::string id(role);
    h->setVisible(id, lua_toboolean(L, 2));
    h->touchedVisibility.insert(id);
    visible = h->isVisible(id);
  }
  lua_pushboolean(L, visible);
  return 1;
}

// Drops the script's choice and its touchedVisibility entry, then returns the visibility that
// results, which can be either value.
int ClearRoleVisible(lua_State* L) {
  Impl* h = UiFrameHost(L, "clear_role_visible");
  const std::string_view role = RoleArg(L, 1);
  if (role.empty()) {
    lua_pushboolean(L, false);
    return 1;
  }
  // Both callbacks are required before anything changes, so the call cannot clear the override and
  // then fail to report the result.
  if (!h->clearVisible || !h->isVisible)
    return luaL_error(L, "engine.clear_role_visible: host unavailable");
  bool visible = false;
  {
    const std::string id(role);
    h->clearVisible(id);
    h->touchedVisibility.erase(id);
    visible = h->isVisible(id);
  }
  lua_pushboolean(L, visible);
  return 1;
}

// The role counts as touched after each toggle, even when a second one brings it back to where it
// started.
int ToggleRoleVisible(lua_State* L) {
  Impl* h = UiFrameHost(L, "toggle_role_visible");
  const std::string_view role = RoleArg(L, 1);
  if (role.empty()) {
    lua_pushboolean(L, false);
    return 1;
  }
  if (!h->toggleVisible || !h->isVisible)
    return luaL_error(L, "engine.toggle_role_visible: host unavailable");
  bool visible = false;
  {
    const std::string id(role);
    h->toggleVisible(id);
    h->touchedVisibility.insert(id);
    visible = h->isVisible(id);
  }
  lua_pushboolean(L, visible);
  return 1;
}

// A pure query: an empty role or a host without the callback gives false, where the changing
// functions raise for the missing callback.
int RoleVisible(lua_State* L) {
  Impl* h = UiFrameHost(L, "role_visible");
  const std::string_view role = RoleArg(L, 1);
  const bool visible = !role.empty() && h->isVisible && h->isVisible(std::string(role));
  lua_pushboolean(L, visible);
  return 1;
}

// --- Visualiser ---

int VisEnergy(lua_State* L) {
  Impl* h = UiFrameHost(L, "vis_energy");
  // Asks for as many bands as the frame already holds, so levels computed earlier are kept and not
  // computed again. In a frame with none, only the energy is worked out.
  h->ComputeVis(h->frame->levelCount);
  lua_pushnumber(L, h->frame->energy);
  return 1;
}

int VisLevels(lua_State* L) {
  Impl* h = UiFrameHost(L, "vis_levels");
  // The clamp runs on lua_Integer before the cast, so a huge argument cannot wrap into a small or
  // negative int. The lower bound of 1 keeps the result from being empty.
  const int n = static_cast<int>(
      std::clamp<lua_Integer>(luaL_optinteger(L, 1, kDefaultBands), 1, kScriptVisMaxBands));
  h->ComputeVis(n);
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; ++i) {
    lua_pushnumber(L, h->frame->levels[static_cast<size_t>(i)]);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int ClaimVis(lua_State* L) {
  UiFrameHost(L, "claim_vis")->visClaimed = true;
  return 0;
}

// Claims the visualiser only when main.vis has a real area. When the lookup fails or the area is
// empty, visClaimed stays as it was and nothing is returned.
int VisRect(lua_State* L) {
  Impl* h = UiFrameHost(L, "vis_rect");
  if (!h->roleRect) return 0;
  int x = 0, y = 0, w = 0, hgt = 0;
  if (!h->roleRect("main.vis", x, y, w, hgt) || w <= 0 || hgt <= 0) return 0;
  h->visClaimed = true;
  return PushRect(L, x, y, w, hgt);
}

// --- Player ---

bool TrackOpen(const Impl* h) { return h->app && h->app->IsTrackOpen(); }

// The upper bound for both seek functions. It is 0 with no open track or an unusable length, and a
// seek in a track of unknown length therefore goes to 0.
double CleanDuration(const Impl* h) { return TrackOpen(h) ? CleanSeconds(h->app->Duration()) : 0; }

int Position(lua_State* L) {
  Impl* h = UiLoadedHost(L, "position");
  lua_pushnumber(L, TrackOpen(h) ? CleanSeconds(h->app->Position()) : 0);
  return 1;
}

int Duration(lua_State* L) {
  Impl* h = UiLoadedHost(L, "duration");
  lua_pushnumber(L, CleanDuration(h));
  return 1;
}

// Divides by the raw duration, not the capped one, which would distort long tracks: day 5 of a
// 10-day track gives 0.5, but against the seven-day cap it would give about 0.71.
int Progress(lua_State* L) {
  Impl* h = UiLoadedHost(L, "progress");
  double p = 0;
  if (TrackOpen(h)) {
    const double d = h->app->Duration();
    const double pos = h->app->Position();
    if (std::isfinite(d) && d > kMinDuration && std::isfinite(pos))
      p = std::clamp(pos / d, 0.0, 1.0);
  }
  lua_pushnumber(L, p);
  return 1;
}

// The target is held within the track: 200 in a 180-second track seeks to 180. Returns the
// player's answer, or false when no track is open; a non-finite position raises in either case.
int Seek(lua_State* L) {
  Impl* h = UiLoadedHost(L, "seek");
  const double seconds = luaL_checknumber(L, 1);
  if (!std::isfinite(seconds)) return luaL_error(L, "engine.seek: position is not finite");
  bool ok = false;
  if (TrackOpen(h)) ok = h->app->Seek(std::clamp(seconds, 0.0, CleanDuration(h)));
  lua_pushboolean(L, ok);
  return 1;
}

int SeekRatio(lua_State* L) {
  Impl* h = UiLoadedHost(L, "seek_ratio");
  const double ratio = luaL_checknumber(L, 1);
  if (!std::isfinite(ratio)) return luaL_error(L, "engine.seek_ratio: ratio is not finite");
  bool ok = false;
  if (TrackOpen(h)) ok = h->app->Seek(CleanDuration(h) * std::clamp(ratio, 0.0, 1.0));
  lua_pushboolean(L, ok);
  return 1;
}

// Without a player the volume reads as full, while a non-finite value from the player reads as 0.
int Volume(lua_State* L) {
  Impl* h = UiLoadedHost(L, "volume");
  double v = h->app && h->app->HasPlayer() ? h->app->Volume() : 1.0;
  if (!std::isfinite(v)) v = 0;
  lua_pushnumber(L, std::clamp(v, 0.0, 1.0));
  return 1;
}

// Returns the volume after clamping, so 1.4 gives 1, and does so even when there is no player to
// receive it.
int SetVolume(lua_State* L) {
  Impl* h = UiLoadedHost(L, "set_volume");
  const double v = luaL_checknumber(L, 1);
  if (!std::isfinite(v)) return luaL_error(L, "engine.set_volume: volume is not finite");
  const float clamped = static_cast<float>(std::clamp(v, 0.0, 1.0));
  if (h->app && h->app->HasPlayer()) h->app->SetVolume(clamped);
  lua_pushnumber(L, clamped);
  return 1;
}

int WasapiExclusive(lua_State* L) {
  Impl* h = UiLoadedHost(L, "wasapi_exclusive");
  lua_pushboolean(L, h->app && h->app->HasPlayer() && h->app->WasapiExclusive());
  return 1;
}

int WasapiExclusiveActive(lua_State* L) {
  Impl* h = UiLoadedHost(L, "wasapi_exclusive_active");
  lua_pushboolean(L, h->app && h->app->ExclusiveOutputActive());
  return 1;
}

// --- Window ---

int ClampSide(int v) { return std::clamp(v, 0, kMaxClientSide); }

// v x 96 / dpi rounded half away from zero, as MulDiv does.
int To96Dpi(int v, int dpi) {
  // The product is taken in 64 bits because v x 96 can overflow an int.
  const int64_t n = static_cast<int64_t>(v) * kDefaultDpi;
  // Adding half the divisor rounds the truncating division; negatives are mirrored so that they
  // round the same way. At 192 dpi, 3 gives (288 + 96) / 192 = 2 and -3 gives -2.
  const int64_t q = n >= 0 ? (n + dpi / 2) / dpi : -((-n + dpi / 2) / dpi);
  return static_cast<int>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

// Converts the client size to 96-dpi units: 1920 x 1080 at 144 dpi becomes 1280 x 720. An unusable
// dpi counts as 96 and leaves the size unscaled. Use w and hgt only when it returns true.
bool ClientSize96(const Impl* h, int& w, int& hgt) {
  int dpi = 0;
  if (!h->app || !h->app->ClientSize(w, hgt, dpi)) return false;
  if (dpi <= 0) dpi = kDefaultDpi;
  w = ClampSide(To96Dpi(w, dpi));
  hgt = ClampSide(To96Dpi(hgt, dpi));
  return true;
}

// Only the sides are limited; x and y pass through unchanged, as a window may lie at negative
// screen coordinates. Unlike ClientSize, nothing is scaled to 96 dpi here.
int WindowRect(lua_State* L) {
  Impl* h = UiLoadedHost(L, "window_rect");
  int x = 0, y = 0, w = 0, hgt = 0;
  if (!h->app || !h->app->WindowRect(x, y, w, hgt)) return 0;
  return PushRect(L, x, y, ClampSide(w), ClampSide(hgt));
}

int ClientSize(lua_State* L) {
  Impl* h = UiLoadedHost(L, "client_size");
  int w = 0, hgt = 0;
  if (!ClientSize96(h, w, hgt)) return 0;
  lua_pushinteger(L, w);
  lua_pushinteger(L, hgt);
  return 2;
}

// The four numbers are left, top, right and bottom insets, the order ContentRect unpacks; PushRect
// serves only to push four integers.
int Board(lua_State* L) {
  Impl* h = UiLoadedHost(L, "board");
  const auto b = h->MainWindowBoard();
  return PushRect(L, b[0], b[1], b[2], b[3]);
}

// The client area less the board's insets. For 800 x 600 with insets 10, 20, 10, 40 the result is
// x 10, y 20, width 780, height 540.
int ContentRect(lua_State* L) {
  Impl* h = UiLoadedHost(L, "content_rect");
  int W = 0, H = 0;
  if (!ClientSize96(h, W, H)) return 0;
  const auto [left, top, right, bottom] = h->MainWindowBoard();
  // Each inset is capped at the client side, which keeps the origin inside a small window.
  // Opposite insets can still overlap: width 100 with 80 left and 50 right gives -30, which
  // becomes 0 below.
  const int x = std::min(W, left);
  const int y = std::min(H, top);
  int w = W - std::min(W, right) - x;
  int hgt = H - std::min(H, bottom) - y;
  if (w < 1) w = 0;
  if (hgt < 1) hgt = 0;
  return PushRect(L, x, y, w, hgt);
}

// The main window's own theme colour comes first, then the skin's color-accent, then the fallback.
// Alpha is other than 1 only in the first case, and the fifth result tells the script whether that
// case applied.
int ThemeColor(lua_State* L) {
  Impl* h = UiLoadedHost(L, "theme_color");
  SkinPackage* skin = h->app ? h->app->Skin() : nullptr;
  const SkinRoleVisual* window = skin ? skin->FindVisual("main.window") : nullptr;
  uint32_t c = kFallbackThemeColor;
  double alpha = 1;
  const bool own = window && window->hasThemeColor;
  if (own) {
    c = window->themeColor;
    alpha = window->themeAlpha / 255.0;
  } else if (skin) {
    // A separate variable, so that a failed lookup leaves the fallback colour in c.
    uint32_t accent = 0;
    if (skin->RootColor("color-accent", &accent)) c = accent;
  }
  // Red sits in the low byte, so shifting upwards yields red, green, blue.
  lua_pushinteger(L, c & 0xFF);
  lua_pushinteger(L, (c >> 8) & 0xFF);
  lua_pushinteger(L, (c >> 16) & 0xFF);
  lua_pushnumber(L, alpha);
  lua_pushboolean(L, own);
  return 5;
}

int IsDragging(lua_State* L) {
  lua_pushboolean(L, UiLoadedHost(L, "is_dragging")->dragging);
  return 1;
}

int IsResizing(lua_State* L) {
  lua_pushboolean(L, UiLoadedHost(L, "is_resizing")->resizing);
  return 1;
}

int SetPaintWhileDrag(lua_State* L) {
  // Follows Lua truth: a missing argument or nil turns it off, while 0 turns it on.
  UiLoadedHost(L, "set_paint_while_drag")->paintWhileDrag = lua_toboolean(L, 1);
  return 0;
}

// --- Shader parameters ---

int SetShaderParam(lua_State* L) {
  // All arguments are checked before the host is called, so a rejected call changes no parameter.
  Impl* h = UiLoadedHost(L, "set_shader_param");
  const int top = lua_gettop(L);
  const int roleType = lua_type(L, 1);
  size_t n = 0;
  const char* role =
      roleType == LUA_TSTRING || roleType == LUA_TNUMBER ? lua_tolstring(L, 1, &n) : nullptr;
  int isInteger = 0;
  const lua_Integer slot = lua_tointegerx(L, 2, &isInteger);
  // The slot is checked as lua_Integer before it is narrowed to int. Three to six arguments mean
  // one to four values, which keeps the index i - 3 within the array.
  if (!role || n == 0 || n > kMaxShaderRoleBytes || !isInteger || slot < 1 ||
      slot > RoleShaderParamBlock::kSlotCount || top < 3 || top > 6)
    return luaL_error(L, "set_shader_param: expected role, slot (1..8), and 1..4 finite numbers");
  // Values the script leaves out stay 0: a call with just 0.5 passes 0.5, 0, 0, 0, not a change to
  // the first component alone.
  std::array<float, 4> values{};
  for (int i = 3; i <= top; ++i) {
    // A numeric string is not converted here; it becomes NAN and meets the same error as a
    // non-finite number. The FLT_MAX test is needed because 1e300 is finite as a double but does
    // not fit a float.
    const double v = lua_type(L, i) == LUA_TNUMBER ? lua_tonumber(L, i) : NAN;
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX)
      return luaL_error(L, "set_shader_param: value must be a finite float");
    values[static_cast<size_t>(i - 3)] = static_cast<float>(v);
  }
  // Tells the override limit, which raises, from other refusals, which the script receives as
  // false.
  bool tooMany = false;
  const bool ok =
      h->SetShaderParam(std::string_view(role, n), static_cast<int>(slot), values, &tooMany);
  if (tooMany) return luaL_error(L, "set_shader_param: too many component overrides (max 256)");
  lua_pushboolean(L, ok);
  return 1;
}

// Removes the role's whole entry, not a single slot. A role without parameters is left alone
// without an error.
int ClearShaderParams(lua_State* L) {
  Impl* h = UiLoadedHost(L, "clear_shader_params");
  const std::string_view role = RoleArg(L, 1);
  if (auto it = h->shaderParams.find(role); it != h->shaderParams.end()) h->shaderParams.erase(it);
  return 0;
}

struct EngineFunction {
  const char* name;
  lua_CFunction fn;
};

constexpr EngineFunction kEngineFunctions[] = {
    {"is_playing", IsPlaying},
    {"set_role_shake", SetRoleShake},
    {"set_role_scale", SetRoleScale},
    {"set_role_angle", SetRoleAngle},
    {"role_angle", RoleAngleFn},
    {"set_role_color", SetRoleColor},
    {"set_role_opacity", SetRoleOpacity},
    {"set_window_opacity", SetWindowOpacity},
    {"set_control_opacity", SetControlOpacity},
    {"list_roles", ListRoles},
    {"role_rect", RoleRect},
    {"set_role_visible", SetRoleVisible},
    {"clear_role_visible", ClearRoleVisible},
    {"toggle_role_visible", ToggleRoleVisible},
    {"role_visible", RoleVisible},
    {"vis_energy", VisEnergy},
    {"vis_levels", VisLevels},
    {"claim_vis", ClaimVis},
    {"vis_rect", VisRect},
    {"draw_dot", LuaUiDrawDot},
    {"draw_circle", LuaUiDrawCircle},
    {"draw_points", LuaUiDrawPoints},
    {"draw_line", LuaUiDrawLine},
    {"fill_rect", LuaUiFillRect},
    {"draw_rect", LuaUiDrawRect},
    {"fill_triangle", LuaUiFillTriangle},
    {"fill_quad", LuaUiFillQuad},
    {"position", Position},
    {"duration", Duration},
    {"progress", Progress},
    {"seek", Seek},
    {"seek_ratio", SeekRatio},
    {"volume", Volume},
    {"set_volume", SetVolume},
    {"file_path", LuaUiFilePath},
    {"track_info", LuaUiTrackInfo},
    {"tag_capability", LuaUiTagCapability},
    {"tag_read", LuaUiTagRead},
    {"tag_write", LuaUiTagWrite},
    {"wasapi_exclusive", WasapiExclusive},
    {"wasapi_exclusive_active", WasapiExclusiveActive},
    {"window_rect", WindowRect},
    {"client_size", ClientSize},
    {"board", Board},
    {"content_rect", ContentRect},
    {"theme_color", ThemeColor},
    {"is_dragging", IsDragging},
    {"is_resizing", IsResizing},
    {"set_paint_while_drag", SetPaintWhileDrag},
    {"draw_sprite", LuaUiDrawSprite},
    {"draw_sprites", LuaUiDrawSprites},
    {"list_sprites", LuaUiListSprites},
    {"set_shader_param", SetShaderParam},
    {"clear_shader_params", ClearShaderParams},
};
// Adding or removing an entry stops the build until the count here is changed as well.
static_assert(std::size(kEngineFunctions) == 54, "the engine table holds 54 functions");

}  // namespace

// Each closure carries this as a bare pointer that Lua does not own, so the Impl must outlive any
// call into the table.
void LuaUiScriptHost::Impl::RegisterEngineTable(lua_State* L) {
  EnsureSprites();
  lua_createtable(L, 0, static_cast<int>(std::size(kEngineFunctions)));
  for (const EngineFunction& f : kEngineFunctions) {
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, f.fn, 1);
    lua_setfield(L, -2, f.name);
  }
  lua_setglobal(L, "engine");
}

// Fills the frame's energy and levels at most once per need, so several script calls in a frame
// share one result. It dereferences frame, so callers must have one; zero bands asks for the
// energy alone.
void LuaUiScriptHost::Impl::ComputeVis(int bands) {
  LuaFrameContext& f = *frame;
  int n = std::clamp(bands, 0, kScriptVisMaxBands);
  // A request for more levels than the frame holds computes again: with 4 held, a call for 8 goes
  // on and a call for 4 returns here.
  if (f.visComputed && f.levelCount >= n) return;
  const int got = visSamples ? visSamples(visBuffer.data(), kScriptVisSamples) : 0;
  // No samples counts as silence: zero energy and n zero levels, marked as computed so that the
  // same request does not ask the source again.
  if (got < 1) {
    f.visComputed = true;
    f.energy = 0;
    f.levelCount = n;
    std::fill(f.levels.begin(), f.levels.begin() + n, 0.0f);
    return;
  }
  f.energy = ScriptVisEnergy(visBuffer.data());
  // An energy-only request keeps the band count the frame already has. If that is 0 too, the
  // levels are skipped, and a later call for bands passes the early return because 0 is less than
  // its n.
  if (n == 0) n = f.levelCount;
  if (n == 0) {
    f.visComputed = true;
    return;
  }
  ScriptVisLevels(visBuffer.data(), n, f.levels.data());
  f.levelCount = n;
  f.visComputed = true;
}
