/*
 * Runs small Lua chunks in the script sandbox and judges it by status codes, error texts and
 * printed results. Pattern functions are compared with a stock interpreter, and other tests check
 * which globals are gone, which metamethods and chunks are refused, and how memory and time limits
 * end a script. Each test builds its own sandbox and opens the libraries before loading anything;
 * for the time limit a chunk is loaded first, then the budget is armed, the chunk called and the
 * budget disarmed. Script file reading is tested apart, on files in a temporary directory.
 */
#include "engine/LuaScriptServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/EngineTestSupport.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "support/FailureWords.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

std::u16string Wide(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

// Loads and runs chunk in a fresh sandbox without a budget; the status and the error text.
int RunChunk(LuaSandbox& box, const std::string& chunk, std::string* error = nullptr) {
  // A failed load and a failed call both leave one error value on the stack, and a successful call
  // asks for no results. The single pop below therefore keeps the stack balanced, so one sandbox
  // can run many chunks in a row.
  int rc = box.LoadText(chunk, "=test");
  if (rc == LUA_OK) rc = lua_pcall(box.L(), 0, 0, 0);
  if (rc != LUA_OK) {
    // A script may raise a table or nil, for which lua_tostring gives a null pointer that must not
    // reach std::string. In that case the caller's text stays as it was.
    if (error && lua_type(box.L(), -1) == LUA_TSTRING) *error = lua_tostring(box.L(), -1);
    lua_pop(box.L(), 1);
  }
  return rc;
}

// The sandbox's own string.find/match/gmatch/gsub give what Lua's give: each expression is
// evaluated by a stock interpreter and by the sandbox, and the printed results compared.
TEST(LuaScriptServicesTest, BoundedPatternsAnswerAsLuaDoes) {
  const char* const kExpressions[] = {
      "string.find('hello world', 'o w')",
      "string.find('hello world', 'o', 6)",
      "string.find('hello', 'l+')",
      "string.find('a.b', '.', 1, true)",
      "string.find('abc', '', 10)",
      "string.find('abc', 'b', -1)",
      "string.find('key = value', '(%w+)%s*=%s*(%w+)')",
      "string.find('abc', '()b()')",
      "string.match('  trim  ', '^%s*(.-)%s*$')",
      "string.match('2024-05-06', '(%d+)-(%d+)-(%d+)')",
      "string.match('THE (quick) fox', '%((%a+)%)')",
      "string.match('[[x]]', '%b[]')",
      "string.match('THE quick', '%f[%a]%a+', 4)",
      "string.match('aXb', '[^%l]')",
      "string.match('a-z', '[a%-z]+')",
      "string.match('abcabc', '(abc)%1')",
      "string.match('x', 'y?x$')",
      "string.match('hello', '.-l')",
      "string.match('hello', '.*l')",
      "string.match('', '^$')",
      "('mixed'):match('%u')",
      "string.gsub('hello world', 'o', '0')",
      "string.gsub('hello world', '(%w+)', '<%1>')",
      "string.gsub('abc', '', '-')",
      "string.gsub('hello', 'l', '%%', 1)",
      "string.gsub('hello world', '%w+', function(w) return w:upper() end)",
      "string.gsub('a b', '%w', {a = 'A'})",
      "string.gsub('abc', '()', '%1')",
      "string.gsub('^^a', '^%^', 'x')",
      "select('#', string.gsub('aaa', 'a', false and 1 or 'b'))",
      "table.concat((function() local t = {} for k, v in string.gmatch('a=1, b=2', "
      "'(%w+)=(%w+)') do t[#t + 1] = k .. v end return t end)(), ',')",
      "table.concat((function() local t = {} for w in ('one two  three'):gmatch('%a+') do "
      "t[#t + 1] = w end return t end)(), ',')",
      "table.concat((function() local t = {} for w in ('abc'):gmatch('') do t[#t + 1] = 'e' end "
      "return t end)(), ',')",
      "pcall(string.find, 'a', '%')",
      "pcall(string.find, 'a', '[a')",
      "pcall(string.match, 'a', '(()')",
      "pcall(string.gsub, 'a', 'a', '%2')",
      "pcall(string.match, 'a', '%g(')",
  };
  // table.pack records the count in r.n, so nil results are kept and printed as "nil".
  // string.find('hello world', 'o', 6) comes back as "8|8". The pcall expressions compare error
  // messages the same way, since the message is one of the results.
  auto run = [](lua_State* L, const std::string& expr) {
    const std::string chunk =
        "local r = table.pack(" + expr +
        ") local o = {} for i = 1, r.n do o[i] = tostring(r[i]) end return table.concat(o, '|')";
    if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=expr", "t") != LUA_OK ||
        lua_pcall(L, 0, 1, 0) != LUA_OK)
      return std::string("error: ") + lua_tostring(L, -1);
    // Copied before the pop, because the characters belong to a Lua string that may be collected
    // once it leaves the stack.
    std::string out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return out;
  };
  lua_State* stock = luaL_newstate();
  luaL_openlibs(stock);
  LuaSandbox box;
  ASSERT_TRUE(box.Ok());
  box.OpenLibraries();
  for (const char* e : kExpressions) EXPECT_EQ(run(box.L(), e), run(stock, e)) << e;
  lua_close(stock);
}

TEST(LuaScriptServicesTest, ReadScriptFileDropsByteOrderMarkAndReportsMissingFiles) {
  ztest::TempDir dir;
  struct Case {
    std::string bytes, text;
  };
  // The last case has two of the three mark bytes, so nothing may be cut off. A hex escape in C++
  // runs on as long as hex digits follow, so script text placed right after one must not start
  // with 0-9 or a-f.
  const Case cases[] = {
      {"\xEF\xBB\xBFprint(1)", "print(1)"},
      {"print(2)", "print(2)"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBBprint(3)", "\xEF\xBBprint(3)"},
  };
  for (const Case& c : cases) {
    ztest::WriteFile(dir / "s.lua", c.bytes);
    // The preset value shows that a successful read leaves the error alone. That matters for the
    // mark-only file, whose empty text looks just like the result for a missing file.
    std::string error = "kept";
    EXPECT_EQ(ReadScriptFile(Wide(dir / "s.lua"), error), c.text);
    EXPECT_EQ(error, "kept");
  }
  std::string error;
  EXPECT_EQ(ReadScriptFile(Wide(dir / "missing.lua"), error), "");
  EXPECT_EQ(ztest::ZhCnText(error), "无法打开脚本: " + (dir / "missing.lua").string());
}

TEST(LuaScriptServicesTest, SandboxRemovesFileAndProcessAccess) {
  LuaSandbox box;
  ASSERT_TRUE(box.Ok());
  box.OpenLibraries();
  // xpcall has to hand 41 on to the function: the error value is then the table {41}, and the
  // handler turns it into 42. On success it returns true and the two results, which makes 3.
  EXPECT_EQ(RunChunk(box, R"(
    for _, name in ipairs({"dofile", "loadfile", "load", "require", "io", "os", "package",
                           "debug"}) do
      assert(_G[name] == nil, name)
    end
    assert(string.format("%d", 7) == "7" and math.floor(2.5) == 2 and table.concat({1, 2}) == "12")
    local t = setmetatable({}, {__index = function() return 5 end})
    assert(t.x == 5)
    local ok, r = xpcall(function(a) error({a}) end, function(e) return e[1] + 1 end, 41)
    assert(not ok and r == 42)
    assert(select("#", xpcall(function() return 1, 2 end, print)) == 3)
  )"),
            LUA_OK);
}

TEST(LuaScriptServicesTest, SandboxRefusesFinalizersBinaryChunksAndMemoryBombs) {
  LuaSandbox box;
  box.OpenLibraries();
  std::string error;
  // Lua switches debug hooks off while a finalizer runs, so a count hook could not end this loop.
  // The metatable has to be turned away when it is set.
  EXPECT_NE(RunChunk(box, "setmetatable({}, {__gc = function() while true do end end})", &error),
            LUA_OK);
  EXPECT_NE(error.find("__gc"), std::string::npos) << error;
  EXPECT_NE(RunChunk(box, "setmetatable({}, {__close = function() end})", &error), LUA_OK);
  EXPECT_NE(error.find("__close"), std::string::npos) << error;

  // A precompiled chunk (string.dump) is refused by the loader.
  lua_State* L = box.L();
  ASSERT_EQ(RunChunk(box, "dumped = string.dump(function() return 1 end)"), LUA_OK);
  lua_getglobal(L, "dumped");
  size_t size = 0;
  const char* bytes = lua_tolstring(L, -1, &size);
  // Bytecode contains zero bytes, so the copy goes by length, and it is made before the pop gives
  // the string up.
  const std::string binary(bytes, size);
  lua_pop(L, 1);
  EXPECT_NE(box.LoadText(binary, "=bin"), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("binary"), std::string::npos);
  lua_pop(L, 1);

  // Doubling a string runs into the interpreter's memory limit; the interpreter stays usable.
  EXPECT_EQ(RunChunk(box, "local s = 'x' for i = 1, 40 do s = s .. s end", &error), LUA_ERRMEM);
  // The doubled strings are garbage after the failed call. A full collection frees them, so the
  // next chunk does not start against the limit.
  lua_gc(L, LUA_GCCOLLECT);
  EXPECT_FALSE(box.Budget().timedOut);
  EXPECT_EQ(RunChunk(box, "x = 1 + 1"), LUA_OK);
}

// An endless loop in each form a script could use to swallow the timeout error ends at the first
// look at the clock past the deadline: the hook reads the clock once per 10000 instructions and
// the clock moves 1 ms per reading.
TEST(LuaScriptServicesTest, BudgetStopsLoopsThatCatchTheTimeout) {
  const char* loops[] = {
      "while true do end",
      "while true do pcall(function() while true do end end) end",
      "while true do xpcall(function() while true do end end, function() while true do end end) "
      "end",
      "local co = coroutine.wrap(function() while true do pcall(function() while true do end end) "
      "end end) co()",
      "while true do local co = coroutine.create(function() while true do end end) "
      "coroutine.resume(co) end",
      "pcall(function() while true do pcall(string.rep, 'x', 10) end end) while true do end",
      "local t = {3, 1, 2} table.sort(t, function(a, b) while true do end end)",
      "local f = coroutine.wrap(function() local mt = {} local o = setmetatable({}, mt) "
      "mt.__close = function() while true do end end local x <close> = o while true do end end) "
      "f()",
  };
  // At 1 ms per reading, 100 hook calls use up the budget, about a million instructions. A loop
  // that swallowed the error and ran on would cause further readings and miss the exact count
  // below.
  constexpr uint64_t kBudgetMs = 100;
  for (const char* loop : loops) {
    ztest::TickingClock clock;
    zsys::ScopedClock scoped(clock);
    LuaSandbox box;
    box.OpenLibraries();
    // Loading comes before Arm, so that compiling the chunk takes nothing from the budget.
    ASSERT_EQ(box.LoadText(loop, "=loop"), LUA_OK);
    box.Arm(kBudgetMs);
    const int rc = lua_pcall(box.L(), 0, 0, 0);
    box.Disarm();
    EXPECT_NE(rc, LUA_OK) << loop;
    EXPECT_TRUE(box.Budget().timedOut) << loop;
    // One reading to arm, then one per hook until the deadline.
    EXPECT_EQ(clock.Reads(), static_cast<int64_t>(kBudgetMs) + 1) << loop;
    // The error value need not be a string, hence the null check before it becomes a std::string.
    const char* msg = lua_tostring(box.L(), -1);
    EXPECT_NE(std::string(msg ? msg : "").find(kLuaTimeoutMessage), std::string::npos) << loop;
    lua_pop(box.L(), 1);
  }
}

}  // namespace
