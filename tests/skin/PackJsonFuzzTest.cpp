// Mutated layout.json and atlas.json texts through the position scanners: truncated files,
// numbers at the very end and keys without values must stay inside the text (run under the
// sanitizers; every text is an exact-size heap copy). ZELVO_FUZZ_ITERATIONS raises the count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "skin/JsonPositionScan.h"
#include "skin/PhotoSkin.h"
#include "skin/SkinAtlas.h"

namespace {

constexpr int kDefaultIterations = 3000;

// Iterations alternate between the two seeds, i % 2: even ones start from the layout text, odd
// ones from the atlas text. Each mutated text then goes to both parsers, so each parser also meets
// the other's format.
const char* const kSeeds[] = {
    "{ \"main\": { \"play\": { \"x\": 12, \"y\": 40, \"w\": 24, \"h\": 24 }, \"seek\": { \"x\": "
    "-1, \"y\": +2, \"w\": 300, \"h\": 8 } },\n \"playlist\": { \"list\": { \"x\": 0, \"y\": 30, "
    "\"w\": 200, \"h\": 300 }, \"rowH\": 26 },\n \"eq\": { \"body\": { \"x\": 1, \"y\": 1, \"w\": "
    "9, \"h\": 9 }, \"bandCount\": 10, \"slotW\": 20, \"thumbW\": 16, \"thumbH\": 12 } }",
    "{ \"scale\": 2, \"frames\": { \"play_normal\": { \"frame\": { \"x\": 0, \"y\": 0, \"w\": 20, "
    "\"h\": 20 }, \"rotated\": false, \"trimmed\": false }, \"play_hover\": { \"frame\": { \"x\": "
    "20, \"y\": 0, \"w\": 20, \"h\": 20 }, \"trimmed\": true } }, \"meta\": { \"size\": 3 } }",
};

// Whole tokens keep many texts close to valid JSON, so the scanners get past their first checks.
// Among them are a number too large for int32, lone signs and quotes, and the byte 0xff, which no
// valid UTF-8 text contains.
const char* const kTokens[] = {
    "{",      "}",        "\"",           ":",          ",",          "-",
    "+",      "9",        "\"h\"",        "\"x\":",     "\"frame\"",  "\"trimmed\"",
    "\"eq\"", "\"main\"", "\"playlist\"", "\"frames\"", "\"scale\":", "99999999999",
    " ",      "\n",       "\xff"};

std::string Mutate(std::mt19937& rng, std::string s) {
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    // The position runs from 0 to size() inclusive. Insert, erase and resize accept the end
    // position, but writing a character there would not be allowed, hence the check in case 0.
    const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:
        if (at < s.size()) s[at] = static_cast<char>(rng());
        break;
      case 1:
        s.insert(at, kTokens[rng() % std::size(kTokens)]);
        break;
      case 2:
        s.erase(at, rng() % 16);
        break;
      case 3:
        s.resize(at);  // truncated file: values and keys at the very end
        break;
      default:
        // Repeats up to 63 bytes of the text itself, which can duplicate keys or nest sections.
        // The empty check keeps the modulo from dividing by zero.
        if (!s.empty()) s.insert(at, s.substr(rng() % s.size(), rng() % 64));
        break;
    }
  }
  return s;
}

TEST(PackJsonFuzzTest, MutatedTextsScanInsideTheirBytes) {
  int iterations = kDefaultIterations;
  if (const char* env = std::getenv("ZELVO_FUZZ_ITERATIONS")) iterations = std::atoi(env);
  // A fixed seed gives the same texts on each run, so a failing iteration can be repeated. A
  // higher count continues the same sequence.
  std::mt19937 rng(20250325);
  for (int i = 0; i < iterations; ++i) {
    const std::string mutated = Mutate(rng, kSeeds[i % std::size(kSeeds)]);
    // Unlike a std::string, the vector has no terminator after the last byte, so reading even one
    // byte too far leaves the allocation.
    const std::vector<char> heap(mutated.begin(), mutated.end());
    const std::string_view text(heap.data(), heap.size());

    PhotoSkin pack;
    pack.ParseLayoutText(text);
    // However often a mutation repeats a key, the three rectangle maps stay within these sizes.
    ASSERT_LE(pack.mainRects.size(), 16u);
    ASSERT_LE(pack.playlistRects.size(), 6u);
    ASSERT_LE(pack.eqRects.size(), 2u);

    SkinAtlas atlas;
    if (atlas.ParseJsonText(text)) {
      ASSERT_FALSE(atlas.frames.empty());
      // A frame name needs quotes around it, so a text cannot yield more frames than it has quote
      // characters.
      ASSERT_LE(atlas.frames.size(),
                static_cast<size_t>(std::count(text.begin(), text.end(), '"')));
    } else {
      ASSERT_FALSE(atlas.lastError.empty());
    }
    // Holds after a failed parse as well, so the scale can be used as a divisor.
    ASSERT_GE(atlas.scale, 1);

    int32_t value = 0;
    // The start offset reaches size() + 1, one beyond the end position, so the scanner must check
    // it before using it.
    const size_t from = text.empty() ? 0 : rng() % (text.size() + 2);
    // Neither the result nor the value is compared: these calls only have to stay within the text.
    for (const char* key : {"h", "rowH", "scale", ""}) FindJsonIntAfter(text, from, key, value);
  }
}

}  // namespace
