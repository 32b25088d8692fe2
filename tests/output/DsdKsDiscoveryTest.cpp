// Pure rules of native DSD discovery: path matching and scoring, the data-range walker, the DSD
// range test, pin candidates, the pin rate check and the ring safety margin.

#include <gtest/gtest.h>

#include "output/DSDNativeOutput.h"
#include "output/KsDataRange.h"
#include "output/KsFilterDiscovery.h"
#include "output/KsPinStream.h"
#include "support/DsdFixtures.h"

namespace {

// Checks the rules that find and rate native DSD pins as tables of inputs and expected results,
// with no device opened. The path tests describe the hardware through Hw and compare it with
// device paths. The range and pin tests mostly build a driver's reply with BuildKsDataRanges and
// pass it to the walker or to NativePinCandidates. The tests share no state, so a case can be
// added to one table without touching the others.
UsbAudioHardwareInfo Hw(const std::u16string& hardwareId, const std::u16string& instanceId = u"") {
  UsbAudioHardwareInfo hw;
  hw.hardwareId = hardwareId;
  hw.instanceId = instanceId;
  return hw;
}

TEST(DsdKsPaths, VidPidAndDeviceMatching) {
  struct Case {
    std::u16string hardwareId;
    std::u16string instanceId;
    std::u16string path;
    std::u16string vidPid;
    bool device;
    bool instance;
  };
  const Case cases[] = {
      // VID/PID text matches lower-case paths although the whole id (with '\') is not in them.
      {u"USB\\VID_20B1&PID_000A", u"", u"\\\\?\\usb#vid_20b1&pid_000a&mi_00#7&1a2b#{x}\\wave",
       u"VID_20B1&PID_000A", true, false},
      // PID_ before VID_: no VID/PID text; matching rests on the instance id.
      {u"USB\\PID_000A&VID_20B1", u"USB\\VID_20B1&PID_000A\\7&1A2B",
       u"\\\\?\\usb#vid_20b1&pid_000a#7&1a2b#{x}", u"", true, true},
      {u"USB\\PID_000A&VID_20B1", u"", u"\\\\?\\usb#vid_20b1&pid_000a#7&1a2b#{x}", u"", false,
       false},
      // Another device.
      {u"USB\\VID_20B1&PID_000A", u"USB\\VID_20B1&PID_000A\\7&1A2B",
       u"\\\\?\\usb#vid_262a&pid_9302#1#{x}\\wave", u"VID_20B1&PID_000A", false, false},
  };
  for (const Case& c : cases) {
    const UsbAudioHardwareInfo hw = Hw(c.hardwareId, c.instanceId);
    EXPECT_EQ(ExtractVidPid(hw), c.vidPid) << WideToUtf8(c.path);
    EXPECT_EQ(PathMatchesDevice(c.path, hw), c.device) << WideToUtf8(c.path);
    // The instance id separates its parts with a backslash and the path with '#', and their letter
    // case differs too, so a plain text search would miss the match that the second case expects.
    EXPECT_EQ(PathMatchesInstanceId(c.path, hw), c.instance) << WideToUtf8(c.path);
  }
}

TEST(DsdKsPaths, ScoresAndSortOrder) {
  const UsbAudioHardwareInfo hw = Hw(u"USB\\VID_20B1&PID_0008", u"USB\\VID_20B1&PID_0008\\5&1");
  struct Case {
    std::u16string path;
    int32_t score;
  };
  // The sums show the parts of a score: 100 for a VID/PID match, 40 more when the instance id is
  // in the path too, 30 for wave, 80 for a DSD name and minus 80 for topo. The DAC's own topo path
  // thus scores 60 and still ranks above an unrelated wave path at 30.
  const Case cases[] = {
      {u"USB#VID_20B1&PID_0008#5&1#{a}\\WAVE_DSD", 140 + 30 + 80},
      {u"USB#VID_20B1&PID_0008#5&1#{a}\\wave", 140 + 30},
      {u"USB#VID_20B1&PID_0008#9&9#{a}\\wave", 100 + 30},
      {u"USB#VID_20B1&PID_0008#5&1#{a}\\topo", 140 - 80},
      {u"HDAUDIO#FUNC_01#{a}\\wave", 30},
      {u"HDAUDIO#FUNC_01#{a}\\topo", -80},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScoreKsPath(c.path, hw, true), c.score) << WideToUtf8(c.path);
  // With false as the last argument the DSD name earns nothing, so the same path drops from 250 to
  // 170.
  EXPECT_EQ(ScoreKsPath(cases[0].path, hw, false), 140 + 30);

  // Higher score first; equal scores in ascending code-unit order (a proper prefix first);
  // duplicates once.
  std::vector<std::u16string> paths = {
      u"HDAUDIO#B\\wave", u"USB#VID_20B1&PID_0008#5&1#{a}\\topo",
      u"HDAUDIO#A\\wave", u"USB#VID_20B1&PID_0008#5&1#{a}\\WAVE_DSD",
      u"HDAUDIO#A\\wave", u"HDAUDIO#A\\wave2"};
  // The HDAUDIO paths all score 30, so their text decides: A before B, and wave before wave2.
  SortKsPaths(paths, hw);
  const std::vector<std::u16string> expected = {
      u"USB#VID_20B1&PID_0008#5&1#{a}\\WAVE_DSD", u"USB#VID_20B1&PID_0008#5&1#{a}\\topo",
      u"HDAUDIO#A\\wave", u"HDAUDIO#A\\wave2", u"HDAUDIO#B\\wave"};
  EXPECT_EQ(paths, expected);
}

TEST(DsdKsDataRanges, WalkerStopsAtShortOrOverlongRanges) {
  using zaudio::KsDataRangeSpec;
  struct Case {
    const char* name;
    std::vector<KsDataRangeSpec> ranges;
    uint32_t truncateTo;
    size_t walked;
    bool truncated;
  };
  KsDataRangeSpec plain;
  plain.formatSize = 64;
  KsDataRangeSpec shortRange;
  shortRange.formatSize = 40;
  // Lengths are in bytes: an 8-byte head, then 88 for each audio range; truncateTo 0 keeps the
  // whole reply. Cutting at 8 + 88 + 60 leaves 60 bytes, too few for another range, and the walk
  // ends without reporting truncation. Cutting at 8 + 88 + 80 leaves enough to read a FormatSize
  // of 88 that reaches past the end, so truncated is set.
  const Case cases[] = {
      {"three whole ranges",
       {ztest::PcmRange(192000), plain, ztest::DsdRange(352800, 352800)},
       0,
       3,
       false},
      {"FormatSize under 64 stops and keeps what came before",
       {ztest::PcmRange(192000), shortRange, ztest::PcmRange(96000)},
       0,
       1,
       true},
      {"fewer than 64 bytes left",
       {ztest::PcmRange(192000), ztest::PcmRange(96000)},
       8 + 88 + 60,
       1,
       false},
      {"range reaching past the end",
       {ztest::PcmRange(192000), ztest::PcmRange(96000)},
       8 + 88 + 80,
       1,
       true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> reply = zaudio::BuildKsDataRanges(c.ranges, c.truncateTo);
    const std::vector<uint8_t> buffer = KsDataRangeBuffer(reply);
    const KsDataRangeWalk walk = WalkKsDataRanges(buffer.data(), buffer.size(), reply.size());
    EXPECT_EQ(walk.ranges.size(), c.walked) << c.name;
    EXPECT_EQ(walk.truncated, c.truncated) << c.name;
  }
  // Minimum and maximum differ here, so a walker that swapped the two fields would be caught.
  const std::vector<uint8_t> reply = zaudio::BuildKsDataRanges({ztest::DsdRange(1000, 2822400)});
  const KsDataRangeWalk walk = WalkKsDataRanges(reply.data(), reply.size(), reply.size());
  ASSERT_EQ(walk.ranges.size(), 1u);
  EXPECT_EQ(walk.ranges[0].minFrequency, 1000u);
  EXPECT_EQ(walk.ranges[0].maxFrequency, 2822400u);
  EXPECT_EQ(walk.ranges[0].maxBits, 1u);
}

TEST(DsdKsDataRanges, DsdCapableRanges) {
  auto range = [](zaudio::KsGuid major, zaudio::KsGuid sub, uint32_t size, uint32_t maxBits) {
    KsDataRange r;
    r.formatSize = size;
    r.majorFormat = major;
    r.subFormat = sub;
    // Only a range of at least 88 bytes carries the frequency and bit fields. For a smaller one
    // maxBits is still filled in here, to show that the rule does not rely on it.
    r.hasAudio = size >= 88;
    r.maxBits = maxBits;
    return r;
  };
  const zaudio::KsGuid other{0xDEADBEEF, 1, 2, {3}};
  struct Case {
    const char* name;
    KsDataRange r;
    bool dsd;
  };
  // PCM, float and null subtypes pass at one bit, and PCM needs the audio fields to prove it.
  // Analog fails even at one bit. An unknown subtype passes without audio fields, provided the
  // major type is audio or null and the range has at least 64 bytes.
  const Case cases[] = {
      {"PCM 88 bytes 1 bit", range(zaudio::kKsTypeAudio, zaudio::kKsSubtypePcm, 88, 1), true},
      {"PCM 8 bits", range(zaudio::kKsTypeAudio, zaudio::kKsSubtypePcm, 88, 8), false},
      {"PCM 64 bytes", range(zaudio::kKsTypeAudio, zaudio::kKsSubtypePcm, 64, 1), false},
      {"null subtype 1 bit", range(zaudio::kKsTypeAudio, zaudio::KsGuid{}, 88, 1), true},
      {"float 1 bit", range(zaudio::kKsTypeAudio, zaudio::kKsSubtypeIeeeFloat, 88, 1), true},
      {"analog", range(zaudio::kKsTypeAudio, zaudio::kKsSubtypeAnalog, 88, 1), false},
      {"vendor subtype", range(zaudio::kKsTypeAudio, other, 64, 0), true},
      {"wildcard major", range(zaudio::KsGuid{}, other, 64, 0), true},
      {"other major", range(other, other, 88, 1), false},
      {"short", range(zaudio::kKsTypeAudio, other, 60, 0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDsdCapableRange(c.r), c.dsd) << c.name;
}

TEST(DsdKsDataRanges, GuidNames) {
  EXPECT_EQ(KsGuidName(zaudio::kKsTypeAudio), "AUDIO");
  EXPECT_EQ(KsGuidName(zaudio::KsGuid{}), "TYPE*");
  EXPECT_EQ(KsGuidName(zaudio::kKsSubtypePcm), "PCM");
  EXPECT_EQ(KsGuidName(zaudio::kKsSubtypeIeeeFloat), "FLOAT");
  EXPECT_EQ(KsGuidName(zaudio::kKsSpecifierWaveFormatEx), "WAVEFORMATEX");
  // A GUID without a short name is written as its first three groups in hex.
  EXPECT_EQ(KsGuidName(zaudio::kKsSubtypeAnalog), "6DBA3190-67BD-11CF");
}

TEST(DsdKsPins, CandidatesFollowTheRangeWindows) {
  struct Case {
    const char* name;
    std::vector<zaudio::KsDataRangeSpec> ranges;
    int32_t bitRate;
    std::vector<int32_t> rates;
    bool sawDsd;
  };
  zaudio::KsDataRangeSpec nullSub = ztest::DsdRange(0, 0);
  nullSub.subFormat = zaudio::KsGuid{};
  // Two rates are possible: the bit rate and an eighth of it, so 2822400 gives 352800 first. At
  // 11289600 the byte rate 1411200 is already above 384000, so nothing is left; and because a DSD
  // range was seen, the PCM 8/1 fallback is not used either. A bit rate of 0 counts as 2822400,
  // and a window of 0 to 0 sets no limit.
  const Case cases[] = {
      {"byte rate first", {ztest::DsdRange(44100, 2822400)}, 2822400, {352800, 2822400}, true},
      {"bit-rate window only", {ztest::DsdRange(2822400, 2822400)}, 2822400, {2822400}, true},
      {"no DSD range: PCM 8/1 at both rates",
       {ztest::PcmRange(384000)},
       2822400,
       {352800, 2822400},
       false},
      {"no DSD range, no rate", {}, 0, {352800, 2822400}, false},
      {"rate outside every window", {ztest::DsdRange(44100, 384000)}, 11289600, {}, true},
      {"null subtype unbounded", {nullSub}, 5644800, {705600, 5644800}, true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> reply = zaudio::BuildKsDataRanges(c.ranges);
    bool saw = false;
    const auto candidates =
        NativePinCandidates(KsDataRangeBuffer(reply), reply.size(), c.bitRate, saw);
    std::vector<int32_t> rates;
    for (const auto& k : candidates) rates.push_back(k.rate);
    EXPECT_EQ(rates, c.rates) << c.name;
    EXPECT_EQ(saw, c.sawDsd) << c.name;
    for (const auto& k : candidates) {
      // The candidate must carry a concrete subtype, so a null one in the range becomes PCM.
      if (c.name == std::string("null subtype unbounded")) {
        EXPECT_EQ(k.subFormat, zaudio::kKsSubtypePcm);
      }
      if (!saw) {
        EXPECT_EQ(k.containerBits, 8);
        EXPECT_EQ(k.validBits, 1);
      }
    }
  }
}

TEST(DsdKsPins, RateCheckOfAnOpenedPin) {
  struct Case {
    int32_t got;
    int32_t bitRate;
    bool accepted;
  };
  // The pin may run at the bit rate or an eighth of it, with a small tolerance. 2836512 is 14112
  // above 2822400, exactly 0.5 %, and passes; 354800 is 2000 above 352800, about 0.57 %, and
  // fails. Zero on either side is refused.
  const Case cases[] = {
      {352800, 2822400, true},   {2822400, 2822400, true}, {176400, 2822400, false},
      {352900, 2822400, true},   {354800, 2822400, false}, {2836512, 2822400, true},
      {1411200, 11289600, true}, {0, 2822400, false},      {352800, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PinRateAccepted(c.got, c.bitRate), c.accepted) << c.got << " for " << c.bitRate;
}

TEST(DsdKsRing, SafetyMargin) {
  struct Case {
    uint32_t ring;
    int32_t frame;
    int32_t rate;
    uint32_t margin;
  };
  // Ten milliseconds are rate times frame bytes divided by 100: 352800 * 2 / 100 = 7056. In the
  // fifth case a quarter of 1024 is 256, cut to 42 whole frames of 6 bytes. In the last, ten
  // milliseconds are 8 bytes and an eighth is 128, so 32 frames of 8 bytes decide.
  const Case cases[] = {
      {65536, 2, 352800, 8192},       // 10 ms is 7056, raised to an eighth of the ring
      {1048576, 2, 1411200, 131072},  // DSD256: an eighth of a large ring
      {65536, 2, 2822400, 16384},     // 10 ms = 56448 would pass half the ring: a quarter instead
      {65536, 0, 0, 8192},            // unknown format: 4096 raised to an eighth
      {1024, 6, 352800, 252},         // a quarter of the ring, whole frames
      {1024, 8, 100, 256},            // at least 32 frames
  };
  for (const Case& c : cases)
    EXPECT_EQ(KsSafetyMargin(c.ring, c.frame, c.rate), c.margin) << c.ring << "/" << c.rate;
}

}  // namespace
