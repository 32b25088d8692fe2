// The list trace notes: the two line forms, silence without an event, lines cut at a character
// boundary within the note buffer, and the per-event rate limit on the process clock.

#include "foundation/ListTraceNotes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"

namespace {

TEST(ListTraceNotes, LineForms) {
  struct Case {
    const char* event;
    const char* detail;
    const char* line;
  };
  const Case cases[] = {
      {"refresh_playing", "main", "NOTE tag=ListArtistFlash event=refresh_playing detail=main"},
      {"refresh_playing", "", "NOTE tag=ListArtistFlash event=refresh_playing"},
      {"refresh_playing", nullptr, "NOTE tag=ListArtistFlash event=refresh_playing"},
      {nullptr, "main", ""},
      {"", "main", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatListArtistFlashNote(c.event, c.detail), c.line);
}

TEST(ListTraceNotes, ALongLineIsCutAtACharacterBoundary) {
  // "乐" is three bytes: no cut position may split one.
  for (size_t pad = 0; pad < 3; ++pad) {
    const std::string detail = std::string(pad, 'x') + [] {
      std::string s;
      for (int i = 0; i < 400; ++i) s += "乐";
      return s;
    }();
    const std::string line = FormatListArtistFlashNote("stale_main_artist", detail.c_str());
    EXPECT_LE(line.size(), kListTraceLineBytes - 1);
    EXPECT_GT(line.size(), kListTraceLineBytes - 4);
    EXPECT_EQ(Utf8ToWide(WideToUtf8(Utf8ToWide(line))), Utf8ToWide(line));
    EXPECT_NE(static_cast<unsigned char>(line.back()) & 0xC0, 0xC0);  // no dangling lead byte
    EXPECT_EQ(WideToUtf8(Utf8ToWide(line)), line);                    // valid UTF-8 round trip
  }
}

TEST(ListTraceNotes, EachEventIsRateLimitedAndSaysHowManyWereLeftOut) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  ResetListTraceNotesForTesting();
  RuntimeLog& log = RuntimeLog::Instance();
  ASSERT_TRUE(log.Start());
  const std::string path = WideToUtf8(log.LogPath());
  for (int i = 0; i < kListTraceNotesPerSecond + 5; ++i) LogListArtistFlashNote("flood", "x");
  LogListArtistFlashNote("other", nullptr);  // another event has its own allowance
  clock.AdvanceMs(1000);
  LogListArtistFlashNote("flood", "x");
  log.Stop();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  size_t floods = 0;
  for (size_t at = s.find("event=flood"); at != std::string::npos;
       at = s.find("event=flood", at + 1))
    ++floods;
  EXPECT_EQ(floods, static_cast<size_t>(kListTraceNotesPerSecond) + 1);
  EXPECT_NE(s.find("event=other"), std::string::npos);
  EXPECT_NE(s.find("event=flood detail=x suppressed=5"), std::string::npos) << s;
}

}  // namespace
