// The drawing calls of the engine table: each appends overlay items to the frame's draw list and
// counts against the frame's draw budget; the sprite calls also look sprites up by name.
#include "scripting/LuaUiEngineDraw.h"

#include <algorithm>
#include <cmath>

#include "scripting/LuaUiEngineCommon.h"

namespace {

using Impl = LuaUiScriptHost::Impl;

constexpr float kDefaultAlpha = 0.85f;
constexpr float kShapeAlpha = 0.9f;
constexpr float kDotSize = 2;
// Keeps tiny dots visible: a size of 1 would give a radius of 0.5 and is raised to 0.6.
constexpr float kMinDotRadius = 0.6f;
constexpr float kMaxSpriteSize = 512;
constexpr float kDefaultSpriteSide = 8;

// Clamps at full integer width before narrowing, so 300 becomes 255 where a bare cast would wrap
// to 44.
uint8_t ClampByte(lua_Integer v) {
  return static_cast<uint8_t>(std::clamp<lua_Integer>(v, 0, 255));
}
// For colours read from table fields, which may have fractions: 254.9 becomes 254 and -3 becomes
// 0.
uint8_t TruncByte(double v) { return static_cast<uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0)); }

// Counts first and then compares, so exactly kUiScriptMaxDraws draws pass and the next one raises
// an error. A draw that later adds no item has still been counted.
void CountDraw(lua_State* L, Impl* h, const char* name) {
  if (++h->frame->drawCount > kUiScriptMaxDraws)
    luaL_error(L, "engine.%s: too many draws (>%d)", name, kUiScriptMaxDraws);
}

// Counts the call before its arguments are read, so a call that then fails on a bad argument has
// used up one draw.
Impl* DrawHost(lua_State* L, const char* name) {
  Impl* h = UiFrameHost(L, name);
  CountDraw(L, h, name);
  return h;
}

// Optional r, g, b at index i..i+2 (integers, default 255) into the item.
void OptColor(lua_State* L, int i, OverlayDrawItem& item) {
  // Nil or a missing argument gives 255, while a value that is no integer raises an error, unlike
  // the table fields, which fall back to their default.
  item.red = ClampByte(luaL_optinteger(L, i, 255));
  item.green = ClampByte(luaL_optinteger(L, i + 1, 255));
  item.blue = ClampByte(luaL_optinteger(L, i + 2, 255));
}

// A number field of the table on top of the stack; def when absent or not a number.
double NumberField(lua_State* L, const char* key, double def) {
  // The test is on the real type, so a numeric string such as "0.5" counts as absent. The pop
  // leaves the table on top again for the next field.
  lua_getfield(L, -1, key);
  const double v = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : def;
  lua_pop(L, 1);
  return v;
}
// Field key, replaced by the field alt when that is a number.
double NumberFieldOr(lua_State* L, const char* key, const char* alt, double def) {
  // The alternative name wins when both are numbers: {alpha = 0.8, a = 0.3} gives 0.3.
  return NumberField(L, alt, NumberField(L, key, def));
}

// Dots without size or opacity are dropped silently.
void AddDot(Impl* h, float x, float y, float size, float alpha, uint8_t r, uint8_t g, uint8_t b) {
  if (size <= 0 || alpha <= 0) return;
  OverlayDrawItem item;
  item.kind = kOverlayCircle;
  item.x0 = x;
  item.y0 = y;
  // The size is a diameter and the item takes the radius: size 4 is stored as 2.
  item.size = std::max(size * 0.5f, kMinDotRadius);
  item.red = r;
  item.green = g;
  item.blue = b;
  item.alpha = alpha;
  h->drawList.push_back(item);
}

}  // namespace

// --- Drawing ---

int LuaUiDrawDot(lua_State* L) {
  Impl* h = DrawHost(L, "draw_dot");
  const float x = static_cast<float>(luaL_checknumber(L, 1));
  const float y = static_cast<float>(luaL_checknumber(L, 2));
  const float size = static_cast<float>(luaL_optnumber(L, 3, kDotSize));
  const float alpha = static_cast<float>(luaL_optnumber(L, 4, kDefaultAlpha));
  AddDot(h, x, y, size, alpha, 255, 255, 255);
  return 0;
}

int LuaUiDrawCircle(lua_State* L) {
  Impl* h = DrawHost(L, "draw_circle");
  OverlayDrawItem item;
  item.kind = kOverlayCircle;
  item.x0 = static_cast<float>(luaL_checknumber(L, 1));
  item.y0 = static_cast<float>(luaL_checknumber(L, 2));
  // Taken as given, without the halving and the lower limit of dots: 5 stays 5 here, while a dot
  // of size 5 is stored as 2.5.
  item.size = static_cast<float>(luaL_checknumber(L, 3));
  OptColor(L, 4, item);
  item.alpha = static_cast<float>(luaL_optnumber(L, 7, kDefaultAlpha));
  h->drawList.push_back(item);
  return 0;
}

int LuaUiDrawPoints(lua_State* L) {
  // Does not count the call itself; the loop counts each point, so an empty list costs nothing
  // from the budget.
  Impl* h = UiFrameHost(L, "draw_points");
  luaL_checktype(L, 1, LUA_TTABLE);
  const lua_Integer n = luaL_len(L, 1);
  for (lua_Integer i = 1; i <= n; ++i) {
    CountDraw(L, h, "draw_points");
    // When an element is not a table, the points before it are already in the draw list.
    if (lua_geti(L, 1, i) != LUA_TTABLE)
      return luaL_error(L, "engine.draw_points: points[%d] must be a table", static_cast<int>(i));
    const float x = static_cast<float>(NumberField(L, "x", 0));
    const float y = static_cast<float>(NumberField(L, "y", 0));
    const float size = static_cast<float>(NumberField(L, "size", kDotSize));
    const float alpha = static_cast<float>(NumberFieldOr(L, "alpha", "a", kDefaultAlpha));
    const uint8_t r = TruncByte(NumberFieldOr(L, "r", "cr", 255));
    const uint8_t g = TruncByte(NumberFieldOr(L, "g", "cg", 255));
    const uint8_t b = TruncByte(NumberFieldOr(L, "b", "cb", 255));
    // Removes the element before the next round. Without it the Lua stack would grow with the list
    // and overrun the few slots a C function is guaranteed.
    lua_pop(L, 1);
    AddDot(h, x, y, size, alpha, r, g, b);
  }
  return 0;
}

// A shape of corners corner pairs at index 1, then its optional extras: a width when withSize,
// r, g, b and alpha.
static int AddShape(lua_State* L, const char* name, int32_t kind, int corners, bool withSize,
                    float alphaDefault) {
  Impl* h = DrawHost(L, name);
  OverlayDrawItem item;
  item.kind = kind;
  // Corner fields in argument order, so one loop fills two, three or four corners.
  float* coords[] = {&item.x0, &item.y0, &item.x1, &item.y1,
                     &item.x2, &item.y2, &item.x3, &item.y3};
  for (int i = 0; i < corners * 2; ++i) *coords[i] = static_cast<float>(luaL_checknumber(L, i + 1));
  // The extras move with the corner count and the width. A line has coordinates at 1 to 4, width
  // at 5, colour at 6 to 8 and alpha at 9; a filled rectangle has no width, so colour is at 5 to 7
  // and alpha at 8; a quad has colour at 9 to 11 and alpha at 12.
  int next = corners * 2 + 1;
  if (withSize) item.size = static_cast<float>(luaL_optnumber(L, next++, 1));
  OptColor(L, next, item);
  item.alpha = static_cast<float>(luaL_optnumber(L, next + 3, alphaDefault));
  h->drawList.push_back(item);
  return 0;
}

int LuaUiDrawLine(lua_State* L) {
  return AddShape(L, "draw_line", kOverlayLine, 2, true, kDefaultAlpha);
}
int LuaUiFillRect(lua_State* L) {
  return AddShape(L, "fill_rect", kOverlayFillRect, 2, false, kDefaultAlpha);
}
int LuaUiDrawRect(lua_State* L) {
  return AddShape(L, "draw_rect", kOverlayRectOutline, 2, true, kDefaultAlpha);
}
int LuaUiFillTriangle(lua_State* L) {
  return AddShape(L, "fill_triangle", kOverlayTriangle, 3, false, kShapeAlpha);
}
int LuaUiFillQuad(lua_State* L) {
  return AddShape(L, "fill_quad", kOverlayQuad, 4, false, kShapeAlpha);
}

// --- Sprites ---

// A sprite name at the value on top of the stack: a non-empty string or number of at most 64
// bytes; null otherwise.
static const char* SpriteNameOnTop(lua_State* L, size_t* n) {
  const int t = lua_type(L, -1);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return nullptr;
  // Turns a number into a string in its stack slot, leaving the script's table as it was. The
  // pointer holds only while that value stays on the stack.
  const char* s = lua_tolstring(L, -1, n);
  return *n == 0 || *n > kSpriteNameMaxBytes ? nullptr : s;
}

static void AddSprite(Impl* h, int index, float x, float y, float size, float alpha, uint8_t r,
                      uint8_t g, uint8_t b) {
  OverlayDrawItem item;
  item.kind = kOverlaySprite;
  item.x0 = x;
  item.y0 = y;
  item.size = size;
  // Stores the table index rather than the name; the index keeps its meaning because sprites are
  // overwritten in place.
  item.sprite = index;
  item.red = r;
  item.green = g;
  item.blue = b;
  item.alpha = alpha;
  h->drawList.push_back(item);
}

int LuaUiDrawSprite(lua_State* L) {
  Impl* h = DrawHost(L, "draw_sprite");
  h->EnsureSprites();
  size_t n = 0;
  // Only a real string is accepted here, whereas the list form also takes a number as a name.
  const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &n) : nullptr;
  if (!name || n == 0 || n > kSpriteNameMaxBytes)
    return luaL_error(L, "engine.draw_sprite: invalid name");
  const int index = h->sprites.Find(std::string_view(name, n));
  if (index < 0) return luaL_error(L, "engine.draw_sprite: unknown sprite '%s'", name);
  const float x = static_cast<float>(luaL_checknumber(L, 2));
  const float y = static_cast<float>(luaL_checknumber(L, 3));
  const float size = static_cast<float>(luaL_checknumber(L, 4));
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(size > 0 && size <= kMaxSpriteSize))
    return luaL_error(L, "engine.draw_sprite: size must be in (0, 512]");
  const float alpha = static_cast<float>(luaL_optnumber(L, 5, 1));
  // A scratch item, used only to read the three optional colours through OptColor.
  OverlayDrawItem tint;
  OptColor(L, 6, tint);
  AddSprite(h, index, x, y, size, alpha, tint.red, tint.green, tint.blue);
  return 0;
}

int LuaUiDrawSprites(lua_State* L) {
  // As with draw_points, each element is charged to the budget and the call itself is not.
  Impl* h = UiFrameHost(L, "draw_sprites");
  h->EnsureSprites();
  luaL_checktype(L, 1, LUA_TTABLE);
  const lua_Integer count = luaL_len(L, 1);
  for (lua_Integer i = 1; i <= count; ++i) {
    CountDraw(L, h, "draw_sprites");
    if (lua_geti(L, 1, i) != LUA_TTABLE)
      return luaL_error(L, "engine.draw_sprites: sprites[%d] must be a table", static_cast<int>(i));
    size_t n = 0;
    // The name may be the field "name" or the first array element, so {name = "spark1"} and
    // {"spark1"} mean the same sprite.
    lua_getfield(L, -1, "name");
    const char* name = SpriteNameOnTop(L, &n);
    if (!name) {
      // Drops the unusable value so the element is on top again for the lookup of its first entry.
      lua_pop(L, 1);
      lua_geti(L, -1, 1);
      name = SpriteNameOnTop(L, &n);
    }
    if (!name)
      return luaL_error(L, "engine.draw_sprites: sprites[%d] missing name", static_cast<int>(i));
    const int index = h->sprites.Find(std::string_view(name, n));
    if (index < 0) return luaL_error(L, "engine.draw_sprites: unknown sprite '%s'", name);
    // Popped only after the lookup and its error message, which still read the string. NumberField
    // then needs the element on top.
    lua_pop(L, 1);  // the name
    const float x = static_cast<float>(NumberField(L, "x", 0));
    const float y = static_cast<float>(NumberField(L, "y", 0));
    // "size" wins over "s" when both are numbers; with neither the side is 8.
    const float size = static_cast<float>(NumberFieldOr(L, "s", "size", kDefaultSpriteSide));
    const float alpha = static_cast<float>(NumberFieldOr(L, "alpha", "a", 1));
    const uint8_t r = TruncByte(NumberField(L, "r", 255));
    const uint8_t g = TruncByte(NumberField(L, "g", 255));
    const uint8_t b = TruncByte(NumberField(L, "b", 255));
    lua_pop(L, 1);  // the element
    if (!(size > 0 && size <= kMaxSpriteSize))
      return luaL_error(L, "engine.draw_sprites: size must be in (0, 512]");
    AddSprite(h, index, x, y, size, alpha, r, g, b);
  }
  return 0;
}

// Needs only a loaded script, not a running frame, and does not touch the draw budget. The result
// is a new array of names in table order, with the sprite at index 0 as element 1.
int LuaUiListSprites(lua_State* L) {
  Impl* h = UiLoadedHost(L, "list_sprites");
  h->EnsureSprites();
  const std::vector<EffectSprite>& list = h->sprites.Sprites();
  lua_createtable(L, static_cast<int>(list.size()), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    lua_pushlstring(L, list[i].name.data(), list[i].name.size());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}
