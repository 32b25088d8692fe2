#pragma once
// The track and tag functions of the engine table: file_path, track_info, tag_capability,
// tag_read and tag_write. Each is a C closure whose upvalue is the host's Impl.

#include <lua.hpp>

int LuaUiFilePath(lua_State* L);
int LuaUiTrackInfo(lua_State* L);
int LuaUiTagCapability(lua_State* L);
int LuaUiTagRead(lua_State* L);
int LuaUiTagWrite(lua_State* L);
