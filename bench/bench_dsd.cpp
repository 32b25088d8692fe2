// The DSD chain (raw DSD read -> DoP packing -> output holder -> simulated endpoint draining as
// fast as it is fed, visualisation feed included) against a bare raw-DSD read loop of the same
// 60-second DSD128 file through the decoder plus a bare DopPacker::Pack of its bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "BenchPlayer.h"
#include "engine/DopPacker.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/MemPool.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "platform/sys/Clock.h"

namespace {

constexpr int kTrackSeconds = 60;
constexpr uint32_t kDsd128 = 5644800;
// DoP carries 16 DSD bits per channel in each PCM frame, so 5644800 / 16 gives 352800 frames a
// second.
constexpr uint32_t kDopRate = kDsd128 / 16;
constexpr uint32_t kDsfBlock = 4096;
constexpr auto kPoll = std::chrono::microseconds(500);

// Writes the low byte first whatever the host's byte order: PutLe(out, 28, 8) puts 0x1C, then
// seven zeros. Keep bytes at 8 or less, since a wider shift of a 64-bit value is undefined.
void PutLe(std::ofstream& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * i)));
}

// A stereo DSD128 DSF of pseudo-random bytes (LSB first, 4096-byte blocks per channel).
const std::string& TrackPath() {
  // The initialiser runs once per process, on the first call. Both benchmarks make that call ahead
  // of their loops, so generating the file is never timed.
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / "zelvo-bench-dsd128-60s.dsf").string();
    // A file from an earlier run is reused by name alone; after changing the length or content
    // generated below, change the name or delete the old file.
    if (std::filesystem::exists(p)) return p;
    const uint64_t perChannel = uint64_t{kDsd128} / 8 * kTrackSeconds;
    // Rounded up to whole blocks: 42336000 bytes per channel fill 10335 blocks and 3840 bytes of
    // another, so 10336 are written.
    const uint64_t blocks = (perChannel + kDsfBlock - 1) / kDsfBlock;
    const uint64_t dataBytes = blocks * kDsfBlock * 2;
    std::ofstream out(p, std::ios::binary);
    out << "DSD ";
    PutLe(out, 28, 8);
    // The size of the whole file: three headers of 28, 52 and 12 bytes, then the samples.
    PutLe(out, 28 + 52 + 12 + dataBytes, 8);
    PutLe(out, 0, 8);
    out << "fmt ";
    PutLe(out, 52, 8);
    PutLe(out, 1, 4);  // version
    PutLe(out, 0, 4);  // DSD raw
    PutLe(out, 2, 4);  // stereo
    PutLe(out, 2, 4);
    PutLe(out, kDsd128, 4);
    PutLe(out, 1, 4);  // LSB first
    // Counted in one-bit samples per channel, without the padding that completes the last block.
    PutLe(out, perChannel * 8, 8);
    PutLe(out, kDsfBlock, 4);
    PutLe(out, 0, 4);
    out << "data";
    PutLe(out, 12 + dataBytes, 8);
    std::vector<char> block(kDsfBlock);
    // A fixed seed gives the same bytes on every machine. The top byte is taken because the low
    // bits of such a generator repeat after short periods.
    uint32_t x = 12345;
    // One pass per channel block, as the two channels alternate block by block.
    for (uint64_t b = 0; b < blocks * 2; ++b) {
      for (char& c : block) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) std::fprintf(stderr, "cannot write %s\n", p.c_str());
    return p;
  }();
  return path;
}

// The decoder's raw DSD read loop with every block packed into DoP frames.
void BM_BareRawReadAndDopPack(benchmark::State& state) {
  const std::string& path = TrackPath();
  PoolBuf raw(MemCategory::AudioBuf, "bench.raw");
  PoolBuf packed(MemCategory::AudioBuf, "bench.dop");
  for (auto _ : state) {
    FFmpegAudioDecoder d;
    if (!d.Open(Utf8ToWide(path)) || !d.EnableRawDsdOutput()) {
      state.SkipWithError(d.LastError().c_str());
      break;
    }
    DopPacker packer;
    packer.Init(2, d.GetTrackInfo().dsdLsbFirst, DopPacker::kContainer32);
    int32_t frames = 0;
    int64_t total = 0;
    while (d.Read(raw, frames) && frames > 0) {
      total += packer.Pack(raw.data, frames, packed);
      benchmark::DoNotOptimize(packed.data);
    }
    // A failed read ends the loop just as the end of the track does, so the total tells them
    // apart: at least 59 of the 60 seconds, 20815200 frames, must have been packed.
    if (total < int64_t{kDopRate} * (kTrackSeconds - 1)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(total);
  }
  state.SetLabel("60 s DSD128: decoder raw read + DopPacker::Pack");
}

// Each iteration times a fresh Player from opening to teardown, as the baseline times its
// decoder's. Clock, endpoint and enumerator are declared outside the loop, so they outlive every
// Player.
void BM_DsdChainToSimEndpoint(benchmark::State& state) {
  const std::string& path = TrackPath();
  zsys::VirtualClock clock;
  clock.SetAutoAdvance(true);  // the device drains as fast as it is fed
  zsys::ScopedClock scopedClock(clock);
  zaudio::SimEndpointConfig cfg;
  cfg.exclusiveFormats = {zaudio::WaveFormat::Extensible(kDopRate, 2, 32, 24, false, 0x3)};
  auto ep = zaudio::SimEndpoint::Create(cfg);
  ep->SetCaptureEnabled(false);
  zaudio::SimEndpointEnumerator devices;
  devices.Add(ep);
  zaudio::ScopedDeviceEnumerator scopedDevices(devices);
  bench::SteadyAllocations steady;
  for (auto _ : state) {
    Player player;
    Player::Impl& e = *player.Engine();
    e.consoleQuiet.store(true);
    // Stored before Open, so DoP is already chosen when the track is opened.
    e.dsdMode.store(Player::Impl::kDsdDop);
    if (!player.Open(Utf8ToWide(path)) || !player.Play()) {
      state.SkipWithError(player.LastError().c_str());
      break;
    }
    // Overwritten each time, so the counters below show the last iteration played.
    steady = bench::PlayCountingSteadyAllocations(player, kTrackSeconds, kPoll);
    if (!e.finished.load() || player.OutputDsdMode() != 0) state.SkipWithError("did not finish");
  }
  state.counters["steady_new_calls"] = static_cast<double>(steady.news);
  state.counters["steady_pool_allocs"] = static_cast<double>(steady.poolAllocs);
  state.SetLabel("60 s DSD128: decoder->ring->vis->DoP->output holder->SimEndpoint");
}

// Wall time, because the default CPU time covers only the benchmark's own thread and would miss
// work done on others.
BENCHMARK(BM_BareRawReadAndDopPack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DsdChainToSimEndpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
