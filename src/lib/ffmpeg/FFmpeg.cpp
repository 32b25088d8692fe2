#define ZELVO_FFMPEG_TABLE_ONLY
#include "lib/ffmpeg/FFmpeg.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/dl/SharedLibrary.h"
#include "lib/ffmpeg/FFmpegLoad.h"

namespace zff {
namespace {

// The libraries by the major versions the program was built against.
constexpr char kAvFormat[] = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
constexpr char kAvCodec[] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr char kAvUtil[] = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr char kSwResample[] = "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);
// The quietest level of FFmpeg's log that is kept.
constexpr int kLogLevel = AV_LOG_WARNING;
// A line that never ends is handed on at this length.
constexpr size_t kMaxLogLine = 4096;
constexpr int kLevelMask = 0xff;  // the level's bits, without the colour FFmpeg may add above them

std::atomic<LogSink> gSink{nullptr};
// av_log_format_line2, taken from the table before the callback is installed.
std::atomic<decltype(&::av_log_format_line2)> gFormatLine{nullptr};

// FFmpeg's log callback: gathers the pieces of a line on the logging thread and hands the whole
// line to the sink. FFmpeg's own callback, which prints to stderr, is never used.
void LogCallback(void* object, int level, const char* format, va_list args) {
  const int plain = level & kLevelMask;
  if (plain > kLogLevel) return;
  const LogSink sink = gSink.load(std::memory_order_acquire);
  const auto formatLine = gFormatLine.load(std::memory_order_acquire);
  if (!sink || !formatLine) return;
  thread_local std::string pending;
  thread_local int printPrefix = 1;
  char piece[1024];
  const int n = formatLine(object, level, format, args, piece, sizeof(piece), &printPrefix);
  if (n < 0) return;
  pending.append(piece, std::min(static_cast<size_t>(n), sizeof(piece) - 1));
  const bool ended = !pending.empty() && pending.back() == '\n';
  if (!ended && pending.size() < kMaxLogLine) return;
  while (!pending.empty() && (pending.back() == '\n' || pending.back() == '\r')) pending.pop_back();
  if (!pending.empty()) sink(plain, pending.c_str());
  pending.clear();
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "zelvo: FFmpeg: %s\n", what.c_str());
  std::abort();
}

// Libraries the program cannot do without: their absence ends the program.
bool Fill(Functions& f, std::string* error) {
  zdl::SharedLibrary library;
#define ZELVO_FFMPEG_LOAD(name) &&library.Find(#name, f.name, error)
  const bool ok = library.Open({kAvFormat, kAvCodec, kAvUtil, kSwResample}, error)
                      ZELVO_FFMPEG_FUNCTIONS(ZELVO_FFMPEG_LOAD)
                          ZELVO_FFMPEG_NEWER_UTIL(ZELVO_FFMPEG_LOAD)
                              ZELVO_FFMPEG_NEWER_CODEC(ZELVO_FFMPEG_LOAD);
#undef ZELVO_FFMPEG_LOAD
  if (!ok) Fail(*error);
  f.av_log_set_level(kLogLevel);
  gFormatLine.store(f.av_log_format_line2, std::memory_order_release);
  f.av_log_set_callback(LogCallback);
  return true;
}

using Lazy = zdl::LazyTable<Functions, &Fill>;

}  // namespace

const Functions& Api() { return Lazy::Get().functions; }

bool Loaded() { return Lazy::Loaded(); }

void Load() { Lazy::Get(); }

void SetLogSink(LogSink sink) { gSink.store(sink, std::memory_order_release); }

}  // namespace zff
