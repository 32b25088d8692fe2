/*
 * Tests the effect that runs a Lua script's process function over blocks of PCM. Load compiles the
 * script and makes the effect active or leaves an error; Process hands over a block and writes the
 * result back only if the script finishes. When a script fails or exceeds its time, the block
 * stays as it was, LastError holds the reason and the effect is bypassed until a script is loaded
 * again. Most tests follow that path with different scripts, and those that depend on time install
 * a clock of their own so that machine load cannot change the outcome.
 */
#include "engine/LuaPcmEffect.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "support/FailureWords.h"
#include "support/OutsideTexts.h"
#include "support/TempDir.h"

namespace lua_pcm_effect_test {

namespace {

using namespace std::chrono_literals;

constexpr int32_t kRate = 48000;

AudioOutputFormat Format(int32_t sampleFormat, int32_t channels = 2, int32_t rate = kRate) {
  const int32_t bps = PcmBytesPerSample(sampleFormat);
  return {rate, channels, channels * bps, sampleFormat, 0};
}

// Gives each test a directory and an effect of its own. LoadScript overwrites the same file, so
// one test can run many scripts through one effect, and a successful load clears the bypass left
// by the script before.
class LuaPcmEffectTest : public ::testing::Test {
 protected:
  // Writes the script and loads it.
  bool LoadScript(const std::string& text) {
    ztest::WriteFile(dir / "fx.lua", text);
    return fx.Load(Utf8ToWide((dir / "fx.lua").string()));
  }
  // A float block of frames stereo frames; sample i is (i + 1) / 1000.
  static std::vector<float> Block(int32_t frames) {
    std::vector<float> v(static_cast<size_t>(frames) * 2);
    // The samples are distinct and non-zero, so a changed or moved one shows when blocks are
    // compared. The longest block here, 480 frames, ends at 0.96.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i + 1) / 1000.0f;
    return v;
  }
  // Runs process over a float block; true when the block came out changed.
  bool ProcessChanges(int32_t frames = 64) {
    std::vector<float> v = Block(frames);
    // Process has no result to test, so a change is found by comparing with a freshly made block.
    fx.Process(v.data(), frames, Format(kPcmFloat));
    return v != Block(frames);
  }

  ztest::TempDir dir;
  LuaPcmEffect fx;
};

TEST_F(LuaPcmEffectTest, LoadFailuresLeaveTheEffectOff) {
  // A precompiled chunk, made by the interpreter itself.
  std::string binary;
  {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The chunk defines a valid process function, so the refusal is due to its binary form and not
    // to its content.
    luaL_dostring(L, "return string.dump(function() function process() end end)");
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    // The copy needs the explicit length, because a binary chunk may contain zero bytes, and has
    // to be made before lua_close frees the string.
    binary.assign(s, n);
    lua_close(L);
  }
  struct Case {
    std::string script;
    std::string error;  // a part of LastError
  };
  // A byte order mark alone counts as an empty script, and process must be a function, not merely
  // defined. The __gc case is stopped when the metatable is set, since such a finalizer could loop
  // outside process. Doubling a string 40 times would need 2^40 bytes, so the memory limit has to
  // end it.
  const Case cases[] = {
      {"function on_reset() end", "脚本缺少 process(pcm, frames, channels, sample_rate)"},
      {"process = 5", "脚本缺少 process(pcm, frames, channels, sample_rate)"},
      {"", "脚本为空"},
      {"\xEF\xBB\xBF", "脚本为空"},
      {"function process(", "expected"},
      {"error('boom at load')", "boom at load"},
      {"error(42)", "42"},
      {binary, "binary"},
      {"local t = {} setmetatable(t, {__gc = function() while true do end end})", "__gc"},
      {"local s = 'x' for i = 1, 40 do s = s .. s end function process() end", "memory"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(LoadScript(c.script)) << c.script;
    // The error is put into Chinese words before the comparison, so the check does not hang on the
    // current interface language.
    EXPECT_NE(ztest::ZhCnText(fx.LastError()).find(c.error), std::string::npos)
        << c.script << " -> " << fx.LastError();
    EXPECT_FALSE(fx.IsActive());
    EXPECT_FALSE(ProcessChanges());
  }
  EXPECT_FALSE(fx.Load(Utf8ToWide((dir / "none.lua").string())));
  EXPECT_EQ(ztest::ZhCnText(fx.LastError()), "无法打开脚本: " + (dir / "none.lua").string());
}

// A script's error is its own words: one that looks like one of the program's failures (a leading
// 0x1e, placeholders by the thousand, a megabyte) is shown as written, at load and in process.
TEST_F(LuaPcmEffectTest, ScriptErrorsAreShownAsTheirOwnWords) {
  // With time standing still, even a text of a megabyte cannot end in a timeout in place of the
  // script's own error.
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  for (const ztest::OutsideTextCase& c : ztest::OutsideTexts()) {
    const std::string label = c.lua.substr(0, 40);
    // Level 0 keeps Lua from putting the script's name and line in front of the message. The first
    // script fails while loading, the second loads and fails in its first process call; both must
    // report the same words.
    for (const std::string& script :
         {"error(" + c.lua + ", 0)", "function process() error(" + c.lua + ", 0) end"}) {
      if (LoadScript(script)) {
        EXPECT_FALSE(ProcessChanges()) << label;
      }
      EXPECT_FALSE(IsFailureCode(fx.LastError())) << label;
      const std::string words = FailureText(fx.LastError());
      EXPECT_EQ(words, ztest::Shown(c.text)) << label;
      // The shown form may take up to three times the bytes of the original. Placeholders that
      // were expanded over and over would exceed that.
      EXPECT_LE(words.size(), 3 * c.text.size()) << label;
    }
  }
}

TEST_F(LuaPcmEffectTest, ProcessRewritesSupportedFormatsAndConfigures) {
  // The script asserts that the rate and channels of each block match the last on_configure call.
  // Both locals start at 0, so a configure call that is missing or late fails the assertion and
  // bypasses the effect, which the later checks would notice.
  ASSERT_TRUE(LoadScript(R"(
    local rate, chans = 0, 0
    function on_configure(r, c) rate, chans = r, c end
    function process(pcm, frames, channels, sample_rate)
      assert(#pcm == frames * channels and channels == chans and sample_rate == rate)
      for i = 1, #pcm do pcm[i] = pcm[i] * 2 end
      pcm[1] = 0 / 0  -- NaN is stored as 0
    end
  )"));
  EXPECT_TRUE(fx.IsActive());
  {
    // Doubling 20000 exceeds the range and gives 32767. The negative side stops at -32767, not
    // -32768, as the limits are symmetric. The first sample is 0 because of the NaN.
    std::vector<int16_t> s = {100, 20000, -20000, -100};
    fx.Process(s.data(), 2, Format(kPcmS16));
    EXPECT_EQ(s, (std::vector<int16_t>{0, 32767, -32767, -200}));
  }
  {
    std::vector<int32_t> s = {0, 1 << 29, -(1 << 30), INT32_MIN};
    // The new rate makes a further on_configure call necessary. INT32_MIN comes back as INT32_MIN
    // + 1 for the same symmetry.
    fx.Process(s.data(), 2, Format(kPcmS32, 2, 44100));
    EXPECT_EQ(s, (std::vector<int32_t>{0, 1 << 30, INT32_MIN + 1, INT32_MIN + 1}));
  }
  {
    std::vector<float> s = {0.1f, 0.75f, -0.75f, 3.0f};
    // Four channels in one frame: this time the channel count changes.
    fx.Process(s.data(), 1, Format(kPcmFloat, 4));
    EXPECT_EQ(s, (std::vector<float>{0.0f, 1.5f, -1.5f, 6.0f}));  // float is not clamped
  }
  for (int32_t f : {kPcmS24, kPcmDouble}) {
    std::vector<uint8_t> s(48, 0x11);
    const std::vector<uint8_t> before = s;
    // 24-bit and double blocks are passed by without running the script. That is no error, so the
    // effect is still active afterwards.
    fx.Process(s.data(), 2, Format(f));
    EXPECT_EQ(s, before) << f;
  }
  EXPECT_TRUE(fx.IsActive()) << fx.LastError();
  // Switching off is not a bypass: switching on again resumes the script without loading it anew.
  fx.SetEnabled(false);
  EXPECT_FALSE(ProcessChanges());
  fx.SetEnabled(true);
  EXPECT_TRUE(ProcessChanges());
}

TEST_F(LuaPcmEffectTest, EngineFunctionsComputeWhatScriptsExpect) {
  // The checks run inside the script, where a failed assert would bypass the effect. For 1 to 8,
  // rfft gives 8 / 2 + 1 = 5 bins: the first is the sum 36, the last the alternating sum 1 - 2 +
  // ... - 8 = -4. With 16 bins, spec_gain takes 9 gains and applies gain 2 to bin 16 as well as
  // bin 2. The vector steps turn {1, -2} into {3, -6}, {6, -12} and {7, -11}; the string "1"
  // counts as a number.
  ASSERT_TRUE(LoadScript(R"(
    local function near(a, b) return math.abs(a - b) < 1e-4 end
    function process(pcm, frames, channels)
      local re, im = {}, {}
      for i = 1, 4096 do re[i] = (i == 1) and 1 or 0; im[i] = 0 end
      engine.fft(re, im)  -- an impulse has a flat spectrum
      assert(near(re[1], 1) and near(re[4096], 1) and near(im[77], 0))
      engine.ifft(re, im)
      assert(near(re[1], 1) and near(re[2], 0))

      local x = {1, 2, 3, 4, 5, 6, 7, 8}
      local r, i = {}, {}
      engine.rfft(x, r, i)
      assert(#r == 5 and near(r[1], 36) and near(r[5], -4) and near(i[5], 0))
      local out = {}
      engine.irfft(r, i, out)
      assert(#out == 8 and near(out[3], 3) and near(out[8], 8))
      local o4 = {}
      engine.irfft({4, 0, 0}, {0, 0, 0}, o4)  -- 3 bins give 4 samples
      assert(#o4 == 4 and near(o4[1], 1) and near(o4[4], 1))

      local sr, si, g = {}, {}, {}
      for k = 1, 16 do sr[k] = 1; si[k] = 1 end
      for k = 1, 9 do g[k] = k end
      engine.spec_gain(sr, si, g)  -- bins 1..9 scaled, bins 2..8 mirrored onto 16..10
      assert(sr[1] == 1 and sr[9] == 9 and si[9] == 9 and sr[16] == 2 and sr[10] == 8)

      local v = {1, -2}
      engine.vscale(v, 3); assert(v[1] == 3 and v[2] == -6)
      engine.vmul(v, {2, 2}); assert(v[1] == 6)
      engine.vadd(v, {1, "1"}); assert(v[1] == 7 and v[2] == -11)
      local t = {0, 100}
      engine.tanh(t); assert(t[1] == 0 and near(t[2], 1))

      -- A gain of 40 through an identity band trips the limiter toward 0.98.
      local filters = {{{b0 = 1}, {bypass = true}}}
      local env = engine.biquad_process(pcm, frames, channels, filters, 40, 1, 1, 1)
      assert(env < 1 and filters[1][1].z1 == 0 and filters[1][2].z1 == nil)
      for k = 1, #pcm do assert(math.abs(pcm[k]) <= 1) end
      engine.softclip(pcm, frames, channels, 2)
    end
  )"));
  // The samples reach 0.128, so a gain of 40 takes them to about 5.1 and the limiter must act. A
  // changed block shows that the script ran to its end.
  EXPECT_TRUE(ProcessChanges());
  EXPECT_TRUE(fx.IsActive()) << fx.LastError();
}

TEST_F(LuaPcmEffectTest, ScriptErrorsBypassAndLeaveTheBlock) {
  struct Case {
    std::string body;
    std::string error;
  };
  // Sizes are chosen to break careless arithmetic: 2^62 frames × 4 channels is 2^64, which wraps
  // to 0 in 64 bits and would look short enough. Four irfft bins imply 6 samples, which is no
  // power of two. Lengths may come from __len, so they are limited before anything is read, and an
  // __index handler may not call back into an engine function that is still running.
  const Case cases[] = {
      {"local x = pcm[0]", "pcm index out of range"},
      {"local x = pcm[#pcm + 1]", "pcm index out of range"},
      {"pcm[0] = 1", "pcm index out of range"},
      {"engine.fft({}, {})", "empty table"},
      {"local t = {} for i = 1, 8192 do t[i] = 0 end engine.fft(t, t)",
       "engine.fft: length must be power of 2 in [4,4096]"},
      {"engine.ifft({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6})",
       "engine.ifft: length must be power of 2 in [4,4096]"},
      {"engine.fft({1, 2, 3, 4}, {1, 2})", "engine.fft: re/im length mismatch"},
      {"engine.rfft({1, 2, 3}, {}, {})", "engine.rfft: #x must be power of 2 in [4,4096]"},
      {"engine.irfft({1, 2}, {1, 2}, {})", "engine.irfft: re/im must be equal length >= 3"},
      {"engine.irfft({1, 2, 3, 4}, {1, 2, 3, 4}, {})", "engine.irfft: implied N invalid"},
      {"engine.vadd({1, 'x'}, {1, 2})", "table[2] not a number"},
      {"engine.spec_gain({1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2})",
       "engine.spec_gain: gain length must be #re or #re/2+1"},
      {"engine.biquad_process(pcm, 1, 9, {}, 1, 1, 1, 1)",
       "engine.biquad_process: bad frames/channels"},
      {"local f = {} for b = 1, 33 do f[b] = {{}, {}} end "
       "engine.biquad_process(pcm, frames, 2, f, 1, 1, 1, 1)",
       "engine.biquad_process: too many bands"},
      {"engine.biquad_process(pcm, 1, 2, {5}, 1, 1, 1, 1)",
       "engine.biquad_process: filters[1] not a table"},
      {"engine.biquad_process(pcm, 1 << 62, 4, {}, 1, 1, 1, 1)",
       "engine.biquad_process: pcm shorter than frames*channels"},
      {"engine.softclip(pcm, 1 << 62, 2)", "engine.softclip: pcm too short"},
      {"engine.softclip(pcm, 2, 1 << 62)", "engine.softclip: pcm too short"},
      {"engine.vscale(setmetatable({}, {__len = function() return 1 << 40 end}), 2)",
       "table longer than 1048576"},
      {"local t = setmetatable({}, {__len = function() return 4 end, __index = function() "
       "engine.vscale({1}, 2) return 1 end}) engine.vscale(t, 2)",
       "called while another engine function runs"},
      {"local s = 'x' for i = 1, 40 do s = s .. s end", "not enough memory"},
      {"error('late')", "late"},
  };
  // Time stands still: each case ends with its own error, never with the budget's, however busy
  // the machine (the allocator looks at the clock too).
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  for (const Case& c : cases) {
    // Loading only defines process, so it has to succeed; the body's error comes with the first
    // block.
    ASSERT_TRUE(LoadScript("function process(pcm, frames, channels, rate)\n" + c.body + "\nend"))
        << fx.LastError();
    EXPECT_FALSE(ProcessChanges()) << c.body;
    EXPECT_NE(fx.LastError().find(c.error), std::string::npos)
        << c.body << " -> " << fx.LastError();
    EXPECT_FALSE(fx.IsActive()) << c.body;
  }
}

// A process that never returns is stopped at its budget (eight times the block's length, at least
// 30 ms): the block plays unchanged and the script is bypassed from then on.
TEST_F(LuaPcmEffectTest, EndlessProcessTimesOutAndIsBypassed) {
  // The inner loop sits in a pcall inside another endless loop, so a timeout raised as an ordinary
  // error would be caught and the script would go on. Only the first call loops. The sample is
  // written before the loop to show that work done before the timeout is thrown away.
  ASSERT_TRUE(LoadScript(R"(
    calls = 0
    function process(pcm)
      calls = calls + 1
      pcm[1] = 0.5
      if calls == 1 then while true do pcall(function() while true do end end) end end
    end
  )"));
  // Installed after the load, so that only the clock reads made by Process are counted. The clock
  // moves on by itself with each read, which makes the deadline fall after a fixed number of them.
  ztest::TickingClock clock;
  zsys::ScopedClock scoped(clock);
  constexpr int32_t kFrames = 480;  // 10 ms: an 80 ms budget
  std::vector<float> block = Block(kFrames);
  fx.Process(block.data(), kFrames, Format(kPcmFloat));
  EXPECT_EQ(clock.Reads(), 80 + 1);  // arming, then each hook up to the deadline
  EXPECT_EQ(block, Block(kFrames));
  EXPECT_EQ(fx.LastError(), "script timeout (auto bypass)");
  EXPECT_FALSE(fx.IsActive());
  EXPECT_FALSE(ProcessChanges());  // the second call would have changed the block
}

// Pattern matching runs in C, out of the hook's sight: crafted patterns against a long subject
// still end at the block's budget, the block plays unchanged and the effect is bypassed.
TEST_F(LuaPcmEffectTest, CraftedPatternsEndWithinTheBudget) {
  // The subject holds only the letter a, so patterns that need a b or x fail after trying a huge
  // number of splits. The pcall case swallows the first timeout and then loops, and must end all
  // the same. The last one is a plain search: up to 50,000 bytes compared at each of some 50,000
  // starting points.
  const char* const kCalls[] = {
      "string.find(s, 'a-a-a-a-a-a-b')",
      "string.match(s, '.-.-.-.-x')",
      "for m in string.gmatch(s, 'a*a*a*a*a*b') do end",
      "string.gsub(s, '.-.-.-.-x', function(m) return m end)",
      "string.gsub(s, '(a*)*b', '%1')",
      "pcall(string.find, s, 'a-a-a-a-a-a-b') while true do end",
      "s:find(string.rep('a', 50000) .. 'b', 1, true)",
  };
  constexpr int32_t kFrames = 480;  // 10 ms: an 80 ms budget
  for (const char* call : kCalls) {
    SCOPED_TRACE(call);
    // The subject is built while loading, so that work does not count against the block's budget.
    ASSERT_TRUE(LoadScript(std::string("local s = string.rep('a', 1e5)\n"
                                       "function process(pcm)\npcm[1] = 0.5\n") +
                           call + "\nend"))
        << fx.LastError();
    ztest::TickingClock clock;
    zsys::ScopedClock scoped(clock);
    std::vector<float> block = Block(kFrames);
    fx.Process(block.data(), kFrames, Format(kPcmFloat));
    // One read more is allowed than for the plain endless loop above; further reads would mean
    // that the search went on past its deadline.
    EXPECT_LE(clock.Reads(), 80 + 2);
    EXPECT_EQ(block, Block(kFrames));
    EXPECT_EQ(fx.LastError(), "script timeout (auto bypass)");
    EXPECT_FALSE(fx.IsActive());
    EXPECT_FALSE(ProcessChanges());
  }
}

}  // namespace

}  // namespace lua_pcm_effect_test
