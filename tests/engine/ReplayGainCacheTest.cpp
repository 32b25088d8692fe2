/*
 * Tests the file that keeps measured gains between runs, one JSON object per line. Store puts a
 * record under a path together with the file's time and size, Flush writes the entries out, and a
 * new cache on the same file reads them back. Lookup succeeds if path, time, size and rule version
 * still match and a track gain is present. The tests also edit the text between two caches, to
 * imitate older or foreign content, and kill a process while it saves.
 */
#include "engine/ReplayGainCache.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "support/TempDir.h"

namespace replay_gain_cache_test {

namespace {

std::u16string Wide(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

ReplayGainValues Gains(float trackGain, float trackPeak, std::string albumKey = {}) {
  ReplayGainValues v;
  v.hasTrackGain = true;
  v.trackGain = trackGain;
  v.hasTrackPeak = true;
  v.trackPeak = trackPeak;
  v.albumKey = std::move(albumKey);
  return v;
}

TEST(ReplayGainCacheTest, LinesRoundTripTheirFields) {
  struct Case {
    ReplayGainCache::Entry entry;
    std::string line;
  };
  // A quote, a backslash and a control byte each need escaping, or the line could not be read
  // back.
  ReplayGainValues all = Gains(-7.53f, 0.987654f, "Art\"ist|Al\\bum\x01");
  all.hasAlbumGain = true;
  all.albumGain = -6.0f;
  all.hasAlbumPeak = true;
  all.albumPeak = 1e-05f;
  ReplayGainValues peaksOnly;
  peaksOnly.hasTrackPeak = true;
  peaksOnly.trackPeak = 0.5f;
  // The times exceed 2^53, and one is the largest 64-bit value, so passing them through a double
  // would lose digits. Values whose flag is unset are left out of the line, as the last two cases
  // show.
  const Case cases[] = {
      {{u"C:\\music\\a.flac", 133000000000000001ULL, 4096, all},
       "{\"p\":\"C:\\\\music\\\\a.flac\",\"m\":133000000000000001,\"s\":4096,\"v\":2,\"tg\":-7.53,"
       "\"tp\":0.987654,\"ag\":-6,\"ap\":1e-05,\"ak\":\"Art\\\"ist|Al\\\\bum\\u0001\"}"},
      {{u"/m/\u00e9t\u00e9.mp3", 18446744073709551615ULL, 0, peaksOnly},
       "{\"p\":\"/m/"
       "\xc3\xa9t\xc3\xa9.mp3\",\"m\":18446744073709551615,\"s\":0,\"v\":2,\"tp\":0.5}"},
      // A name that is not UTF-8 keeps its bytes as escapes of their surrogates.
      {{u"/m/caf\xDCE9\xDCFF.mp3", 5, 6, peaksOnly},
       "{\"p\":\"/m/caf\\udce9\\udcff.mp3\",\"m\":5,\"s\":6,\"v\":2,\"tp\":0.5}"},
  };
  for (const Case& c : cases) {
    // Compares the exact text first and then parses the expected line, so a fault shared by writer
    // and reader cannot hide.
    EXPECT_EQ(ReplayGainCache::FormatLine(c.entry), c.line);
    ReplayGainCache::Entry back;
    ASSERT_TRUE(ReplayGainCache::ParseLine(c.line, back));
    EXPECT_EQ(back.path, c.entry.path);
    EXPECT_EQ(back.modified, c.entry.modified);
    EXPECT_EQ(back.size, c.entry.size);
    EXPECT_EQ(back.version, ReplayGainCache::kRuleVersion);
    const ReplayGainValues& a = back.values;
    const ReplayGainValues& b = c.entry.values;
    EXPECT_EQ(a.hasTrackGain, b.hasTrackGain);
    EXPECT_FLOAT_EQ(a.trackGain, b.trackGain);
    EXPECT_EQ(a.hasTrackPeak, b.hasTrackPeak);
    EXPECT_FLOAT_EQ(a.trackPeak, b.trackPeak);
    EXPECT_EQ(a.hasAlbumGain, b.hasAlbumGain);
    EXPECT_FLOAT_EQ(a.albumPeak, b.albumPeak);
    EXPECT_EQ(a.albumKey, b.albumKey);  // control bytes come back too
  }
  ReplayGainCache::Entry e;
  // Fields that are missing keep their defaults: a peak of 1, a time of 0 and unset flags.
  ASSERT_TRUE(ReplayGainCache::ParseLine("{\"p\":\"x\",\"tg\":-3}", e));
  EXPECT_TRUE(e.values.hasTrackGain);
  EXPECT_FALSE(e.values.hasTrackPeak);
  EXPECT_EQ(e.values.trackPeak, 1.0f);
  EXPECT_EQ(e.modified, 0u);
  // Refused are an empty line, leading blanks, an array and an object without a path.
  for (const char* bad : {"", "  {\"p\":\"x\"}", "[\"p\"]", "{\"m\":1,\"s\":2}"})
    EXPECT_FALSE(ReplayGainCache::ParseLine(bad, e)) << bad;
}

TEST(ReplayGainCacheTest, LookupMatchesPathTimeAndSizeExactly) {
  ztest::TempDir dir;
  const auto track = dir / "Track.flac";
  const auto peaks = dir / "peaks.flac";
  ztest::WriteFile(track, "audio");
  ztest::WriteFile(peaks, "audio");
  const std::u16string file = Wide(dir / "replaygain-cache.jsonl");
  {
    ReplayGainCache cache(file);
    cache.Store(Wide(track), Gains(-3.0f, 0.8f));
    // The newer gain takes the place of the old one, so the two paths leave exactly two lines in
    // the file.
    cache.Store(Wide(track), Gains(-4.0f, 0.9f));  // replaces in place
    ReplayGainValues p;
    p.hasTrackPeak = true;
    // An entry may hold a peak without a gain. Lookup then returns false but still fills in the
    // record, so a caller must not take false to mean that nothing was found.
    cache.Store(Wide(peaks), p);
    ASSERT_TRUE(cache.Flush());
  }
  std::string text = ztest::ReadFile(dir / "replaygain-cache.jsonl");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  // Blank lines and lines that are no entries are passed over.
  ztest::WriteFile(dir / "replaygain-cache.jsonl", "\n# note\n" + text + "{\"m\":1}\n");

  ReplayGainCache cache(file);  // a restart reads the file back
  ReplayGainValues v;
  ASSERT_TRUE(cache.Lookup(Wide(track), v));
  EXPECT_FLOAT_EQ(v.trackGain, -4.0f);
  EXPECT_FALSE(cache.Lookup(Wide(peaks), v));  // found, but no gain
  EXPECT_TRUE(v.hasTrackPeak);
  EXPECT_FALSE(cache.Lookup(Wide(dir / "track.flac"), v));  // letter case differs
  EXPECT_FALSE(cache.Lookup(Wide(dir / "missing.flac"), v));
  // Content and size stay the same, so the changed time alone makes the entry stale.
  std::filesystem::last_write_time(
      track, std::filesystem::last_write_time(track) + std::chrono::seconds(5));
  EXPECT_FALSE(cache.Lookup(Wide(track), v));  // touched
}

// Values measured by the old rule (averaged channel powers, no "v") are not used: the next scan
// measures the file again and stores it under the current rule.
TEST(ReplayGainCacheTest, EntriesOfTheOldRuleAreMeasuredAgain) {
  ztest::TempDir dir;
  const auto track = dir / "a.flac";
  ztest::WriteFile(track, "audio");
  const std::u16string file = Wide(dir / "replaygain-cache.jsonl");
  {
    ReplayGainCache cache(file);
    cache.Store(Wide(track), Gains(-3.0f, 0.8f));
    ASSERT_TRUE(cache.Flush());
  }
  std::string text = ztest::ReadFile(dir / "replaygain-cache.jsonl");
  const size_t v = text.find(",\"v\":2");
  ASSERT_NE(v, std::string::npos);
  // Removes the six characters of the version field, which makes the line look like one of the old
  // rule.
  text.erase(v, 6);
  ztest::WriteFile(dir / "replaygain-cache.jsonl", text);
  ReplayGainCache old(file);
  ReplayGainValues values;
  // Path, time and size still match here; the missing version alone turns the entry down.
  EXPECT_FALSE(old.Lookup(Wide(track), values));
  old.Store(Wide(track), Gains(-6.0f, 0.8f));
  ASSERT_TRUE(old.Flush());
  // A third cache reads from disk, which proves that the new value was saved with the current
  // version and not merely held in memory.
  ReplayGainCache again(file);
  ASSERT_TRUE(again.Lookup(Wide(track), values));
  EXPECT_FLOAT_EQ(values.trackGain, -6.0f);
}

TEST(ReplayGainCacheTest, KillDuringFlushLeavesTheOldFileWhole) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "a.flac", "a");
  const std::u16string file = Wide(dir / "replaygain-cache.jsonl");
  {
    ReplayGainCache cache(file);
    cache.Store(Wide(dir / "a.flac"), Gains(-2.0f, 0.5f));
    ASSERT_TRUE(cache.Flush());
  }
  const std::string before = ztest::ReadFile(dir / "replaygain-cache.jsonl");
  // Stops the save at each of three steps. The old bytes must survive all of them, so the new
  // content may not touch the real file before the rename.
  for (zfs::FsOp killAt : {zfs::FsOp::Write, zfs::FsOp::Flush, zfs::FsOp::Rename}) {
    // The block runs in a child process, so the kill and the fault injector do not affect this
    // one. If the chosen step is never reached, the child exits with 0 and the check fails.
    EXPECT_EXIT(
        {
          ReplayGainCache cache(file);
          for (int i = 0; i < 100; ++i) cache.Store(Wide(dir / std::to_string(i)), Gains(1, 1));
          zfs::SetFaultInjector([killAt](zfs::FsOp op, std::u16string_view) {
            // SIGKILL cannot be caught, so no destructor or exit handler gets to tidy up.
            // Returning 0 lets the other steps go ahead.
            if (op == killAt) std::raise(SIGKILL);
            return 0;
          });
          cache.Flush();
          std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(ztest::ReadFile(dir / "replaygain-cache.jsonl"), before);
  }
}

}  // namespace

}  // namespace replay_gain_cache_test
