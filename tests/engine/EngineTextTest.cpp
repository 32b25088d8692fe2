#include "engine/EngineText.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(EngineTextTest, FormatsDurations) {
  struct Case {
    double s;
    const char* text;
  };
  const Case cases[] = {{3725.9, "1:02:05"}, {59, "00:59"},
                        {187, "03:07"},      {std::numeric_limits<double>::quiet_NaN(), "00:00"},
                        {-4, "00:00"},       {3723, "1:02:03"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.s), c.text) << c.s;
}

TEST(EngineTextTest, TagBlockListsDurationCodecAndTags) {
  TrackInfo info;
  EXPECT_EQ(TrackTagBlockText(info),
            "---------- ID3 信息 ----------\n(未找到 ID3 标签)\n------------------------------\n");
  info.duration = 65;
  info.codecName = "flac";
  info.tags.push_back({"title", "标题", "Song"});
  EXPECT_EQ(TrackTagBlockText(info),
            "---------- ID3 信息 ----------\n时长     : 01:05\n编码     : flac\n标题     : Song\n"
            "------------------------------\n");
}

}  // namespace
