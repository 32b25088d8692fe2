/*
 * Checks text conversion, case mapping and the JsonFind functions, which search raw JSON text for
 * a quoted key and read the value after it instead of parsing the document. That makes them
 * lenient about what follows a value, and a key can be met inside an array of strings. Whatever
 * JsonEscapeBasic writes has to come back unchanged through them. The tests also fix what the
 * output argument holds after a failure, which differs between single values and arrays.
 */
#include "foundation/JsonScan.h"

#include <gtest/gtest.h>

#include "foundation/Text.h"

namespace {

TEST(TextConversion, EmptyNulAndInvalidInput) {
  EXPECT_EQ(Utf8ToWide(""), u"");
  EXPECT_EQ(Utf8ToWide(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xff escape. The invalid byte becomes one U+FFFD and the text goes on after it.
  EXPECT_EQ(Utf8ToWide("a\xff"
                       "b"),
            u"a\uFFFDb");
  EXPECT_EQ(WideToUtf8(u"\u4e2d\u6587"), "\xe4\xb8\xad\xe6\x96\x87");
}

TEST(TextCase, MapsAndComparesWithoutRegardToCase) {
  EXPECT_EQ(ToLowerWide(u"ABC \u00C4"), u"abc \u00E4");
  // Upper-casing can lengthen a text: the single sharp s becomes two letters, so the result may
  // not fit a buffer sized for the input.
  EXPECT_EQ(ToUpperWide(u"stra\u00DFe"), u"STRASSE");
  EXPECT_TRUE(EqualsNoCase(u"Music.FLAC", u"music.flac"));
  EXPECT_FALSE(EqualsNoCase(u"a", u"b"));
  EXPECT_TRUE(IsSpaceChar(U'\u3000'));
  EXPECT_TRUE(IsAlphaChar(U'\u4e2d'));
  EXPECT_FALSE(IsAlphaChar(U'7'));
}

TEST(JsonEscapeBasic, EscapesEveryControlByte) {
  EXPECT_EQ(JsonEscapeBasic("q\" b\\ t\t n\n r\r x\x01 \xe4\xb8\xad"),
            "q\\\" b\\\\ t\\t n\\n r\\r x\\u0001 \xe4\xb8\xad");
  // Whatever a string holds (a zeroed stretch of a damaged file included), the text written is
  // well-formed and reads back as it was.
  std::string every;
  // Starts at 0, so the string holds a NUL as well; it must be written as an escape and must not
  // end the text.
  for (int c = 0; c < 0x20; ++c) every += static_cast<char>(c);
  every += "\x7f end";
  const std::string text = "{\"p\": \"" + JsonEscapeBasic(every) + "\"}";
  EXPECT_TRUE(JsonIsWellFormedObject(text)) << text;
  std::string back;
  ASSERT_TRUE(JsonFindString(text, "p", back));
  EXPECT_EQ(back, every);
}

TEST(JsonFindBool, Cases) {
  struct Case {
    const char* text;
    bool found;
    bool value;
  };
  const Case cases[] = {
      {R"({"a": true})", true, true},
      {R"({"a":false})", true, false},
      {R"({"a": truex})", true, true},  // only the prefix is compared
      {R"({"a": 1})", false, false},
      {R"({"a": "true"})", false, false},
      {R"({"a":    )", false, false},
      {R"({"b": true})", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a hit has to write it, and a miss is seen
    // to leave it alone.
    bool out = !c.value;
    const bool before = out;
    EXPECT_EQ(JsonFindBool(c.text, "a", out), c.found) << c.text;
    EXPECT_EQ(out, c.found ? c.value : before) << c.text;
  }
}

TEST(JsonFindInt, Cases) {
  struct Case {
    const char* text;
    bool found;
    int32_t value;
  };
  // Reading stops at the first character that is no digit, so "12ab" gives 12 and 1.5 gives 1.
  // Numbers out of range are clamped to the int32_t limits. A sign without digits, a quoted number
  // or a missing colon is a miss.
  const Case cases[] = {
      {R"({"n": -7})", true, -7},
      {R"({"n":12ab})", true, 12},
      {R"({"n": 1.5})", true, 1},
      {R"({"n": +3})", true, 3},
      {R"({"n": 99999999999})", true, INT32_MAX},
      {R"({"n": -99999999999})", true, INT32_MIN},
      {R"({"n": "5"})", false, 0},
      {R"({"n": -})", false, 0},
      {R"({"n" 5})", false, 0},
  };
  for (const Case& c : cases) {
    int32_t out = 42;
    EXPECT_EQ(JsonFindInt(c.text, "n", out), c.found) << c.text;
    EXPECT_EQ(out, c.found ? c.value : 42) << c.text;
  }
}

TEST(JsonFindInt, KeyInsideEarlierStringValueIsFoundThere) {
  // The first occurrence of "n" is a string inside the names array; the ':' after it belongs to
  // "x", so that value is read instead of the later real key's.
  int32_t out = 0;
  ASSERT_TRUE(JsonFindInt(R"({"names": ["n", "m"], "x": 1, "n": 2})", "n", out));
  EXPECT_EQ(out, 1);
  // A key that appears only escaped inside a string is not the pattern.
  std::string s;
  // In the raw text the inner key is followed by a backslash before its closing quote, so the
  // bytes of "k" in plain quotes first occur at the real key.
  ASSERT_TRUE(JsonFindString(R"({"note": "see \"k\"", "k": "real"})", "k", s));
  EXPECT_EQ(s, "real");
}

TEST(JsonFindString, EscapesAndTruncation) {
  struct Case {
    const char* text;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {R"({"s": "C:\\Music\\a.flac"})", true, "C:\\Music\\a.flac"},
      {R"({"s": "line\nnext\t\r"})", true, "line\nnext\t\r"},
      {R"({"s": "say \"hi\""})", true, "say \"hi\""},
      {R"({"s": ""})", true, ""},
      {R"({"s": "open)", false, nullptr},
      {R"({"s": 5})", false, nullptr},
  };
  for (const Case& c : cases) {
    // A string that is never closed counts as not found, and the half-read text does not reach the
    // caller.
    std::string out = "unchanged";
    EXPECT_EQ(JsonFindString(c.text, "s", out), c.found) << c.text;
    EXPECT_EQ(out, c.found ? c.value : "unchanged") << c.text;
  }
  // What JsonEscapeBasic writes, JsonFindString and JsonFindStringArray read back.
  for (const std::string text : {"D:\\Lieder\\\"x\".mp3", "tab\tline\ncr\r\x01 end"}) {
    std::string back;
    ASSERT_TRUE(JsonFindString("{\"p\": \"" + JsonEscapeBasic(text) + "\"}", "p", back));
    EXPECT_EQ(back, text);
    std::vector<std::string> list;
    ASSERT_TRUE(JsonFindStringArray("{\"p\": [\"" + JsonEscapeBasic(text) + "\"]}", "p", list));
    EXPECT_EQ(list, std::vector<std::string>{text});
  }
}

TEST(JsonFindStringArray, Cases) {
  struct Case {
    const char* text;
    bool found;
    std::vector<std::string> values;
  };
  // A trailing comma is accepted, and a bracket inside a string does not end the array.
  const Case cases[] = {
      {R"({"a": ["a", "", "b",]})", true, {"a", "", "b"}},
      {R"({"a": ["a", 5]})", false, {"a"}},
      {R"({"a": ["x]y"]})", true, {"x]y"}},
      {R"({"a": ["l\nm", "q\"r", "s\/t"]})", true, {"l\nm", "q\"r", "s/t"}},
      {R"({"a": []})", true, {}},
      {R"({"a": ["never closed")", false, {}},
      {R"({"a": [)", false, {}},
      {R"({"b": ["x"]})", false, {}},
  };
  for (const Case& c : cases) {
    // Unlike the single-value functions, this one clears the output even on failure. Elements read
    // before the fault stay: ["a", 5] returns false but leaves "a", so callers must check the
    // result.
    std::vector<std::string> out = {"stale"};
    EXPECT_EQ(JsonFindStringArray(c.text, "a", out), c.found) << c.text;
    EXPECT_EQ(out, c.values) << c.text;
  }
}

TEST(JsonFindObjectArray, Cases) {
  std::vector<std::string> out;
  // Elements are cut out as raw text. Neither the brace inside a string nor the one closing the
  // nested object may end an element early.
  const std::string two = R"({"o": [{"s": "has } brace"}, {"n": {"deep": 1}}]})";
  ASSERT_TRUE(JsonFindObjectArray(two, "o", out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], R"({"s": "has } brace"})");
  EXPECT_EQ(out[1], R"({"n": {"deep": 1}})");

  EXPECT_FALSE(JsonFindObjectArray(R"({"o": [{"s": 1}, {"t": 2)", "o", out));
  // The complete first object is kept although the second is cut off and the call fails.
  EXPECT_EQ(out.size(), 1u);
  EXPECT_FALSE(JsonFindObjectArray(R"({"o": [{"s": 1}, 5]})", "o", out));
  EXPECT_TRUE(JsonFindObjectArray(R"({"o": [ ]})", "o", out));
  EXPECT_TRUE(out.empty());
}

// Exactly one mark is passed over, and only at the very first byte: a second mark, one after a
// space or an incomplete one makes the text malformed.
TEST(JsonByteOrderMark, ALeadingMarkIsPassedOverAndNoOtherBytes) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_TRUE(JsonIsWellFormedObject(bom + "{\"a\": 1}"));
  EXPECT_TRUE(JsonIsWellFormedObject(bom + "\n  {}\n"));
  EXPECT_FALSE(JsonIsWellFormedObject(bom + bom + "{}"));
  EXPECT_FALSE(JsonIsWellFormedObject(" " + bom + "{}"));
  EXPECT_FALSE(JsonIsWellFormedObject("\xEF\xBB{}"));
  const std::string text = bom + "{\"a\": 1, \"b\": \"x\"}";
  const JsonMembers members(text);
  EXPECT_EQ(members.Size(), 2u);
  // Find returns the whole member as written, key and colon included, not just its value.
  EXPECT_EQ(members.Find("a"), "\"a\": 1");
}

}  // namespace
