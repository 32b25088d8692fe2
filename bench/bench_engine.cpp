// The whole playback chain (FFmpeg decoder -> engine -> WASAPI output -> simulated device that
// drains as fast as it is fed) against a bare FFmpeg decode of the same 10-minute FLAC.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "BenchPlayer.h"
#include "BenchTracks.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/MemPool.h"
#include "lib/ffmpeg/FFmpegPtr.h"
#include "lib/ffmpeg/FormatContext.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"
#include "output/WasapiAudioOutput.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "platform/sys/Clock.h"

namespace {

// Length of the silence written and of the playing time handed to the allocation count. TrackPath
// spells out the same 600 seconds by itself, so the two have to change together.
constexpr int kTrackSeconds = 600;
constexpr auto kPoll = std::chrono::microseconds(500);

// The function-local static makes the track on the first call and keeps its path for the rest of
// the process. The benchmarks call this ahead of their timing loops, so generating the file is not
// measured.
const std::string& TrackPath() {
  static const std::string path = bench::GeneratedFlac("zelvo-bench-engine-10min.flac", 600,
                                                       "anoisesrc=c=pink:r=44100:a=0.3:s=3");
  return path;
}

// Decodes the whole file with libavformat/libavcodec alone; returns the samples decoded.
int64_t BareDecode(const std::string& path) {
  zff::FormatContext fmt;
  if (avformat_open_input(fmt.address(), path.c_str(), nullptr, nullptr) < 0) return -1;
  if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return -1;
  // Gives the index of the chosen audio stream, or a negative error code when the file has none.
  const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) return -1;
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
  zff::CodecContext ctx(avcodec_alloc_context3(codec));
  // The decoder takes its stream parameters and extradata from the context when it opens, so they
  // have to be copied in before avcodec_open2.
  avcodec_parameters_to_context(ctx.get(), fmt->streams[stream]->codecpar);
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return -1;
  zff::Packet pkt(av_packet_alloc());
  zff::Frame frame(av_frame_alloc());
  int64_t samples = 0;
  while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
    // Declared ahead of both continue statements, so a packet of another stream or a rejected one
    // is covered too before pkt is reused for the next read.
    zff::PacketRef ref(pkt.get());
    if (pkt->stream_index != stream) continue;
    if (avcodec_send_packet(ctx.get(), pkt.get()) < 0) continue;
    // One packet may yield no frame or several. A negative result means that the decoder wants
    // more input or has failed, and either way the next packet is read.
    while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
      // nb_samples counts per channel: 600 s at 44100 Hz come to 26,460,000, whatever the number
      // of channels.
      samples += frame->nb_samples;
      benchmark::DoNotOptimize(frame->data[0]);
      av_frame_unref(frame.get());
    }
  }
  return samples;
}

void BM_BareFFmpegDecode(benchmark::State& state) {
  const std::string& path = TrackPath();
  for (auto _ : state) {
    const int64_t n = BareDecode(path);
    // Covers both -1, a file that could not be opened for decoding, and 0, a file that gave no
    // samples.
    if (n <= 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel("10-minute FLAC");
}

// The decoder alone, converting to the device format the chain uses (s16, 44100 Hz, stereo).
void BM_DecoderAlone(benchmark::State& state) {
  const std::string& path = TrackPath();
  // Lives outside the loop, so the later iterations read into the same buffer as the first.
  PoolBuf buf(MemCategory::AudioBuf, "bench.pcm");
  for (auto _ : state) {
    // A new decoder for each iteration starts at the beginning of the file, and its opening is
    // part of the measured time.
    FFmpegAudioDecoder d;
    if (!d.Open(Utf8ToWide(path)) ||
        !d.SetOutputFormat(AudioOutputFormat{44100, 2, 4, kPcmS16, 3})) {
      state.SkipWithError(d.LastError().c_str());
      break;
    }
    int32_t frames = 0;
    int64_t total = 0;
    while (d.Read(buf, frames) && frames > 0) total += frames;
    benchmark::DoNotOptimize(total);
  }
}

// The output and the simulated device alone: 10 minutes of silence in 40 ms writes.
void BM_OutputAloneToSimEndpoint(benchmark::State& state) {
  // The clock is installed before the endpoint and the output exist. Locals are destroyed in
  // reverse order, so it also outlasts them.
  zsys::VirtualClock clock;
  clock.SetAutoAdvance(true);
  zsys::ScopedClock scopedClock(clock);
  zaudio::SimEndpointConfig cfg;
  cfg.mixFormat = zaudio::WaveFormat::Pcm(44100, 2, 16);
  auto ep = zaudio::SimEndpoint::Create(cfg);
  ep->SetCaptureEnabled(false);
  zaudio::SimEndpointEnumerator devices;
  devices.Add(ep);
  zaudio::ScopedDeviceEnumerator scopedDevices(devices);
  // 44100 / 25 = 1764 frames, which is 40 ms.
  constexpr int32_t kChunkFrames = 44100 / 25;
  // Four bytes per frame (two 16-bit channels) make 7056 bytes, zeroed by the vector and therefore
  // silent.
  std::vector<uint8_t> chunk(kChunkFrames * 4);
  for (auto _ : state) {
    WasapiAudioOutput out;
    if (!out.Open()) {
      state.SkipWithError(out.LastError().c_str());
      break;
    }
    // 600 * 25 = 15,000 writes of 1764 frames are 26,460,000 frames, exactly ten minutes.
    for (int i = 0; i < kTrackSeconds * 25; ++i) out.Write(chunk.data(), chunk.size());
    out.Close();
  }
}

// Clock and device are set up as in BM_OutputAloneToSimEndpoint, so its time and that of
// BM_DecoderAlone help to tell where the chain's time goes.
void BM_PlayerChainToSimEndpoint(benchmark::State& state) {
  const std::string& path = TrackPath();
  zsys::VirtualClock clock;
  clock.SetAutoAdvance(true);  // the device drains as fast as it is fed
  zsys::ScopedClock scopedClock(clock);
  zaudio::SimEndpointConfig cfg;
  cfg.mixFormat = zaudio::WaveFormat::Pcm(44100, 2, 16);
  auto ep = zaudio::SimEndpoint::Create(cfg);
  ep->SetCaptureEnabled(false);
  zaudio::SimEndpointEnumerator devices;
  devices.Add(ep);
  zaudio::ScopedDeviceEnumerator scopedDevices(devices);
  // Overwritten by each iteration, so the counters after the loop show the last run only.
  bench::SteadyAllocations steady;
  for (auto _ : state) {
    Player player;
    Player::Impl& e = *player.Engine();
    // This switch and the crossfade one are set before Open and Play, so they hold from the first
    // block.
    e.consoleQuiet.store(true);
    // Track crossfade on puts every block through the read-ahead ring (two more copies).
    e.trackCrossfadeEnabled.store(state.range(0) != 0);
    if (!player.Open(Utf8ToWide(path)) || !player.Play()) {
      state.SkipWithError(player.LastError().c_str());
      break;
    }
    steady = bench::PlayCountingSteadyAllocations(player, kTrackSeconds, kPoll);
    // A run that stopped early would otherwise pass for a fast one.
    if (!e.finished.load()) state.SkipWithError("did not play to the end");
  }
  state.counters["steady_new_calls"] = static_cast<double>(steady.news);
  state.counters["steady_pool_allocs"] = static_cast<double>(steady.poolAllocs);
  state.SetLabel("10-minute FLAC, decoder->gain->output holder->SimEndpoint");
}

BENCHMARK(BM_BareFFmpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecoderAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OutputAloneToSimEndpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Wall time is reported because the benchmark thread's CPU time would leave out work done on other
// threads.
BENCHMARK(BM_PlayerChainToSimEndpoint)
    ->ArgName("ring")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
