/*
 * Checks the stylesheet parser from raw text to finished rules. Parse strips comments, cuts the
 * text into blocks, and makes one rule for each selector that names a role or the root. It gathers
 * the variables and font faces, then replaces variable references in the rules. Several tests fix
 * results that differ from real CSS, because skins are read by these simpler rules. The later
 * tests feed it broken or oversized text, which must neither crash nor hang it nor use memory
 * without bound.
 */
#include "skin/SkinStylesheet.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "skin/CssValues.h"

namespace {

// The value of a declaration of a rule, or "<none>".
std::string ValueOf(const StyleRule& rule, const std::string& name) {
  // The first declaration of that name is returned. The marker for a missing one differs from an
  // empty value, which a declaration may really have.
  for (const StyleDeclaration& d : *rule.declarations) {
    if (d.name == name) return d.value;
  }
  return "<none>";
}

// The result points into the sheet's rules, so it must not be used after another Parse.
const StyleRule* FindRule(const SkinStylesheet& sheet, const std::string& role,
                          VisualState state = VisualState::Normal) {
  for (const StyleRule& r : sheet.rules) {
    if (!r.isRoot && r.role == role && r.state == state) return &r;
  }
  return nullptr;
}

TEST(SkinStylesheetTest, CutsBlocksAfterCommentsAndKeepsRootFirst) {
  SkinStylesheet sheet;
  // The text starts with a UTF-8 byte order mark. The brace inside the comment must not close the
  // first block, or width would be lost.
  const std::string text =
      "\xEF\xBB\xBF"
      "[data-role=\"main.play\"] { color: var(--accent); /* } */ width: 12px }\n"
      "[data-role='main.stop'] { height: 3 }\n"
      ":root { --Accent: #ff0000; --row-height: 30px }\n"
      "[data-role=\"main.seek\"] { color: #00ff00";  // unclosed block takes the rest
  sheet.Parse(text);

  ASSERT_EQ(sheet.rules.size(), 4u);
  EXPECT_TRUE(sheet.rules[0].isRoot);  // pure :root blocks first
  EXPECT_EQ(sheet.rules[1].role, "main.play");
  // The variable is declared after this rule in the text and under the name --Accent. It resolves
  // because variables are gathered before references are replaced, and their names are
  // lower-cased.
  EXPECT_EQ(ValueOf(sheet.rules[1], "color"), "#ff0000");
  EXPECT_EQ(ValueOf(sheet.rules[1], "width"), "12px");
  EXPECT_EQ(sheet.rules[2].role, "main.stop");
  EXPECT_EQ(ValueOf(sheet.rules[2], "height"), "3");
  EXPECT_EQ(sheet.rules[3].role, "main.seek");
  EXPECT_EQ(ValueOf(sheet.rules[3], "color"), "#00ff00");
  EXPECT_EQ(sheet.variables.at("--accent"), "#ff0000");
  EXPECT_EQ(sheet.variables.count("--Accent"), 0u);
}

TEST(SkinStylesheetTest, VariableReferences) {
  SkinStylesheet sheet;
  sheet.Parse(
      ":root { --accent: blue; --Big: 9 }\n"
      ":root { --accent: red; --alias: var(--late); --alias2: var(--alias) }\n"
      "[data-role=\"a\"] {\n"
      "  lower: var(--accent);\n"
      "  upper: var(--Accent);\n"
      "  fallback: var(--accent, green);\n"
      "  spaced: var( --accent ) trailing;\n"
      "  inner: 1px var(--accent);\n"
      "  alias: var(--alias);\n"
      "  alias2: var(--alias2);\n"
      "  later: var(--late);\n"
      "}\n"
      ":root, [data-role=\"b\"] { --late: 5 }\n");
  const StyleRule* a = FindRule(sheet, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ValueOf(*a, "lower"), "red");  // the later :root wins
  // Declared names are lower-cased but references are compared as written, so an upper-case
  // reference finds nothing and stays as text.
  EXPECT_EQ(ValueOf(*a, "upper"), "var(--Accent)");
  // A reference with a fallback value is not understood and stays whole, even though --accent
  // exists.
  EXPECT_EQ(ValueOf(*a, "fallback"), "var(--accent, green)");
  // A reference at the start replaces the entire value, so "trailing" is dropped. In the next
  // check the reference is not at the start, and nothing is replaced.
  EXPECT_EQ(ValueOf(*a, "spaced"), "red");
  EXPECT_EQ(ValueOf(*a, "inner"), "1px var(--accent)");
  // Mixed :root lists come in document order: their variables reach earlier rules in the last
  // pass, one level deep.
  EXPECT_EQ(ValueOf(*a, "later"), "5");
  EXPECT_EQ(ValueOf(*a, "alias"), "5");
  // Each of the two passes resolves one level. "alias" goes from var(--alias) to var(--late) to 5,
  // while "alias2" goes to var(--alias) and then to var(--late), where the passes end.
  EXPECT_EQ(ValueOf(*a, "alias2"), "var(--late)");
  EXPECT_NE(FindRule(sheet, "b"), nullptr);
}

TEST(SkinStylesheetTest, Selectors) {
  struct Case {
    const char* text;
    const char* role;
    VisualState state;
    bool isRoot;
  };
  // State names ignore case, but ":root" must be lower-case. An unknown state such as :focus keeps
  // the role and counts as normal, and :checked:hover joins into one state. The role must stand in
  // closed quotes, of either sort; otherwise the selector names nothing.
  const Case cases[] = {
      {":root", "", VisualState::Normal, true},
      {" :ROOT ", "", VisualState::Normal, false},
      {"[data-role=\"main.play\"]:HOVER", "main.play", VisualState::Hover, false},
      {"[data-role=\"main.play\"]:focus", "main.play", VisualState::Normal, false},
      {"div[data-role~='x']:checked:hover", "x", VisualState::CheckedHover, false},
      {"[data-role=\"m\"]:Repeat_One", "m", VisualState::LoopOne, false},
      {"[data-role=\"l\"]:row-separator", "l", VisualState::RowSeparator, false},
      {"[data-role=main.play]", "", VisualState::Normal, false},
      {"[data-role=\"open", "", VisualState::Normal, false},
      {".button", "", VisualState::Normal, false},
  };
  for (const Case& c : cases) {
    const StyleSelector s = ParseStyleSelector(c.text);
    EXPECT_EQ(s.role, c.role) << c.text;
    EXPECT_EQ(s.state, c.state) << c.text;
    EXPECT_EQ(s.isRoot, c.isRoot) << c.text;
  }

  SkinStylesheet sheet;
  // A selector list gives one rule for each selector, all with the same declarations. "p" names no
  // role and gives none.
  sheet.Parse("[data-role=\"a\"], [data-role=\"b\"]:hover, p { color: #fff }");
  ASSERT_EQ(sheet.rules.size(), 2u);
  EXPECT_EQ(sheet.rules[0].role, "a");
  EXPECT_EQ(sheet.rules[0].state, VisualState::Normal);
  EXPECT_EQ(sheet.rules[1].role, "b");
  EXPECT_EQ(sheet.rules[1].state, VisualState::Hover);
  EXPECT_EQ(ValueOf(sheet.rules[1], "color"), "#fff");
}

TEST(SkinStylesheetTest, Declarations) {
  // The parser looks for the next colon first and only then for the semicolon that ends the value.
  // So "stray", which has no colon, becomes part of the next name, "stray; width". The semicolon
  // inside url(a:b;c) ends that value early, and the rest starts the name "c) ; last". An empty
  // value is kept, but an empty name is dropped.
  const StyleDeclarationList list = ParseStyleDeclarations(
      "  Color : #FFF ;stray; width: 1; empty: ; :novalue; url: url(a:b;c) ; last: x");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& d : list) got.emplace_back(d.name, d.value);
  const std::vector<std::pair<std::string, std::string>> want = {{"color", "#FFF"},
                                                                 {"stray; width", "1"},
                                                                 {"empty", ""},
                                                                 {"url", "url(a:b"},
                                                                 {"c) ; last", "x"}};
  EXPECT_EQ(got, want);
}

TEST(SkinStylesheetTest, FontFaces) {
  SkinStylesheet sheet;
  // A face needs both a family and a url() source, so only the first of the three is kept. Its
  // family is the first name in the list, without quotes, and its source is the first url(), with
  // local() passed over.
  sheet.Parse(
      "@font-face { font-family: 'Skin Sans', serif; src: local(x), url(fonts/a.ttf) format(x) }\n"
      "@FONT-FACE { font-family: NoUrl; src: local(y) }\n"
      "@font-face { src: url(fonts/b.ttf) }\n"
      "@media screen { [data-role=\"hidden\"] { color: red } }\n");
  ASSERT_EQ(sheet.fontFaces.size(), 1u);
  EXPECT_EQ(sheet.fontFaces[0].family, "Skin Sans");
  EXPECT_EQ(sheet.fontFaces[0].url, "fonts/a.ttf");
  EXPECT_TRUE(sheet.rules.empty());  // an unknown @ block names nothing
}

// Malformed text is skipped, never a crash or a hang.
TEST(SkinStylesheetTest, MalformedTextParsesSafely) {
  std::string nested(10000, '{');
  nested += "[data-role=\"x\"] { a: b }";
  nested += std::string(10000, '}');
  std::string withNul = "[data-role=\"n\"] { a: b";
  // The zero byte is appended as a single character, because a string built from a literal would
  // end there.
  withNul += '\0';
  withNul += "c; d: e }";
  const std::string cases[] = {
      nested,
      withNul,
      "/* never closed [data-role=\"x\"] { a: b }",
      "[data-role=\"x\" { a: b }",
      "[data-role=\"\xff\xfe\"] { \xc3: \x80\x80; }",
      "[data-role=\"q\"] { content: \"unclosed; b: c }",
      std::string(5000, ':') + std::string(5000, ';'),
      "}}}}} {{{{",
  };
  for (const std::string& text : cases) {
    SkinStylesheet sheet;
    // Broken text is no error for Parse: it returns true and keeps what it could read.
    EXPECT_TRUE(sheet.Parse(text));
  }
  SkinStylesheet sheet;
  // A comment opener inside a quoted url runs to the end: the block loses its end.
  sheet.Parse("[data-role='s'] { background-image: url(\"a/*b.png\"); height: 3 }");
  ASSERT_EQ(sheet.rules.size(), 1u);
  EXPECT_EQ(ValueOf(sheet.rules[0], "background-image"), "url(\"a");
  EXPECT_EQ(ValueOf(sheet.rules[0], "height"), "<none>");
  sheet.Parse(withNul);
  const StyleRule* n = FindRule(sheet, "n");
  ASSERT_NE(n, nullptr);
  // The length is given because the constructor would otherwise stop at the zero byte. It shows
  // that the parser carries such bytes through instead of ending the value there.
  EXPECT_EQ(ValueOf(*n, "a"), std::string("b\0c", 3));
}

// One large variable referenced many times is not copied without bound.
TEST(SkinStylesheetTest, SubstitutionStopsAtItsBudget) {
  const size_t valueSize = 8u << 20;
  std::string text = ":root { --big: " + std::string(valueSize, 'x') + " }\n[data-role=\"r\"] {";
  // Four references more than the budget can pay for at 8 MiB each, so the limit is certain to be
  // reached.
  const size_t refs = SkinStylesheet::kMaxSubstitutedBytes / valueSize + 4;
  for (size_t i = 0; i < refs; ++i) text += " p" + std::to_string(i) + ": var(--big);";
  text += "}";
  SkinStylesheet sheet;
  sheet.Parse(text);
  const StyleRule* r = FindRule(sheet, "r");
  ASSERT_NE(r, nullptr);
  size_t substituted = 0;
  for (const StyleDeclaration& d : *r->declarations) {
    // A replaced value is recognised by its size alone, since an unreplaced reference is only a
    // few bytes long.
    if (d.value.size() == valueSize) ++substituted;
  }
  // The budget is spent in whole values: a replacement that would exceed it is not made, and the
  // reference stays as text, as the last declaration shows.
  EXPECT_EQ(substituted, SkinStylesheet::kMaxSubstitutedBytes / valueSize);
  EXPECT_EQ(r->declarations->back().value, "var(--big)");
}

TEST(SkinStylesheetTest, ParseReplacesEverything) {
  SkinStylesheet sheet;
  // Fills all three collections, so that the empty text that follows has something to clear from
  // each of them.
  sheet.Parse(":root{--a:1} [data-role=\"x\"]{a:1} @font-face{font-family:F;src:url(f.ttf)}");
  sheet.Parse("");
  EXPECT_TRUE(sheet.rules.empty());
  EXPECT_TRUE(sheet.fontFaces.empty());
  EXPECT_TRUE(sheet.variables.empty());
}

}  // namespace
