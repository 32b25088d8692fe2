// Decoding speed of FFmpegAudioDecoder against a bare FFmpeg loop over the same 10-minute files,
// and seek latency (median, p99). The files are made once per run with the ffmpeg tool.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lib/ffmpeg/FFmpeg.h"

#include "lib/ffmpeg/FFmpegPtr.h"
#include "lib/ffmpeg/FormatContext.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"

namespace {

// Sets both the length of the generated files and the range of the seek targets.
constexpr int kSeconds = 600;
// Must match the s=44100 written out in the ffmpeg command, which is not built from this constant;
// the realtime figure divides by it.
constexpr int kRate = 44100;
constexpr int kSeeks = 200;

struct BenchFiles {
  std::filesystem::path dir;
  std::filesystem::path flac;
  std::filesystem::path mp3;
  bool ok = false;

  BenchFiles() {
    // The clock's tick count in the name keeps runs started at different moments in separate
    // folders.
    dir = std::filesystem::temp_directory_path() /
          ("zelvo-bench-decoder-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    flac = dir / "ten.flac";
    mp3 = dir / "ten.mp3";
    // Two tones and a little noise: compresses like music rather than like pure noise.
    const std::string src =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"aevalsrc="
        "0.4*sin(2*PI*440*t)+0.05*(random(0)-0.5)|0.4*sin(2*PI*660*t)+0.05*"
        "(random(1)-0.5):s=44100:d=" +
        std::to_string(kSeconds) + "\" ";
    // A command that exits with 0 has succeeded. The MP3 is attempted only after the FLAC worked,
    // and when either fails the benchmarks skip themselves.
    ok = std::system((src + "-c:a flac \"" + flac.string() + "\"").c_str()) == 0 &&
         std::system((src + "-c:a libmp3lame -b:a 256k \"" + mp3.string() + "\"").c_str()) == 0;
  }
  ~BenchFiles() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(dir, ec);
  }
};

BenchFiles& Files() {
  av_log_set_level(AV_LOG_ERROR);
  // Built on first use, so a run that filters these benchmarks out never starts ffmpeg; the folder
  // is removed when the program exits.
  static BenchFiles files;
  return files;
}

const std::filesystem::path& FileFor(int which) { return which == 0 ? Files().flac : Files().mp3; }

// Demux, decode and convert to interleaved float with FFmpeg alone.
int64_t BareDecode(const std::filesystem::path& path, bool toFloat) {
  zff::FormatContext fmt;
  if (avformat_open_input(fmt.address(), path.string().c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(fmt.get(), nullptr);
  const int si = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* dec = avcodec_find_decoder(fmt->streams[si]->codecpar->codec_id);
  zff::CodecContext codec(avcodec_alloc_context3(dec));
  // The stream's parameters have to be in the context before avcodec_open2, as the decoder sets
  // itself up from them.
  avcodec_parameters_to_context(codec.get(), fmt->streams[si]->codecpar);
  avcodec_open2(codec.get(), dec, nullptr);
  zff::Packet pkt(av_packet_alloc());
  zff::Frame frame(av_frame_alloc());
  zff::Swr swr;
  std::vector<float> out;
  int64_t frames = 0;
  auto drain = [&] {
    // A negative result means either that more input is needed or that the stream has ended; both
    // end the loop, and the caller knows which applies.
    while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
      if (toFloat) {
        // Made from the first decoded frame, whose format, rate and layout are known for certain.
        // Input and output rates are equal, so only the sample format and the interleaving change.
        if (!swr) {
          SwrContext* s = nullptr;
          swr_alloc_set_opts2(&s, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                              &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                              frame->sample_rate, 0, nullptr);
          swr_init(s);
          swr.reset(s);
        }
        // Room for 64 frames more than went in, times the channels: 1152 stereo samples give (1152
        // + 64) * 2 = 2432 floats.
        out.resize(static_cast<size_t>(frame->nb_samples + 64) * frame->ch_layout.nb_channels);
        // Interleaved output is a single plane, so one pointer is enough.
        uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out.data())};
        frames += swr_convert(swr.get(), o, frame->nb_samples + 64,
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      } else {
        frames += frame->nb_samples;
      }
    }
  };
  while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == si) avcodec_send_packet(codec.get(), pkt.get());
    // The decoder holds its own reference to what it was sent, so the packet can be released and
    // reused for the next read.
    av_packet_unref(pkt.get());
    drain();
  }
  // A null packet tells the decoder that no input follows, and the drain after it collects the
  // frames it still held back.
  avcodec_send_packet(codec.get(), nullptr);
  drain();
  return frames;
}

AudioOutputFormat FloatStereo() {
  AudioOutputFormat f;
  f.sampleRate = kRate;
  f.channels = 2;
  // Two channels of 4-byte floats.
  f.frameBytes = 8;
  f.sampleFormat = kPcmFloat;
  return f;
}

// Frames are summed over all passes, and kIsRate divides by the measured time: 600 seconds of
// audio decoded in half a second shows as 1200.
void SetRealtime(benchmark::State& state, int64_t frames) {
  state.SetItemsProcessed(frames);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void BM_BareDecode(benchmark::State& state) {
  if (!Files().ok) return state.SkipWithError("could not make the bench files");
  int64_t frames = 0;
  for (auto _ : state) frames += BareDecode(FileFor(static_cast<int>(state.range(0))), false);
  SetRealtime(state, frames);
}

void BM_BareDecodeToFloat(benchmark::State& state) {
  if (!Files().ok) return state.SkipWithError("could not make the bench files");
  int64_t frames = 0;
  for (auto _ : state) frames += BareDecode(FileFor(static_cast<int>(state.range(0))), true);
  SetRealtime(state, frames);
}

void BM_DecoderToFloat(benchmark::State& state) {
  if (!Files().ok) return state.SkipWithError("could not make the bench files");
  int64_t frames = 0;
  for (auto _ : state) {
    // Opened anew each pass, so opening is timed here just as it is in BareDecode.
    FFmpegAudioDecoder d;
    if (!d.Open(Utf8ToWide(FileFor(static_cast<int>(state.range(0))).string())) ||
        !d.SetOutputFormat(FloatStereo())) {
      return state.SkipWithError(d.LastError().c_str());
    }
    PoolBuf buf;
    for (;;) {
      int32_t n = 0;
      // Zero frames marks the end of the file; a failed read ends the pass as well.
      if (!d.Read(buf, n) || n == 0) break;
      frames += n;
    }
  }
  SetRealtime(state, frames);
}

void BM_SeekLatency(benchmark::State& state) {
  if (!Files().ok) return state.SkipWithError("could not make the bench files");
  FFmpegAudioDecoder d;
  if (!d.Open(Utf8ToWide(FileFor(static_cast<int>(state.range(0))).string())) ||
      !d.SetOutputFormat(FloatStereo())) {
    return state.SkipWithError(d.LastError().c_str());
  }
  // A fixed seed gives the same targets in every run, so the latencies can be compared.
  std::mt19937 rng(1234);
  // Stops 5 seconds short of the end, at 595, so there is audio left to read after each seek.
  std::uniform_real_distribution<double> pos(0.0, kSeconds - 5.0);
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (int i = 0; i < kSeeks; ++i) {
      const double target = pos(rng);
      const auto t0 = std::chrono::steady_clock::now();
      PoolBuf buf;
      int32_t n = 0;
      d.Seek(target);
      d.Read(buf, n);  // the seek is done when its first block is there
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  // With 200 sorted samples the index is 200 * 99 / 100 = 198, the second slowest; the min keeps
  // the index inside the vector.
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

}  // namespace

// Argument 0 is the FLAC file, 1 the MP3 file.
BENCHMARK(BM_BareDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareDecodeToFloat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecoderToFloat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// One iteration already makes 200 seeks, and the percentiles are taken over those; each further
// one would clear the samples and start again.
BENCHMARK(BM_SeekLatency)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
