#include "foundation/Failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "support/OutsideTexts.h"
#include "support/TempDir.h"

namespace {

class FailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto exeDir = tmp_.Path() / "app" / "bin";
    std::filesystem::create_directories(exeDir);
    SetExecutableDir(Utf8ToWide(exeDir.string()));
    ztest::WriteFile(exeDir / "locales" / "zh-CN.json",
                     R"({"f.open": "无法打开 {0}: {1}", "f.read": "读取失败"})");
    ztest::WriteFile(exeDir / "locales" / "en-US.json",
                     R"({"f.open": "Cannot open {0}: {1}", "f.read": "Reading failed"})");
  }
  void TearDown() override { SetUiLanguage("zh-CN"); }
  ztest::TempDir tmp_;
};

TEST_F(FailureTest, KeyAndArgumentsTravelAndBecomeWordsInTheLanguageShown) {
  // An argument holding the separators, and a reason that is itself a failure.
  const std::string path =
      "a\x1f"
      "b\x1e"
      "c\x1d"
      "d.mp3";
  const std::string f = MakeFailure("f.open", {path, FailureReason(MakeFailure("f.read"))});
  EXPECT_TRUE(IsFailureCode(f));
  EXPECT_EQ(FailureKey(f), "f.open");
  EXPECT_TRUE(FailureIs(f, "f.open"));
  EXPECT_FALSE(FailureIs(f, "f.read"));
  // The separators of a plain argument are shown as U+FFFD: it can never become a code.
  const std::string shown =
      "a\uFFFD"
      "b\uFFFD"
      "c\uFFFD"
      "d.mp3";
  ASSERT_EQ(FailureArgs(f).size(), 2u);
  EXPECT_EQ(FailureArgs(f)[0], shown);
  EXPECT_TRUE(FailureIs(FailureArgs(f)[1], "f.read"));

  SetUiLanguage("en-US");
  EXPECT_EQ(FailureText(f), "Cannot open " + shown + ": Reading failed");
  SetUiLanguage("zh-CN");
  EXPECT_EQ(FailureText(f), "无法打开 " + shown + ": 读取失败");
}

TEST_F(FailureTest, PlainTextStaysAsItIs) {
  for (const std::string plain : {"", "Connection refused", "无法打开"}) {
    EXPECT_FALSE(IsFailureCode(plain));
    EXPECT_EQ(FailureKey(plain), "");
    EXPECT_TRUE(FailureArgs(plain).empty());
    EXPECT_EQ(FailureText(plain), plain);
  }
  EXPECT_EQ(FailureArgs(MakeFailure("f.read")).size(), 0u);
  EXPECT_EQ(FailureArgs(MakeFailure("f.open", {"", ""})).size(), 2u);
}

TEST_F(FailureTest, OutsideTextIsShownAsItsOwnWordsThroughEveryEntry) {
  SetUiLanguage("en-US");
  std::vector<std::string> texts = {
      "\x1e"
      "f.read",
      "{99999999999999999999}{0"};
  for (const ztest::OutsideTextCase& c : ztest::OutsideTexts()) texts.push_back(c.text);
  for (const std::string& text : texts) {
    const std::string shown = ztest::Shown(text);
    const std::string label = text.substr(0, 40);
    // As a whole error.
    const std::string whole = OutsideText(text);
    EXPECT_FALSE(IsFailureCode(whole)) << label;
    EXPECT_EQ(FailureText(whole), shown) << label;
    // As an argument of a fixed key, beside a reason of the program's own.
    const std::string packed = MakeFailure("f.open", {text, FailureReason(MakeFailure("f.read"))});
    EXPECT_TRUE(FailureIs(packed, "f.open")) << label;
    EXPECT_EQ(FailureText(packed), "Cannot open " + shown + ": Reading failed") << label;
    // As both arguments: neither fills the other's placeholders.
    const std::string twice = FailureText(MakeFailure("f.open", {text, text}));
    EXPECT_EQ(twice, "Cannot open " + shown + ": " + shown) << label;
    // A key without a text is no template: the key, then the arguments as they are.
    EXPECT_EQ(FailureText(MakeFailure("f.none {0}", {text})), "f.none {0}: " + shown) << label;
    // The work is bounded by the input: the words are no longer than the texts put in.
    EXPECT_LE(FailureText(packed).size(), 3 * text.size() + 64) << label;
  }
}

TEST_F(FailureTest, OutsideTextCannotSpoofAKeyAndOwnReasonsStillNest) {
  SetUiLanguage("en-US");
  // A name that looks like a packed failure stays a name, as a whole and as an argument.
  const std::string spoof = MakeFailure("f.read");
  EXPECT_EQ(FailureText(OutsideText(spoof)),
            "\xEF\xBF\xBD"
            "f.read");
  EXPECT_EQ(FailureText(MakeFailure("f.open", {spoof, "x"})),
            "Cannot open \xEF\xBF\xBD"
            "f.read: x");
  // A reason the program gives is told in words, however the language changes.
  const std::string nested =
      MakeFailure("f.open", {"a.mp3", FailureReason(MakeFailure("f.open", {"b", "c"}))});
  EXPECT_EQ(FailureText(nested), "Cannot open a.mp3: Cannot open b: c");
  // Reasons nested without end (never made by the program) end as plain text.
  std::string deep = MakeFailure("f.read");
  for (int i = 0; i < 12; ++i) deep = MakeFailure("f.open", {"x", FailureReason(deep)});
  EXPECT_NE(FailureText(deep).find("Cannot open x: "), std::string::npos);
}

}  // namespace
