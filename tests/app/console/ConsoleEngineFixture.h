#pragma once
// The console tests' engine rig: a simulated device ("{sim}.dac": 48 kHz float shared, 16-bit at
// 48 and 384 kHz exclusive) and scripted decoders that know track files by their absolute paths,
// on the virtual clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/AudioDecoderHost.h"
#include "engine/AudioOut.h"
#include "engine/EngineTestSupport.h"
#include "lib/text/Utf.h"
#include "support/FakeDecoder.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"

namespace ztest {

class ConsoleEngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    zaudio::SimEndpointConfig cfg;
    cfg.id = u"{sim}.dac";
    cfg.mixFormat = zaudio::WaveFormat::Extensible(48000, 2, 32, 32, true, 0x3);
    cfg.exclusiveFormats =
        zaudio::SimFormatsAtRates({48000, 384000}, zaudio::WaveFormat::Pcm(48000, 2, 16));
    ep = audio.AddEndpoint(cfg);
    AudioDecoderHost::SetFactory([this](int32_t) { return decoders.Create(); });
    pump.Start();
  }
  void TearDown() override {
    decoders.ReleaseReads();
    pump.Stop();
    AudioDecoderHost::SetFactory({});
    AudioOut::SetFactory({});
  }
  // A track file the scripted decoders know by its absolute path.
  std::string AddTrack(const char* name, FakeTrack t) {
    const std::string path = (dir / name).string();
    WriteFile(path, "x");
    decoders.AddTrack(Utf8ToWide(path), std::move(t));
    return path;
  }

  SimAudioHarness audio;
  ClockPump pump{audio.Clock(), 5};
  std::shared_ptr<zaudio::SimEndpoint> ep;
  FakeDecoderFactory decoders;
  TempDir dir;
};

}  // namespace ztest
