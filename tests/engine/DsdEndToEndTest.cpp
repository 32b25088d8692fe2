// DSD files end to end: FFmpeg decoder -> engine -> DoP on a simulated endpoint, or native DSD on
// a simulated DAC; what the device received is compared with the bytes in the file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/DopCapture.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "lib/text/Utf.h"
#include "output/KsBitReverse.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/AudioFixtures.h"
#include "support/DsdFixtures.h"
#include "support/TempDir.h"

namespace {

using zaudio::WaveFormat;

// 65536 bytes, an even count, so each channel fills exactly 32768 DoP frames with no odd byte left
// over.
constexpr int64_t kBytesPerChannel = 4096 * 16;

// Plays the file to its end; false when it did not finish.
bool PlayToEnd(Player& player, const std::filesystem::path& file) {
  Player::Impl& e = *player.Engine();
  e.consoleQuiet.store(true);
  EXPECT_TRUE(player.Open(Utf8ToWide(file.string()))) << player.LastError();
  EXPECT_TRUE(player.Play());
  // Waits for both the stopped state and the end of the engine's run, for at least 20 seconds of
  // real time before giving up. Playback advances on the virtual clock, so the caller must have a
  // ClockPump running.
  for (int i = 0; i < 20000 && (player.GetState() != 0 || e.running.load()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(e.finished.load()) << player.LastError();
  return e.finished.load();
}

// The file's DSD bytes of one channel as a DAC must receive them (most significant bit first).
std::vector<uint8_t> FileChannel(int channel, bool lsbFirst) {
  std::vector<uint8_t> out;
  for (int64_t i = 0; i < kBytesPerChannel; ++i) {
    // A file that stores the least significant bit first needs each byte mirrored: 0x01 is
    // expected as 0x80.
    const uint8_t b = ztest::DsdFixtureByte(channel, i);
    out.push_back(lsbFirst ? DsdReverseBits(b) : b);
  }
  return out;
}

// One row per container format: the writer that makes the file, and the bit order its bytes are
// stored in.
struct DsdFile {
  const char* name;
  bool (*write)(const std::filesystem::path&, int, int64_t);
  bool lsbFirst;
};
// Has exactly the signature of DsdFile::write, so both writers fit into one table.
bool WriteDffFile(const std::filesystem::path& path, int channels, int64_t bytesPerChannel) {
  return ztest::WriteDff(path, channels, bytesPerChannel);
}
const DsdFile kFiles[] = {{"a.dsf", ztest::WriteDsf, true}, {"a.dff", WriteDffFile, false}};

TEST(DsdEndToEndTest, DopCarriesEveryByteOfDsfAndDffFiles) {
  for (const DsdFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    ztest::TempDir dir;
    const auto file = dir / f.name;
    ASSERT_TRUE(f.write(file, 2, kBytesPerChannel));
    zsys::VirtualClock clock;
    zsys::ScopedClock scopedClock(clock);
    zaudio::SimEndpointConfig cfg;
    // Each 24-bit DoP sample carries 16 DSD bits, so 2822400 / 16 = 176400 Hz is the one exclusive
    // rate needed.
    cfg.exclusiveFormats = {WaveFormat::Extensible(176400, 2, 24, 24, false, 0x3)};
    auto ep = zaudio::SimEndpoint::Create(cfg);
    zaudio::SimEndpointEnumerator devices;
    devices.Add(ep);
    zaudio::ScopedDeviceEnumerator scopedDevices(devices);
    ztest::ClockPump pump(clock, 5);
    pump.Start();
    {
      // The inner scope destroys the Player while the pump still runs; a thread waiting on the
      // virtual clock during teardown would otherwise see no time pass.
      Player player;
      player.Engine()->dsdMode.store(Player::Impl::kDsdDop);
      ASSERT_TRUE(PlayToEnd(player, file));
    }
    pump.Stop();
    const auto streams = ztest::ExclusiveStreams(*ep);
    // A fallback to shared mode would leave no exclusive stream, and a reopen midway would leave
    // two.
    ASSERT_EQ(streams.size(), 1u);
    const std::vector<uint8_t> all = ep->Captured();
    const ztest::DopFrames dop =
        ztest::SplitDop(all.data() + streams[0].first, streams[0].second - streams[0].first, 2, 3);
    // Covers the whole stream, so the markers must also alternate through the idle prefill and
    // into the music.
    EXPECT_EQ(ztest::FirstMarkerFault(dop), -1);
    for (int ch = 0; ch < 2; ++ch) {
      // Every DoP frame holds two DSD bytes per channel, so an idle lead of 10 frames skips 20
      // bytes. Whatever follows must equal the file exactly, which also rules out extra bytes at
      // the end.
      const std::vector<uint8_t> body(dop.payload[ch].begin() + 2 * dop.idleLead,
                                      dop.payload[ch].end());
      EXPECT_TRUE(body == FileChannel(ch, f.lsbFirst)) << "channel " << ch << ": " << body.size();
    }
  }
}

TEST(DsdEndToEndTest, NativeDsdPlaysEveryByteOfDsfAndDffFiles) {
  for (const DsdFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    ztest::TempDir dir;
    const auto file = dir / f.name;
    ASSERT_TRUE(f.write(file, 2, kBytesPerChannel));
    ztest::DsdRig rig;
    rig.AddUsbDac();
    zaudio::SimKsPinSpec pin;
    pin.dataRanges = zaudio::BuildKsDataRanges({ztest::DsdRange(44100, 2822400)});
    rig.AddDacFilter(pin);
    ztest::ClockPump pump(rig.Clock(), 2);
    pump.Start();
    {
      Player player(AudioOut::kDsdNative);
      player.Engine()->dsdMode.store(Player::Impl::kDsdNative);
      player.Engine()->output.SetDeviceId(ztest::kDsdDacEndpointId);
      ASSERT_TRUE(PlayToEnd(player, file));
    }
    pump.Stop();
    const auto stream = rig.Ks().LastStream();
    ASSERT_TRUE(stream);
    const std::vector<uint8_t>& played = stream->played;
    // Counts bytes, not frames: the stream interleaves one byte per channel, left first, so the
    // body must begin at an even offset with a left byte.
    size_t lead = 0;
    while (lead < played.size() && played[lead] == ztest::kDsdIdle) ++lead;
    const std::vector<uint8_t> left = FileChannel(0, f.lsbFirst);
    const std::vector<uint8_t> right = FileChannel(1, f.lsbFirst);
    // Guards the indexing below, which reads 2 * 65536 = 131072 bytes past the lead.
    ASSERT_GE(played.size(), lead + 2 * kBytesPerChannel);
    bool same = true;
    for (int64_t i = 0; i < kBytesPerChannel && same; ++i)
      same = played[lead + 2 * i] == left[i] && played[lead + 2 * i + 1] == right[i];
    EXPECT_TRUE(same);
    // Idle bytes may follow the body here, but nothing else may.
    for (size_t i = lead + 2 * kBytesPerChannel; i < played.size(); ++i)
      ASSERT_EQ(played[i], ztest::kDsdIdle) << "after the body, at " << i;
  }
}

}  // namespace
