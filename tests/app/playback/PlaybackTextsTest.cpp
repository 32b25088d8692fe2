/*
 * Checks the short texts a player shows about playback: the clock, the stream's rate and channels,
 * the status display and the footer's list total. The first tests run tables of inputs through
 * free functions that take the whole state as arguments, so the rows do not depend on each other.
 * The later ones drive two objects that keep results between calls, LcdStatusTextCache and
 * ListFooter. There the order of the calls matters, and counters such as Formats() and
 * Recomputes() show whether a call did new work or reused what it had.
 */
#include "app/playback/PlaybackTexts.h"

#include <gtest/gtest.h>

#include <map>

#include "lib/text/Utf.h"

namespace {

// Style 0 shows position and duration, style 1 the position alone and style 2 the duration alone.
// Seconds round to the nearest: 61.6 gives 1:02, where cutting off the fraction would give 1:01.
// The position is held between zero and the duration, so -3 reads 0:00 and 400 of 300 reads 5:00.
// A duration of 0 sets no upper limit, which is why 10 still reads 0:10.
TEST(PlaybackTextsTest, ClockAndProgressTexts) {
  struct Case {
    ProgressInput in;
    int style;
    std::u16string want;
  };
  const Case cases[] = {
      {{1, true, 61.6, 3600, 0}, 0, u"1:02 / 1:00:00"},
      {{2, true, 400, 300, 0}, 0, u"5:00 / 5:00"},  // past the duration
      {{1, true, -3, 300, 0}, 1, u"0:00"},
      {{1, true, 10, 0, 0}, 0, u"0:10 / 0:00"},
      {{1, false, 99, 0, 185}, 0, u"0:00 / 3:05"},  // nothing open: the cached duration
      {{1, true, 59.4, 7325, 0}, 2, u"2:02:05"},
      {{0, true, 61.6, 3600, 0}, 0, u""},  // stopped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatProgressText(c.in, c.style), c.want) << WideToUtf8(c.want);
  }
}

// A missing value turns into dashes, never a zero. A bit rate of 499 is below one kilobit and
// counts as missing too. The fallback rate serves only when the track has none, and a DSD track
// shows its DSD bit rate, 2822400 as 2822, instead of its 352800 sample rate.
TEST(PlaybackTextsTest, StreamInfoTexts) {
  struct Case {
    int32_t rate, channels;
    int64_t bitRate;
    bool dsd;
    int32_t dsdBitRate, fallback;
    std::u16string kbps, khz, ch;
  };
  const Case cases[] = {
      {44100, 2, 1411200, false, 0, 0, u"1411 KBPS", u"44 KHZ", u"STEREO"},
      {88200, 1, 0, false, 0, 0, u"--- KBPS", u"88 KHZ", u"MONO"},
      {192000, 6, 499, false, 0, 0, u"--- KBPS", u"192 KHZ", u"MULTI"},
      {0, 0, 320000, false, 0, 48000, u"320 KBPS", u"48 KHZ", u"----"},
      {0, 0, 0, false, 0, 0, u"--- KBPS", u"-- KHZ", u"----"},
      {352800, 2, 0, true, 2822400, 0, u"--- KBPS", u"2822 KHZ", u"STEREO"},
  };
  for (const Case& c : cases) {
    TrackInfo info;
    info.sampleRate = c.rate;
    info.channels = c.channels;
    info.bitRate = c.bitRate;
    info.isDsd = c.dsd;
    info.dsdBitRate = c.dsdBitRate;
    const StreamInfoTexts t = FormatStreamInfoTexts(info, c.fallback);
    EXPECT_EQ(t.bitRate, c.kbps);
    EXPECT_EQ(t.sampleRate, c.khz);
    EXPECT_EQ(t.channels, c.ch);
  }
}

// The kind comes from the extension of the last path part, so the dot in a folder's name gives no
// kind, and a detected content type overrides it. The rate is the track's own, or the output's
// when the track's is unknown. DSD turned into PCM shows the output's rate even when the track's
// is known, and DoP and native output show no rate.
TEST(PlaybackTextsTest, LcdStatusTexts) {
  const LcdModeNames names{u"KS", u"EXCL", u"SHARED"};
  struct Case {
    const char* name;
    LcdInput in;
    bool any;
    std::u16string kind, mode, rate;
  };
  const Case cases[] = {
      {"mp3", {1, u"/m/a.mp3", "", 0, 0, false, false, 44100}, true, u"MP3", u"SHARED", u"44 KHZ"},
      // The track's own rate, not the rate the shared device resamples it to.
      {"flac on a 48 kHz device",
       {1, u"/m/a.flac", "", 0, 0, false, false, 48000, 44100},
       true,
       u"FLAC",
       u"SHARED",
       u"44 KHZ"},
      {"dsf to pcm with its dsd rate",
       {1, u"/m/a.dsf", "DSD64", 1, 0, false, false, 176400, 2822400},
       true,
       u"DSD64→PCM",
       u"SHARED",
       u"176 KHZ"},
      {"no extension", {1, u"/m/track", "", 0, 0, false, true, 0}, true, u"", u"EXCL", u""},
      // What the bytes hold, where the name says another kind.
      {"mp3 named .flac",
       {1, u"/m/a.flac", "", 0, 0, false, false, 44100, 44100, u".mp3"},
       true,
       u"MP3",
       u"SHARED",
       u"44 KHZ"},
      {"flac named .mp3",
       {1, u"/m/a.mp3", "", 0, 0, false, false, 44100, 44100, u".flac"},
       true,
       u"FLAC",
       u"SHARED",
       u"44 KHZ"},
      {"dsf as dop",
       {1, u"/m/a.dsf", "DSD64", 4, 0, false, false, 176400},
       true,
       u"DSD64",
       u"DoP",
       u""},
      {"dsf native",
       {2, u"/m/a.DFF", "DSD128", 3, 0, true, false, 0},
       true,
       u"DSD128",
       u"Native",
       u""},
      {"dsf to pcm",
       {1, u"/m/a.dsf", "DSD64", 1, 0, false, false, 176400},
       true,
       u"DSD64→PCM",
       u"SHARED",
       u"176 KHZ"},
      {"dsf dop at pcm rate",
       {1, u"/m/a.dsf", "", 2, 0, false, false, 176400},
       true,
       u"DSD→DoP",
       u"SHARED",
       u""},
      {"dsf by route",
       {1, u"/m/a.dsf", "DSD256", 0, 2, true, false, 0},
       true,
       u"DSD256",
       u"KS",
       u""},
      {"cd",
       {1, u"cd-audio://E/Track 01", "", 0, 0, false, false, 44100},
       true,
       u"CD",
       u"SHARED",
       u"44 KHZ"},
      {"url", {1, u"http:\\\\host\\live", "", 0, 0, false, false, 0}, true, u"URL", u"SHARED", u""},
      {"dot in folder only",
       {1, u"/m/a.b/track", "", 0, 0, false, false, 0},
       true,
       u"",
       u"SHARED",
       u""},
      {"stopped", {0, u"/m/a.mp3", "", 0, 0, false, false, 44100}, false, u"", u"", u""},
  };
  for (const Case& c : cases) {
    // A new object for each row keeps the texts of one row from passing as the result of the next.
    LcdTexts out;
    EXPECT_EQ(FormatLcdStatusTexts(c.in, names, out), c.any) << c.name;
    EXPECT_EQ(out.kind, c.kind) << c.name;
    EXPECT_EQ(out.mode, c.mode) << c.name;
    EXPECT_EQ(out.rate, c.rate) << c.name;
  }
}

// Each change of one input formats the texts again and gives what a fresh format gives; the same
// inputs again format nothing.
TEST(PlaybackTextsTest, KeptStatusTextsFollowEveryChangeOfTheirInputs) {
  // The track's rate differs from the output's, so the first steps can tell which of the two the
  // text follows.
  LcdInput in{1, u"/m/a.flac", "", 0, 0, false, false, 48000, 44100};
  LcdModeNames names{u"KS", u"EXCL", u"SHARED"};
  struct Step {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(LcdInput&, LcdModeNames&);
  };
  // The changes add up, so the order matters. The track's rate is cleared before the device's rate
  // changes, since only then does the device's rate show, and exclusive is switched on before its
  // name changes. The second path is as long as the first, so comparing lengths alone would miss
  // it.
  const Step steps[] = {
      {"first frame", [](LcdInput&, LcdModeNames&) {}},
      {"the track's rate", [](LcdInput& i, LcdModeNames&) { i.trackSampleRate = 96000; }},
      {"no track rate", [](LcdInput& i, LcdModeNames&) { i.trackSampleRate = 0; }},
      {"the device's rate", [](LcdInput& i, LcdModeNames&) { i.outputSampleRate = 192000; }},
      {"another file of the same length",
       [](LcdInput& i, LcdModeNames&) { i.path = u"/m/b.flac"; }},
      {"the shared name", [](LcdInput&, LcdModeNames& n) { n.shared = u"SHARED MODE"; }},
      {"exclusive", [](LcdInput& i, LcdModeNames&) { i.exclusive = true; }},
      {"the exclusive name", [](LcdInput&, LcdModeNames& n) { n.exclusive = u"EXCLUSIVE"; }},
      {"a dsf file", [](LcdInput& i, LcdModeNames&) { i.path = u"/m/a.dsf"; }},
      {"its dsd rate", [](LcdInput& i, LcdModeNames&) { i.dsdRateName = "DSD64"; }},
      {"dop output", [](LcdInput& i, LcdModeNames&) { i.outputDsdMode = 4; }},
      {"the default output", [](LcdInput& i, LcdModeNames&) { i.outputDsdMode = 0; }},
      {"a dsd route", [](LcdInput& i, LcdModeNames&) { i.dsdRoute = 2; }},
      {"native output", [](LcdInput& i, LcdModeNames&) { i.nativeDsdOutput = true; }},
      {"the native name", [](LcdInput&, LcdModeNames& n) { n.nativeDsd = u"NATIVE"; }},
      {"paused", [](LcdInput& i, LcdModeNames&) { i.state = 2; }},
      {"stopped", [](LcdInput& i, LcdModeNames&) { i.state = 0; }},
      {"playing again", [](LcdInput& i, LcdModeNames&) { i.state = 1; }},
  };
  // One cache lives through all the steps, as its kept texts are what the next step has to
  // replace.
  LcdStatusTextCache cache;
  for (const Step& step : steps) {
    step.change(in, names);
    const int before = cache.Formats();
    LcdTexts want;
    const bool wantAny = FormatLcdStatusTexts(in, names, want);
    // Frame 0 must format once and frame 1 not at all, so both expect the same count, before + 1.
    for (int frame = 0; frame < 2; ++frame) {
      const LcdTexts* got = nullptr;
      EXPECT_EQ(cache.Texts(in, names, got), wantAny) << step.name;
      // Checked before the reads below. It holds for the stopped step as well, where Texts returns
      // false but still hands out texts.
      ASSERT_NE(got, nullptr) << step.name;
      EXPECT_EQ(got->kind, want.kind) << step.name;
      EXPECT_EQ(got->mode, want.mode) << step.name;
      EXPECT_EQ(got->rate, want.rate) << step.name;
      EXPECT_EQ(cache.Formats(), before + 1) << step.name << ", frame " << frame;
    }
  }
}

TEST(PlaybackTextsTest, FooterSumsAtMostOnceASecondOrWhenTheListChanged) {
  std::map<std::u16string, double> durations{{u"a", 60}, {u"b", 120.4}, {u"c", -1}};
  // The map has u16string keys, so the view is copied into a string for the search. An unlisted
  // path gives 0.
  ListFooter footer([&](std::u16string_view p) {
    const auto it = durations.find(std::u16string(p));
    return it == durations.end() ? 0.0 : it->second;
  });
  CompactPaths queue{u"a", u"b", u"c", u"unknown"};
  ListFooter::Input in{u"a", true, &queue, nullptr, "queue", 1000};
  // 60 + 120.4 is 180.4, shown as 3:00. The -1 of c is left out; adding it would give 179.4 and
  // 2:59.
  EXPECT_EQ(footer.Text(in), u"1:00 / 3:00");
  EXPECT_EQ(footer.Recomputes(), 1);
  // A queue total exactly kQueueMaxAgeMs old is still reused; one millisecond more sums it again.
  in.nowMs += ListFooter::kQueueMaxAgeMs;
  footer.Text(in);
  EXPECT_EQ(footer.Recomputes(), 1);
  in.nowMs += 1;
  footer.Text(in);
  EXPECT_EQ(footer.Recomputes(), 2);
  queue.push_back(u"a");  // a count change sums again
  EXPECT_EQ(footer.Text(in), u"1:00 / 4:00");
  footer.MarkStale();
  footer.Text(in);
  // The third sum came from the added entry and the fourth from MarkStale, both without the time
  // moving.
  EXPECT_EQ(footer.Recomputes(), 4);

  // Another list: summed once, then reused until a second passed or its key changed.
  std::vector<std::u16string> list{u"b", u""};
  // The queue is passed here too, but the flag is false, so the list is summed: 120.4 for b and
  // nothing for the empty path.
  ListFooter::Input other{u"", false, &queue, &list, "folder:x", in.nowMs};
  EXPECT_EQ(footer.Text(other), u"0:00 / 2:00");
  footer.Text(other);
  EXPECT_EQ(footer.Recomputes(), 5);
  other.listKey = "folder:y";
  footer.Text(other);
  EXPECT_EQ(footer.Recomputes(), 6);
  // Unlike the queue's, a list's total is already summed again when its age equals kListMaxAgeMs.
  other.nowMs += ListFooter::kListMaxAgeMs;
  footer.Text(other);
  EXPECT_EQ(footer.Recomputes(), 7);
}

// A huge list is summed a slice a call: no call looks up more than a slice, the last whole total
// shows meanwhile, and a change of the list begins the sum again.
TEST(PlaybackTextsTest, FooterSumsAHugeListASliceACall) {
  size_t lookups = 0;
  ListFooter footer([&](std::u16string_view p) {
    ++lookups;
    return p == u"x" ? 1.0 : 0.0;
  });
  // Each entry lasts one second, so the total equals the number of entries. Two slices and 5
  // entries need three calls.
  CompactPaths queue(std::vector<std::u16string>(2 * ListFooter::kSumSlice + 5, u"x"));
  // The time stays at 1000 throughout, so no sum here starts because of age.
  ListFooter::Input in{u"", true, &queue, nullptr, "queue", 1000};
  // Makes n calls and returns the last text. The lookup count restarts before each call, so the
  // limit applies to a single call.
  const auto calls = [&](int n) {
    std::u16string text;
    for (int i = 0; i < n; ++i) {
      lookups = 0;
      text = footer.Text(in);
      EXPECT_LE(lookups, ListFooter::kSumSlice);
    }
    return text;
  };
  // No whole total exists yet, so zero shows instead of a partial sum.
  EXPECT_EQ(calls(2), u"0:00 / 0:00");
  EXPECT_TRUE(footer.SumPending());
  EXPECT_EQ(calls(1), u"0:00 / 11:06:45");  // 40,005 s
  EXPECT_FALSE(footer.SumPending());
  EXPECT_EQ(footer.Recomputes(), 1);

  // The list shrank: summed again, old total meanwhile.
  queue = std::vector<std::u16string>(ListFooter::kSumSlice + 1, u"x");
  // One entry more than a slice: this call leaves a single entry to sum, and the old total stays.
  EXPECT_EQ(calls(1), u"0:00 / 11:06:45");
  footer.MarkStale();  // changed again during the sum: it begins anew
  // Had the sum gone on instead of starting over, this call would have finished it and shown
  // 5:33:21.
  EXPECT_EQ(calls(1), u"0:00 / 11:06:45");
  EXPECT_EQ(calls(1), u"0:00 / 5:33:21");
  // The sum that was dropped halfway counts too: the first, the dropped one and its restart.
  EXPECT_EQ(footer.Recomputes(), 3);
}

}  // namespace
