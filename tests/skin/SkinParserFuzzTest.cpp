// Mutated stylesheets, manifests and values through every parser and value helper: nothing may
// crash, hang or read outside its text (run under the sanitizers), and the parse results keep
// their shape. ZELVO_FUZZ_ITERATIONS raises the number of mutations for a longer run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/AsciiText.h"
#include "skin/CssValues.h"
#include "skin/SkinPackage.h"
#include "skin/SkinPackageSource.h"
#include "skin/SkinStylesheet.h"

namespace skin_parser_fuzz_test {

namespace {

// Spread over the four seeds by the remainder of the loop counter, this gives 750 mutations of
// each.
constexpr int kDefaultIterations = 3000;

// Four texts: a stylesheet, a manifest, a colour and a mix of values. Each mutation goes to all
// parsers, so the stylesheet parser also meets JSON.
const char* const kSeeds[] = {
    ":root { --accent: #ff8800; --Row-Height: 30px }\n"
    "@font-face { font-family: 'A B', serif; src: local(x), url(\"fonts/a.ttf\") }\n"
    "[data-role=\"main.play\"]:hover, [data-role='main.stop'] { color: var(--accent); "
    "background-image: url(images/p.png); --parent: main.window; margin: 1 2 3 4 }\n"
    "/* comment { } */ [data-role=\"eq.bands\"]:checked:hover { --band-offset-x: 1, -2, 3px }",
    "{ \"format\": \"zelvo-skin/1\", \"id\": \"x\", \"engineMin\": 1, \"designShortEdge\": 1440,"
    " \"layout\": { \"lyrics\": \"window\" }, \"roles\": [ { \"id\": \"main.window\", \"kind\":"
    " \"window\", \"action\": null }, { \"id\": \"main.seek\", \"kind\": \"hslider\", \"parts\":"
    " { \"track\": \"t\", \"thumb\": \"h\" }, \"action\": \"seek\" } ] }",
    "rgba(10, 20, 30, 0.5)",
    "url( 'a b.png' ) 12px #0008 1 2 3 0.25,0.75",
};

// Mostly delimiters that open or close something, so an insertion leaves blocks, quotes and
// comments unbalanced. 0xFF never occurs in UTF-8, and 0xC3 starts a sequence that needs a second
// byte.
const char* const kTokens[] = {"{",     "}",          "\"",   "'",      "/*",   "*/",
                               ":",     ";",          ",",    "var(--", ")",    "[data-role=\"",
                               ":root", "@font-face", "url(", "\\",     "\xff", "\xc3",
                               "]",     "[",          "null", "-",      "#"};

// Applies one to eight edits in a row, each to the result of the one before.
std::string Mutate(std::mt19937& rng, std::string s) {
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    // The position may equal the length: with 3 bytes it is 0 to 3, so insertions can also append.
    // Overwriting needs a real byte and checks for that itself.
    const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:
        if (!s.empty() && at < s.size()) s[at] = static_cast<char>(rng());
        break;
      case 1:
        s.insert(at, kTokens[rng() % std::size(kTokens)]);
        break;
      case 2:
        s.insert(at, 1, '\0');
        break;
      case 3:
        s.erase(at, rng() % 16);
        break;
      case 4:
        s.resize(at);
        break;
      default:
        // substr returns a copy, so the text is not read while it is being changed. The empty
        // check keeps the remainder from dividing by zero.
        if (!s.empty()) s.insert(at, s.substr(rng() % s.size(), rng() % 64));
        break;
    }
  }
  return s;
}

// Most results are dropped, since here it matters only that the calls return.
void RunValueHelpers(const std::string& text) {
  uint32_t color = 0;
  uint8_t alpha = 0;
  int32_t a = 0, b = 0, c = 0, d = 0;
  float f1 = 0, f2 = 0;
  std::vector<int32_t> list;
  std::string url;
  ParseCssColor(text, &color, &alpha);
  ParseCssInt(text, &a);
  ParseCssBox(text, &a, &b, &c, &d);
  ParseCssIntList(text, &list);
  ParseCssUrl(text);
  StripCssQuotes(text);
  ParseFontFamily(text, &url);
  ParseCssTokenList(text);
  // Success promises both numbers within 0 to 1. A NaN would fail these comparisons too.
  if (ParseCssFloatPair(text, &f1, &f2)) {
    EXPECT_TRUE(f1 >= 0 && f1 <= 1 && f2 >= 0 && f2 <= 1) << text;
  }
  StripCssComments(text);
  ParseStyleSelector(text);
  IsSafeRelativePath(text);
  NormalizeZipPath(text);
}

TEST(SkinParserFuzzTest, MutatedInputsParseSafely) {
  int iterations = kDefaultIterations;
  if (const char* env = std::getenv("ZELVO_FUZZ_ITERATIONS")) iterations = std::atoi(env);
  // The fixed seed repeats the same sequence on every run. All iterations draw from this one
  // generator, so reaching a failing text means running the ones before it.
  std::mt19937 rng(20240622);
  for (int i = 0; i < iterations; ++i) {
    const std::string text = Mutate(rng, kSeeds[i % std::size(kSeeds)]);
    SkinStylesheet sheet;
    sheet.Parse(text);
    for (const StyleRule& rule : sheet.rules) {
      for (const StyleDeclaration& decl : *rule.declarations) {
        ASSERT_FALSE(decl.name.empty());
        // Names must arrive trimmed and in lower case, as "--Row-Height" in the first seed shows;
        // values are only trimmed.
        ASSERT_EQ(decl.name, ToLowerAscii(TrimAsciiSpace(decl.name)));
        ASSERT_EQ(decl.value, TrimAsciiSpace(decl.value));
      }
    }
    // No text may yield more rules than it has bytes.
    ASSERT_LE(sheet.rules.size(), text.size());
    for (const StyleDeclaration& decl : ParseStyleDeclarations(text))
      ASSERT_FALSE(decl.name.empty());

    SkinPackage package;
    // Roles are checked only after success, while the design edge must stay in its range even when
    // the manifest is refused.
    if (package.ParseManifest(text)) {
      ASSERT_FALSE(package.roles.empty());
      for (const SkinRoleDef& role : package.roles) ASSERT_FALSE(role.id.empty());
    }
    ASSERT_GE(package.designShortEdge, 1);
    ASSERT_LE(package.designShortEdge, 32768);
    RunValueHelpers(text);
  }
}

}  // namespace

}  // namespace skin_parser_fuzz_test
