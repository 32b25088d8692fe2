#include "foundation/Failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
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
  const std::string path = "a\x1f" "b\x1e" "c\x1d" "d.mp3";
  const std::string f = MakeFailure("f.open", {path, MakeFailure("f.read")});
  EXPECT_TRUE(IsFailureCode(f));
  EXPECT_EQ(FailureKey(f), "f.open");
  EXPECT_TRUE(FailureIs(f, "f.open"));
  EXPECT_FALSE(FailureIs(f, "f.read"));
  ASSERT_EQ(FailureArgs(f).size(), 2u);
  EXPECT_EQ(FailureArgs(f)[0], path);
  EXPECT_TRUE(FailureIs(FailureArgs(f)[1], "f.read"));

  SetUiLanguage("en-US");
  EXPECT_EQ(FailureText(f), "Cannot open " + path + ": Reading failed");
  SetUiLanguage("zh-CN");
  EXPECT_EQ(FailureText(f), "无法打开 " + path + ": 读取失败");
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

}  // namespace
