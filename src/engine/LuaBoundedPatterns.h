#pragma once
// string.find, string.match, string.gmatch and string.gsub for the sandbox: the same pattern
// language and results as Lua's own, but the matcher counts its steps and looks at the
// interpreter's time budget as it goes. Lua's matcher runs in C where the instruction-count hook
// never fires, so a crafted pattern against a long subject would run unbounded; here the call
// raises the budget's timeout instead. Without an armed budget a fixed step limit applies.

#include <lua.hpp>

#include <cstdint>

// Steps of one matcher call between two looks at the budget.
inline constexpr uint64_t kLuaPatternCheckSteps = 4096;
// Most steps of one call when no budget is armed.
inline constexpr uint64_t kLuaPatternUnarmedSteps = uint64_t{1} << 26;
inline constexpr char kLuaPatternTooComplex[] = "pattern too complex";

// Replaces the four functions in the string table (the string metatable's __index is that table,
// so method calls on strings use them too). Call after the string library is open.
void InstallBoundedPatterns(lua_State* L);
