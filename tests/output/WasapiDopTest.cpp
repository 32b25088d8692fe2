// DoP streams on the endpoint output: format search, idle prefill, full endpoint volume and its
// restore (at Close and, after a crash, at the next start).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/DopDiagLog.h"
#include "lib/text/Utf.h"
#include "output/EndpointVolumeSave.h"
#include "output/WasapiAudioOutput.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"

namespace {

using zaudio::Result;
using zaudio::SimEndpointConfig;
using zaudio::WaveFormat;

// Runs the endpoint output against a simulated device whose captured bytes, volume and mute can be
// read back. The DoP rate and channels are set before the open, since the open then picks the
// format, queues idle frames and forces the device's volume. The pending restore file ties the
// volume tests together: it appears when the volume is forced and goes when it is restored, so
// tests rewrite it by hand to act out an earlier run. The harness comes first in a test because
// the output opens its endpoints.
constexpr int32_t kDopRate = 176400;

std::string DopLog() {
  // The log is closed before the file is read, so that lines the logger may still hold are not
  // missed.
  DopDiagLog::Instance().Close();
  return ztest::ReadFile(WideToUtf8(GetLogsDir(true)) + "/dop-diag.log");
}

std::filesystem::path RestoreFile() {
  return std::filesystem::path(WideToUtf8(GetAppDataDir(true))) /
         WideToUtf8(kEndpointVolumeRestoreFile);
}

// A device with a single exclusive format, so the format search can end only on that one. Volume
// 0.3 and mute on both differ from the forced state, so a missing force or restore shows in either
// value.
SimEndpointConfig DopDevice(WaveFormat exclusive) {
  SimEndpointConfig c;
  c.id = u"{sim}.dac";
  c.name = u"USB DAC";
  c.bufferFrames = 64;
  c.exclusiveFormats = {exclusive};
  c.endpointScalar = 0.3f;
  c.endpointMute = true;
  return c;
}

TEST(WasapiDop, PrefillIsDopIdleWithAlternatingMarkers) {
  struct Case {
    WaveFormat format;
    std::vector<uint8_t> frame0;
    std::vector<uint8_t> frame1;
  };
  // Both layouts are little-endian with the marker in the top byte: 24 bits in a 32-bit container
  // put a zero padding byte first (8 bytes a frame), packed 24-bit has none (6 bytes a frame).
  const Case cases[] = {
      {WaveFormat::Extensible(kDopRate, 2, 32, 24, false, 3),
       {0x00, 0x69, 0x69, 0x05, 0x00, 0x69, 0x69, 0x05},
       {0x00, 0x69, 0x69, 0xFA, 0x00, 0x69, 0x69, 0xFA}},
      {WaveFormat::Extensible(kDopRate, 2, 24, 24, false, 3),
       {0x69, 0x69, 0x05, 0x69, 0x69, 0x05},
       {0x69, 0x69, 0xFA, 0x69, 0x69, 0xFA}},
  };
  for (const auto& c : cases) {
    ztest::SimAudioHarness h;
    auto ep = h.AddEndpoint(DopDevice(c.format));
    WasapiAudioOutput out;
    out.SetDop(true, kDopRate, 2);
    ASSERT_TRUE(out.Open()) << out.LastError();
    EXPECT_TRUE(out.IsExclusive());
    const auto releases = ep->Releases();
    ASSERT_EQ(releases.size(), 1u);
    // Idle has to be real data: a buffer released as silent would carry no markers, and a DAC
    // would drop out of DoP.
    EXPECT_FALSE(releases[0].silent);
    // Half of the 64-frame buffer is prefilled.
    EXPECT_EQ(releases[0].frames, 32u);
    const std::vector<uint8_t> cap = ep->Captured();
    const size_t fb = c.frame0.size();
    ASSERT_EQ(cap.size(), 32 * fb);
    for (size_t i = 0; i < 32; ++i) {
      const auto& want = i % 2 == 0 ? c.frame0 : c.frame1;
      ASSERT_EQ(0, std::memcmp(cap.data() + i * fb, want.data(), fb)) << "frame " << i;
    }
    // 32 frames: the last carried 0xFA, so the next one carries 0x05.
    EXPECT_FALSE(out.NextDopMarkerHigh());
    EXPECT_FALSE(out.TakeRateFallbackNotice(nullptr));
    // DoP data is never scaled.
    out.SetVolume(0.5f);
    // Drops the prefill from the capture, so that the comparison below sees only the written
    // frames.
    ep->ClearCapture();
    const std::vector<uint8_t> data(fb * 4, 0x77);
    // Nothing else moves this clock. One millisecond plays about 176 frames at 176400 Hz, more
    // than the 32 queued, so the write finds room without waiting.
    h.Clock().AdvanceMs(1);
    ASSERT_TRUE(out.Write(data.data(), static_cast<int32_t>(data.size())));
    EXPECT_EQ(ep->Captured(), data);
  }
}

TEST(WasapiDop, EndpointVolumeIsForcedFullAndRestoredAtClose) {
  ztest::SimAudioHarness h;
  auto ep = h.AddEndpoint(DopDevice(WaveFormat::Extensible(kDopRate, 2, 32, 24, false, 3)));
  WasapiAudioOutput out;
  out.SetDop(true, kDopRate, 2);
  ASSERT_TRUE(out.Open()) << out.LastError();
  EXPECT_FLOAT_EQ(ep->EndpointScalar(), 1.0f);
  EXPECT_FALSE(ep->EndpointMute());
  // The save must be on disk while the volume is forced, as it is all that a later start has to
  // restore from.
  EXPECT_TRUE(std::filesystem::exists(RestoreFile()));
  out.Close();
  EXPECT_FLOAT_EQ(ep->EndpointScalar(), 0.3f);
  EXPECT_TRUE(ep->EndpointMute());
  EXPECT_FALSE(std::filesystem::exists(RestoreFile()));
  // Read after the close, so that the log holds the restore line as well as the force and open
  // lines.
  const std::string log = DopLog();
  EXPECT_NE(log.find("Wasapi.DoP ForceEndpointVolume 0.300->1.0 mute 1->0"), std::string::npos);
  EXPECT_NE(log.find("DoP.EpVol restore scalar=0.300 mute=1"), std::string::npos);
  // The frame size follows the container, not the 24 valid bits: 2 channels of 4 bytes make 8.
  EXPECT_NE(log.find("Wasapi.Open DoP OK device=USB DAC rate=176400 ch=2 frameSize=8 bitsFmt=s32"),
            std::string::npos);
}

TEST(WasapiDop, VolumeForcedBeforeACrashIsRestoredAtTheNextStart) {
  ztest::SimAudioHarness h;
  auto ep = h.AddEndpoint(DopDevice(WaveFormat::Extensible(kDopRate, 2, 32, 24, false, 3)));
  std::string pending;
  {
    WasapiAudioOutput out;
    out.SetDop(true, kDopRate, 2);
    ASSERT_TRUE(out.Open()) << out.LastError();
    ASSERT_TRUE(std::filesystem::exists(RestoreFile()));
    // This process's own pending save belongs to a live output: the check at the first open
    // leaves it alone.
    EXPECT_EQ(RestorePendingEndpointVolumes(false), 0);
    EXPECT_FLOAT_EQ(ep->EndpointScalar(), 1.0f);
    // What a crash at this moment leaves behind: the pending file and the device at full volume.
    pending = ztest::ReadFile(RestoreFile());
  }
  // The output's end has already put the volume back, so the state a crash leaves is rebuilt here
  // from the copy of the file.
  ep->SetEndpointVolume(1.0f, false);
  ztest::WriteFile(RestoreFile(), pending);

  // A previous run's save is restored also by the check at an open.
  std::string previous = pending;
  // The run field follows the second space. In a line such as "0.250000 0 old {sim}.dac" the
  // spaces are at 8 and 10, so run is 11, and the next space at 14 gives a length of 3.
  const size_t run = previous.find(' ', previous.find(' ') + 1) + 1;
  previous.replace(run, previous.find(' ', run) - run, "previousrun");
  ztest::WriteFile(RestoreFile(), previous);
  EXPECT_EQ(RestorePendingEndpointVolumes(false), 1);
  EXPECT_FLOAT_EQ(ep->EndpointScalar(), 0.3f);
  EXPECT_TRUE(ep->EndpointMute());
  EXPECT_FALSE(std::filesystem::exists(RestoreFile()));
  EXPECT_EQ(RestorePendingEndpointVolumes(), 0);

  // At start everything pending is a previous run's.
  ep->SetEndpointVolume(1.0f, false);
  ztest::WriteFile(RestoreFile(), pending);
  // The line again carries this process's own run, which the check at an open skipped; without the
  // false argument the run does not matter.
  EXPECT_EQ(RestorePendingEndpointVolumes(), 1);
  EXPECT_FLOAT_EQ(ep->EndpointScalar(), 0.3f);
}

// The bad lines have no fields, a mute value of 7 and no run field. Two of them name the same
// device, and as the good line comes last the volume alone would not show that one was accepted;
// the count of 1 does.
TEST(WasapiDop, PendingFileIgnoresDamagedLines) {
  ztest::SimAudioHarness h;
  auto ep = h.AddEndpoint(DopDevice(WaveFormat::Extensible(kDopRate, 2, 32, 24, false, 3)));
  ep->SetEndpointVolume(1.0f, false);
  ztest::WriteFile(RestoreFile(),
                   "garbage\n0.5 7 old {sim}.dac\n0.4 1 {sim}.dac\n0.250000 0 old {sim}.dac\n");
  EXPECT_EQ(RestorePendingEndpointVolumes(), 1);
  EXPECT_FLOAT_EQ(ep->EndpointScalar(), 0.25f);
  EXPECT_FALSE(ep->EndpointMute());
}

TEST(WasapiDop, FullVolumeIsLeftAloneAndNotRecorded) {
  ztest::SimAudioHarness h;
  SimEndpointConfig c = DopDevice(WaveFormat::Extensible(kDopRate, 2, 32, 24, false, 3));
  c.endpointScalar = 1.0f;
  c.endpointMute = false;
  auto ep = h.AddEndpoint(c);
  EndpointVolumeSave save;
  // The name is given in lower case while the device is called "USB DAC": a difference in case
  // must not keep it from being found.
  EXPECT_TRUE(ForceEndpointVolumeFor(u"", u"usb dac", &save));
  EXPECT_FALSE(save.saved);
  // Not even a redundant set to full volume may reach the device.
  EXPECT_EQ(ep->EndpointVolumeSetCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(RestoreFile()));
}

TEST(WasapiDop, DopFailuresHaveTheirTexts) {
  WaveFormat floatish = WaveFormat::Extensible(kDopRate, 2, 32, 32, true, 3);
  floatish.subFormatStandard = false;  // a vendor float sub-format
  struct Case {
    SimEndpointConfig device;
    const char* error;
  };
  // A DoP sample needs 24 bits, 8 for the marker and 16 for DSD data, so a 16-bit format cannot
  // carry it.
  SimEndpointConfig only16 = DopDevice(WaveFormat::Extensible(kDopRate, 2, 16, 16, false, 3));
  SimEndpointConfig vendorFloat = DopDevice(floatish);
  // With the device's own format float too, the search does settle on a format and the open fails
  // on its kind, not for want of one.
  vendorFloat.deviceFormat = floatish;
  const Case cases[] = {
      {only16,
       "device does not support exclusive PCM for DoP (176400 Hz / 2 ch, need 24/32-bit). Pick "
       "the DAC in Output, allow exclusive mode in Windows sound settings, and close Foobar/ASIO "
       "apps using the device."},
      {vendorFloat,
       "DoP negotiated a float format (need 24/32-bit integer PCM); use ASIO DoP/Native."},
  };
  for (const auto& c : cases) {
    ztest::SimAudioHarness h;
    auto ep = h.AddEndpoint(c.device);
    WasapiAudioOutput out;
    out.SetDop(true, kDopRate, 2);
    EXPECT_FALSE(out.Open());
    EXPECT_EQ(out.LastError(), c.error);
    EXPECT_FLOAT_EQ(ep->EndpointScalar(), 0.3f);  // never forced
  }
  ztest::SimAudioHarness h;
  h.AddEndpoint(only16);
  WasapiAudioOutput out;
  // The device is the 16-bit one again, yet the text is about the rate: a missing rate is reported
  // ahead of the device's lack of a format.
  out.SetDop(true, 0, 2);
  EXPECT_FALSE(out.Open());
  EXPECT_EQ(out.LastError(), "DoP missing sample rate");
}

TEST(WasapiDop, WithoutADeviceIdADopDacIsFoundByName) {
  ztest::SimAudioHarness h;
  SimEndpointConfig speakers;
  speakers.id = u"{sim}.speakers";
  speakers.name = u"Speakers";
  // The speakers are added first, so an open that simply took the first endpoint would fail the
  // name check at the end.
  h.AddEndpoint(speakers);
  SimEndpointConfig dac = DopDevice(WaveFormat::Extensible(kDopRate, 2, 32, 24, false, 3));
  dac.name = u"TOPPING D90";
  h.AddEndpoint(dac);
  WasapiAudioOutput out;
  out.SetDop(true, kDopRate, 2);
  ASSERT_TRUE(out.Open()) << out.LastError();
  EXPECT_EQ(out.DeviceName(), u"TOPPING D90");
}

}  // namespace
