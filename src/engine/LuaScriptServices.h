#pragma once
// What every Lua host of the program shares: the script reader, the time budget of a call into a
// script with its instruction-count hook, and the sandboxed interpreter.
//
// The sandbox is stricter than the standard libraries: no file, process, module or debug access
// (dofile, loadfile, load, require, io, os, package, debug are removed), text chunks only, a
// memory limit per interpreter, pattern matching (string.find, match, gmatch, gsub) bounded by the
// time budget, allocations refused once the budget ran out (which ends C functions that build
// large values), setmetatable refuses __gc and __close metamethods, xpcall runs its
// message handler after the error unwound, and a coroutine killed by a timeout is never closed.
// Lua runs finalizers, and may run message handlers and closing methods, with hooks off, where the
// time budget could not stop a loop.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/lua/LuaState.h"

// Budget record of one interpreter; the interpreter's extra space points at it.
struct LuaBudget {
  uint64_t deadline = 0;  // clock milliseconds
  bool timedOut = false;
  bool armed = false;
  bool expired = false;  // a timeout has happened in this interpreter
};

inline constexpr char kLuaTimeoutMessage[] = "script timeout (auto bypass)";
// Instructions between two looks at the clock.
inline constexpr int kLuaHookInstructions = 10000;
// Most memory one interpreter may hold.
inline constexpr size_t kLuaMemoryLimit = 64u * 1024u * 1024u;
// Bytes of growth between two looks at the clock from the allocator, so that C functions that
// allocate (string.rep, string.upper, table.concat, ...) meet the time budget too.
inline constexpr size_t kLuaAllocationCheckBytes = 64u * 1024u;

// The whole file with a leading UTF-8 byte order mark removed. When the file cannot be read, error
// becomes the failure "error.script.open" with the path (foundation/Failure.h), and the result is
// empty; error is untouched on success.
std::string ReadScriptFile(const std::u16string& path, std::string& error);

// Count hook of every host. Once the armed budget's deadline has passed it marks the budget timed
// out and raises the timeout error, and from then on raises at every instruction of whichever
// coroutine runs, so that pcall, xpcall or coroutine.resume inside the script cannot swallow it:
// control returns to the host's call.
void LuaBudgetHook(lua_State* L, lua_Debug* ar);

// For work the hook cannot see (C code such as the pattern matcher): raises the timeout error,
// as the hook would, once the armed budget's deadline has passed. False when no budget is armed.
bool LuaBudgetCheck(lua_State* L);

// One sandboxed interpreter with its budget record. Never moves while it exists (the interpreter
// holds the record's address).
class LuaSandbox {
 public:
  LuaSandbox();
  LuaSandbox(const LuaSandbox&) = delete;
  LuaSandbox& operator=(const LuaSandbox&) = delete;

  // False when the interpreter could not be created.
  bool Ok() const { return static_cast<bool>(state_); }
  lua_State* L() const { return state_.get(); }
  const LuaBudget& Budget() const { return budget_; }

  // Opens the standard libraries and applies the restrictions above. May raise a Lua error (out of
  // memory): call it in protected mode.
  void OpenLibraries();
  // Compiles a text chunk (binary chunks are refused) onto the stack; Lua's status code.
  int LoadText(std::string_view text, const char* chunkName);
  // Starts a budget of ms milliseconds from now and installs the hook.
  void Arm(uint64_t ms);
  // Moves the armed budget's deadline ms later (nothing once it ran out or while disarmed).
  void ExtendDeadline(uint64_t ms);
  // Ends the budget and removes the hook.
  void Disarm();

 private:
  // The allocator's look at the budget: refuses the growth that finds the armed budget run out,
  // and from then on every large block (small ones stay, so the timeout's own error can be made).
  static bool AllocationGate(void* user, bool large) noexcept;

  zlua::State state_;
  LuaBudget budget_;
};
