#include "scripting/LuaUiStringLimits.h"

#include <algorithm>
#include <cstdint>

namespace {

// Most bytes one formatted item other than a string takes: Lua's own bound is 120 plus the
// longest "%99.99f" of a double (308 digits).
constexpr uint64_t kFormatItemBytes = 512;
// Most bytes a float takes as text in a concatenation ("%.14g" with sign and exponent).
constexpr uint64_t kFloatTextBytes = 32;
// A '%q' string grows to at most four bytes a character ("\ddd") and its two quotes.
constexpr uint64_t kQuotedBytesPerChar = 4;
constexpr uint64_t kQuotes = 2;

int Refuse(lua_State* L) {
  return luaL_error(L, "%s (more than %d bytes)", kUiScriptStringTooLarge,
                    static_cast<int>(kUiScriptMaxStringBytes));
}

// Calls the library's own function (upvalue 1) with the arguments as they are.
int CallOriginal(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// string.rep (s, n [, sep]): n copies of s with n - 1 separators.
int LimitedRep(lua_State* L) {
  size_t length = 0;
  size_t sepLength = 0;
  luaL_checklstring(L, 1, &length);
  const lua_Integer n = luaL_checkinteger(L, 2);
  luaL_optlstring(L, 3, "", &sepLength);
  const uint64_t unit = static_cast<uint64_t>(length) + sepLength;
  // Lua's own rep would copy nothing n times: a loop of 2^40 steps the hook never sees.
  if (n <= 0 || unit == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  // unit * n - sepLength <= cap, without overflow.
  if (static_cast<uint64_t>(n) > (kUiScriptMaxStringBytes + sepLength) / unit) return Refuse(L);
  return CallOriginal(L);
}

// string.upper, lower and reverse: as long as their argument.
int LimitedSameLength(lua_State* L) {
  size_t length = 0;
  luaL_checklstring(L, 1, &length);
  if (length > kUiScriptMaxStringBytes) return Refuse(L);
  return CallOriginal(L);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsFormatFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// string.format: the format's own bytes plus a bound for each item.
int LimitedFormat(lua_State* L) {
  size_t length = 0;
  const char* f = luaL_checklstring(L, 1, &length);
  uint64_t bound = length;
  int arg = 1;
  for (size_t i = 0; i < length; ++i) {
    if (f[i] != '%') continue;
    if (++i < length && f[i] == '%') continue;
    while (i < length && IsFormatFlag(f[i])) ++i;
    while (i < length && IsDigit(f[i])) ++i;
    uint64_t precision = UINT64_MAX;
    if (i < length && f[i] == '.') {
      precision = 0;
      while (++i < length && IsDigit(f[i])) precision = precision * 10 + (f[i] - '0');
    }
    if (i >= length) break;  // the library reports the broken format
    ++arg;
    size_t text = 0;
    if ((f[i] == 's' || f[i] == 'q') && lua_type(L, arg) == LUA_TSTRING) {
      lua_tolstring(L, arg, &text);
      bound += f[i] == 'q' ? text * kQuotedBytesPerChar + kQuotes
                           : std::min<uint64_t>(text, precision) + kFormatItemBytes;
    } else {
      bound += kFormatItemBytes;
    }
    if (bound > kUiScriptMaxStringBytes) return Refuse(L);
  }
  return CallOriginal(L);
}

// The bytes a string or number takes in table.concat; false for any other value (which the
// library refuses).
bool ConcatBytes(lua_State* L, int index, uint64_t* bytes) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      size_t text = 0;
      lua_tolstring(L, index, &text);
      *bytes = text;
      return true;
    }
    case LUA_TNUMBER: {
      if (!lua_isinteger(L, index)) {
        *bytes = kFloatTextBytes;
        return true;
      }
      lua_Integer v = lua_tointeger(L, index);
      *bytes = v < 0 ? 2 : 1;
      for (; v <= -10 || v >= 10; v /= 10) ++*bytes;
      return true;
    }
    default:
      return false;
  }
}

// table.concat (list [, sep [, i [, j]]]): for a plain table (one without a metatable, whose
// values can be read without running script code) the result's size is summed first.
int LimitedConcat(lua_State* L) {
  if (lua_type(L, 1) != LUA_TTABLE) return CallOriginal(L);
  if (lua_getmetatable(L, 1)) {
    lua_pop(L, 1);
    return CallOriginal(L);
  }
  size_t sepLength = 0;
  luaL_optlstring(L, 2, "", &sepLength);
  const lua_Integer first = luaL_optinteger(L, 3, 1);
  const lua_Integer last =
      luaL_opt(L, luaL_checkinteger, 4, static_cast<lua_Integer>(lua_rawlen(L, 1)));
  uint64_t total = 0;
  for (lua_Integer i = first; i <= last; ++i) {
    lua_rawgeti(L, 1, i);
    uint64_t bytes = 0;
    const bool text = ConcatBytes(L, -1, &bytes);
    lua_pop(L, 1);
    if (!text) break;  // the library reports the value
    total += bytes + (i < last ? sepLength : 0);
    if (total > kUiScriptMaxStringBytes) return Refuse(L);
    if (i == last) break;  // no step past the largest integer
  }
  return CallOriginal(L);
}

// Replaces library[name] by fn with the library's function as its upvalue. The library table is
// on top of the stack.
void Wrap(lua_State* L, const char* name, lua_CFunction fn) {
  lua_getfield(L, -1, name);
  lua_pushcclosure(L, fn, 1);
  lua_setfield(L, -2, name);
}

}  // namespace

void InstallStringResultLimits(lua_State* L) {
  lua_getglobal(L, "string");
  Wrap(L, "rep", LimitedRep);
  Wrap(L, "upper", LimitedSameLength);
  Wrap(L, "lower", LimitedSameLength);
  Wrap(L, "reverse", LimitedSameLength);
  Wrap(L, "format", LimitedFormat);
  lua_pop(L, 1);
  lua_getglobal(L, "table");
  Wrap(L, "concat", LimitedConcat);
  lua_pop(L, 1);
}
