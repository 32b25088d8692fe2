#define ZELVO_FFMPEG_TABLE_ONLY
#include "lib/ffmpeg/FFmpeg.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/dl/SharedLibrary.h"

namespace zff {
namespace {

// The libraries by the major versions the program was built against.
constexpr char kAvFormat[] = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
constexpr char kAvCodec[] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr char kAvUtil[] = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr char kSwResample[] = "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);
constexpr int kLogLevel = AV_LOG_ERROR;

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
  return true;
}

using Lazy = zdl::LazyTable<Functions, &Fill>;

}  // namespace

const Functions& Api() { return Lazy::Get().functions; }

bool Loaded() { return Lazy::Loaded(); }

}  // namespace zff
