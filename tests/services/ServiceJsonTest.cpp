/*
 * Checks the small JSON reader that works directly on reply text: finding a string by key,
 * skipping a value, collecting the objects of an array and writing code points as UTF-8. Damaged
 * or cut-off text is part of the contract, with a fixed result for each case. Outputs start with
 * old content where a failed or repeated call must not leave it behind.
 */
#include "services/ServiceJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/text/Utf.h"

namespace {

TEST(ServiceJson, GetStringCases) {
  struct Case {
    const char* name;
    std::string text;
    const char* key;
    bool found;
    std::string value;
  };
  const Case kCases[] = {
      {"nested key comes first in text order", R"({"inner": {"title": "x"}, "title": "y"})",
       "title", true, "x"},
      {"blanks and line breaks before the colon", "{\"a\": \"title\", \"title\" \r\n\t : \"z\"}",
       "title", true, "z"},
      {"the word as a value is passed over", R"({"k": "title", "title": "v"})", "title", true, "v"},
      {"null", R"({"title": null})", "title", false, ""},
      {"number", R"({"title": 12})", "title", false, ""},
      {"empty string", R"({"title": ""})", "title", true, ""},
      {"missing key", R"({"name": "a"})", "title", false, ""},
      {"ends after the opening quote", R"({"title": ")", "title", false, ""},
      {"escapes", R"({"t": "a\nb\tc\"d\\e\/f\bg"})", "t", true, "a\nb\tc\"d\\e/fbg"},
      {"chinese escape", R"({"t": "\u4e2d"})", "t", true, "\xE4\xB8\xAD"},
      {"bad hex digit gives the letter u", R"({"t": "\u12G4"})", "t", true, "u12G4"},
      {"too few digits", R"({"t": "\u12"})", "t", true, "u12"},
      {"surrogate pair gives one four-byte sequence", R"({"t": "\ud83c\udfb5"})", "t", true,
       "\xF0\x9F\x8E\xB5"},
      {"lone high surrogate", R"({"t": "a\ud83cb"})", "t", true,
       "a\xEF\xBF\xBD"
       "b"},
      {"lone low surrogate", R"({"t": "\udfb5"})", "t", true, "\xEF\xBF\xBD"},
      {"backslash at the end is copied", "{\"t\": \"ab\\", "t", true, "ab\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string out = "stale";
    EXPECT_EQ(ServiceJson::GetString(c.text, c.key, out), c.found);
    EXPECT_EQ(out, c.value);
  }
}

TEST(ServiceJson, SurrogatePairSurvivesTheWideConversion) {
  std::string out;
  ASSERT_TRUE(ServiceJson::GetString(R"({"t": "\ud83c\udfb5!"})", "t", out));
  // The pair must arrive as one code point, with the text after it intact.
  EXPECT_EQ(Utf8ToWide(out), u"\U0001F3B5!");
}

TEST(ServiceJson, SkipValueCases) {
  struct Case {
    std::string text;
    size_t pos;
    size_t end;
  };
  const std::string bracketInString = R"([1, "]", [2]] tail)";
  // The end is the position just past the value, with leading blanks skipped: two blanks and the
  // six characters of the quoted string give 8. Brackets inside strings do not count, and an
  // unclosed array ends at the text's end, 6.
  const Case kCases[] = {
      {bracketInString, 0, bracketInString.find(" tail")},
      {R"(  "a\"b" ,)", 0, 8},
      {"  123 ,", 0, 5},
      {"true}", 0, 4},
      {R"({"a": {"b": "}"}} x)", 0, 17},
      {"[1, [2", 0, 6},
      {"   ", 0, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ServiceJson::SkipValue(c.text, c.pos), c.end);
  }
}

TEST(ServiceJson, GetObjectArrayCases) {
  struct Case {
    const char* name;
    std::string text;
    bool found;
    std::vector<std::string> objects;
  };
  // An array without objects counts as not found, while an unterminated one still gives the
  // objects completed so far.
  const Case kCases[] = {
      {"mixed elements give only the objects",
       R"({"r": [1, "x{", {"a": 1}, null, {"b": [2, "]"]}, 3]})",
       true,
       {R"({"a": 1})", R"({"b": [2, "]"]})"}},
      {"no objects", R"({"r": [1, 2]})", false, {}},
      {"not an array", R"({"r": {"a": 1}})", false, {}},
      {"stray closing byte does not stop the walk",
       R"({"r": [}, {"a": 1}]})",
       true,
       {R"({"a": 1})"}},
      {"unterminated array", R"({"r": [{"a": 1}, )", true, {R"({"a": 1})"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> out = {"stale"};
    EXPECT_EQ(ServiceJson::GetObjectArray(c.text, "r", out), c.found);
    EXPECT_EQ(out, c.objects);
  }
}

TEST(ServiceJson, ObjectAtNeedsAnOpeningBrace) {
  std::string out;
  // Position 1 is a blank, so blanks before the brace are skipped.
  EXPECT_TRUE(ServiceJson::ObjectAt(R"(x  {"a": "}"} y)", 1, out));
  EXPECT_EQ(out, R"({"a": "}"})");
  EXPECT_FALSE(ServiceJson::ObjectAt(R"([{"a": 1}])", 0, out));
  EXPECT_TRUE(out.empty());
}

TEST(ServiceJson, AppendUtf8Lengths) {
  struct Case {
    uint32_t codePoint;
    std::string bytes;
  };
  const Case kCases[] = {
      {0x41, "A"}, {0xE9, "\xC3\xA9"}, {0x4E2D, "\xE4\xB8\xAD"}, {0x1F3B5, "\xF0\x9F\x8E\xB5"}};
  for (const Case& c : kCases) {
    // The leading byte shows that the function appends and does not overwrite.
    std::string out = "<";
    ServiceJson::AppendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "<" + c.bytes);
  }
}

}  // namespace
