#pragma once
// The UI script host's cap on the strings its string functions build. string.rep, upper, lower,
// reverse and format and table.concat run in C where the instruction hook never looks: a
// multi-megabyte result takes most of a frame's budget inside one call. Each of them works out the
// size of its result from its arguments first and refuses one above the cap with an error, before
// anything is allocated.

#include <lua.hpp>

#include <cstddef>

// The largest string these functions build for a UI script.
inline constexpr size_t kUiScriptMaxStringBytes = 4u << 20;
inline constexpr char kUiScriptStringTooLarge[] = "resulting string too large";

// Replaces the functions in the string and table libraries (the string metatable's __index is
// the string table, so method calls on strings use them too). Call after the libraries are open;
// may raise a memory error.
void InstallStringResultLimits(lua_State* L);
