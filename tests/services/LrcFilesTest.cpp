#include "services/LrcFiles.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/text/Utf.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

TEST(LrcFiles, ContainerLyricsComeFromTheContainerThenTheStreams) {
  ztest::TempDir dir;
  struct Case {
    const char* name;
    std::string metadataArgs;
    std::string text;
  };
  const Case kCases[] = {
      {"container", "-metadata \"Lyrics=line one\"", "line one"},
      {"stream", "-metadata:s:a:0 \"lyrics=line two\"", "line two"},
      {"none", "-metadata title=x", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / (std::string(c.name) + ".mka");
    if (!ztest::RunFfmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t 0.2 " + c.metadataArgs + " \"" +
                          file.string() + "\"")) {
      GTEST_SKIP() << "ffmpeg could not write the fixture";
    }
    std::string text;
    EXPECT_EQ(ReadContainerLyrics(Utf8ToWide(file.string()), text), !c.text.empty());
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(ReadEmbeddedLyrics(Utf8ToWide(file.string()), text), !c.text.empty());
    EXPECT_EQ(text, c.text);
  }
  std::string text;
  EXPECT_FALSE(ReadContainerLyrics(Utf8ToWide((dir / "missing.mka").string()), text));
}

}  // namespace
