#pragma once
// The drawing and sprite functions of the engine table. Each is a C closure whose upvalue is the
// host's Impl.

#include <lua.hpp>

int LuaUiDrawDot(lua_State* L);
int LuaUiDrawCircle(lua_State* L);
int LuaUiDrawPoints(lua_State* L);
int LuaUiDrawLine(lua_State* L);
int LuaUiFillRect(lua_State* L);
int LuaUiDrawRect(lua_State* L);
int LuaUiFillTriangle(lua_State* L);
int LuaUiFillQuad(lua_State* L);
int LuaUiDrawSprite(lua_State* L);
int LuaUiDrawSprites(lua_State* L);
int LuaUiListSprites(lua_State* L);
