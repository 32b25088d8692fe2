#pragma once
// What the engine functions share: the host behind a closure and the checks of the precondition
// classes. The checks raise Lua errors, so callers hold no C++ object with a destructor yet.

#include <lua.hpp>

#include "scripting/LuaUiScriptHostImpl.h"

inline LuaUiScriptHost::Impl* UiHostOf(lua_State* L) {
  return static_cast<LuaUiScriptHost::Impl*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// The host of a "frame" function; raises "engine.<name>: only valid inside on_frame" outside one.
inline LuaUiScriptHost::Impl* UiFrameHost(lua_State* L, const char* name) {
  LuaUiScriptHost::Impl* h = UiHostOf(L);
  if (!h->frame) luaL_error(L, "engine.%s: only valid inside on_frame", name);
  return h;
}

// The host of a "loaded" function; raises "engine.<name>: script not loaded" before the chunk
// has run and after the state closed.
inline LuaUiScriptHost::Impl* UiLoadedHost(lua_State* L, const char* name) {
  LuaUiScriptHost::Impl* h = UiHostOf(L);
  if (!h->loaded) luaL_error(L, "engine.%s: script not loaded", name);
  return h;
}
