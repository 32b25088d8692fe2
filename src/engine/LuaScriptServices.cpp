#include "engine/LuaScriptServices.h"

#include "engine/LuaBoundedPatterns.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"

namespace {

constexpr char kCannotOpen[] = "error.script.open";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr const char* kRemovedGlobals[] = {"dofile", "loadfile", "load",    "require",
                                           "io",     "os",       "package", "debug"};

LuaBudget* BudgetOf(lua_State* L) { return *static_cast<LuaBudget**>(lua_getextraspace(L)); }

void SetHookCount(lua_State* L, int count) {
  if (lua_gethook(L) != LuaBudgetHook || lua_gethookcount(L) != count)
    lua_sethook(L, LuaBudgetHook, LUA_MASKCOUNT, count);
}

// Metamethods that Lua may run with hooks off: finalizers always, closing methods when a coroutine
// that died of the timeout is closed.
constexpr const char* kRefusedMetamethods[] = {"__gc", "__close"};

// Replacements run with hooks on. Lua calls xpcall's message handler from inside the raise, so a
// timeout raised by the hook would run it with hooks off: this xpcall runs it after the error has
// unwound. coroutine.wrap closes a coroutine that died of an error (running its closing methods);
// this one does it through the guarded coroutine.close.
constexpr char kSandboxChunk[] = R"lua(
  local pcall, type, error = pcall, type, error
  local create, resume, status, close = coroutine.create, coroutine.resume, coroutine.status,
                                        coroutine.close
  local function settle(handler, ok, ...)
    if ok then return true, ... end
    local _, result = pcall(handler, (...))
    return false, result
  end
  xpcall = function(f, handler, ...)
    if type(handler) ~= "function" then
      error("bad argument #2 to 'xpcall' (function expected)", 2)
    end
    return settle(handler, pcall(f, ...))
  end
  local function unwrap(co, ok, ...)
    if ok then return ... end
    local err = ...
    if status(co) == "dead" then close(co) end
    error(err, 2)
  end
  coroutine.wrap = function(f)
    local co = create(f)
    return function(...) return unwrap(co, resume(co, ...)) end
  end
)lua";

// coroutine.close that refuses a coroutine killed by the timeout once one happened: the hook's
// error leaves that coroutine with hooks off, so its closing methods could not be stopped.
int SandboxCoroutineClose(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  const LuaBudget* b = BudgetOf(L);
  if (co && b && b->expired && lua_status(co) != LUA_OK && lua_status(co) != LUA_YIELD)
    return luaL_error(L, "%s", kLuaTimeoutMessage);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// setmetatable refusing the metamethods above.
int SandboxSetMetatable(lua_State* L) {
  const int t = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argexpected(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table");
  if (t == LUA_TTABLE) {
    for (const char* name : kRefusedMetamethods) {
      lua_pushstring(L, name);
      const bool present = lua_rawget(L, 2) != LUA_TNIL;
      lua_pop(L, 1);
      if (present) return luaL_error(L, "setmetatable: %s metamethods are not allowed", name);
    }
  }
  if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL)
    return luaL_error(L, "cannot change a protected metatable");
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

}  // namespace

std::string ReadScriptFile(const std::u16string& path, std::string& error) {
  std::string text;
  if (!zfs::ReadWholeFile(path, &text)) {
    error = MakeFailure(kCannotOpen, {WideToUtf8(path)});
    return {};
  }
  if (text.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) text.erase(0, kUtf8Bom.size());
  return text;
}

void LuaBudgetHook(lua_State* L, lua_Debug*) {
  LuaBudget* b = BudgetOf(L);
  if (!b || !b->armed) return;
  if (!b->timedOut) {
    if (static_cast<uint64_t>(zsys::Clock::Instance().NowMs()) < b->deadline) {
      // A coroutine left on every-instruction hooks by an earlier timeout goes back to the
      // normal rate.
      SetHookCount(L, kLuaHookInstructions);
      return;
    }
    b->timedOut = true;
    b->expired = true;
  }
  SetHookCount(L, 1);
  luaL_error(L, "%s", kLuaTimeoutMessage);
}

bool LuaBudgetCheck(lua_State* L) {
  LuaBudget* b = BudgetOf(L);
  if (!b || !b->armed) return false;
  if (!b->timedOut && static_cast<uint64_t>(zsys::Clock::Instance().NowMs()) < b->deadline)
    return true;
  b->timedOut = true;
  b->expired = true;
  // Every instruction after this raises again, so a pcall around the call cannot swallow it.
  SetHookCount(L, 1);
  luaL_error(L, "%s", kLuaTimeoutMessage);
  return true;
}

LuaSandbox::LuaSandbox() : state_(kLuaMemoryLimit) {
  if (!state_) return;
  *static_cast<LuaBudget**>(lua_getextraspace(state_.get())) = &budget_;
  state_.SetGrowthGate(&LuaSandbox::AllocationGate, this, kLuaAllocationCheckBytes);
}

bool LuaSandbox::AllocationGate(void* user, bool large) noexcept {
  auto* box = static_cast<LuaSandbox*>(user);
  LuaBudget& b = box->budget_;
  if (!b.armed) return true;
  if (b.timedOut) return !large;
  if (static_cast<uint64_t>(zsys::Clock::Instance().NowMs()) < b.deadline) return true;
  b.timedOut = true;
  b.expired = true;
  // The refused allocation raises a memory error; the next instruction of the main thread (or
  // the next hook of a coroutine) raises the timeout, so a pcall cannot swallow it.
  lua_sethook(box->state_.get(), LuaBudgetHook, LUA_MASKCOUNT, 1);
  return false;
}

void LuaSandbox::OpenLibraries() {
  lua_State* L = state_.get();
  luaL_openlibs(L);
  InstallBoundedPatterns(L);
  for (const char* name : kRemovedGlobals) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_pushcfunction(L, SandboxSetMetatable);
  lua_setglobal(L, "setmetatable");
  lua_getglobal(L, "coroutine");
  lua_getfield(L, -1, "close");
  lua_pushcclosure(L, SandboxCoroutineClose, 1);
  lua_setfield(L, -2, "close");
  lua_pop(L, 1);
  if (luaL_loadbufferx(L, kSandboxChunk, sizeof kSandboxChunk - 1, "=sandbox", "t") == LUA_OK)
    lua_call(L, 0, 0);
  else
    lua_error(L);
}

int LuaSandbox::LoadText(std::string_view text, const char* chunkName) {
  return luaL_loadbufferx(state_.get(), text.data(), text.size(), chunkName, "t");
}

void LuaSandbox::Arm(uint64_t ms) {
  budget_.timedOut = false;
  budget_.armed = true;
  budget_.deadline = static_cast<uint64_t>(zsys::Clock::Instance().NowMs()) + ms;
  lua_sethook(state_.get(), LuaBudgetHook, LUA_MASKCOUNT, kLuaHookInstructions);
}

void LuaSandbox::ExtendDeadline(uint64_t ms) {
  if (budget_.armed && !budget_.timedOut) budget_.deadline += ms;
}

void LuaSandbox::Disarm() {
  budget_.armed = false;
  lua_sethook(state_.get(), nullptr, 0, 0);
}
