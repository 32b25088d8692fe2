#define ZELVO_FFMPEG_TABLE_ONLY
#include "lib/ffmpeg/FFmpeg.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zff {
namespace {

// The libraries by the major versions the program was built against.
const char* const kLibraries[] = {
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
};
constexpr int kLogLevel = AV_LOG_ERROR;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "zelvo: FFmpeg: %s\n", what.c_str());
  std::abort();
}

Functions Load() {
  void* handles[std::size(kLibraries)] = {};
  for (size_t i = 0; i < std::size(kLibraries); ++i) {
    handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) Fail(std::string("cannot load ") + kLibraries[i] + ": " + dlerror());
  }
  Functions f;
  auto find = [&](const char* name) {
    for (void* h : handles) {
      if (void* p = dlsym(h, name)) return p;
    }
    Fail(std::string("no function ") + name);
  };
#define ZELVO_FFMPEG_LOAD(name) f.name = reinterpret_cast<decltype(f.name)>(find(#name));
  ZELVO_FFMPEG_FUNCTIONS(ZELVO_FFMPEG_LOAD)
  ZELVO_FFMPEG_NEWER_UTIL(ZELVO_FFMPEG_LOAD)
  ZELVO_FFMPEG_NEWER_CODEC(ZELVO_FFMPEG_LOAD)
#undef ZELVO_FFMPEG_LOAD
  f.av_log_set_level(kLogLevel);
  return f;
}

std::atomic<bool> g_loaded{false};

}  // namespace

const Functions& Api() {
  static const Functions functions = [] {
    Functions f = Load();
    g_loaded.store(true);
    return f;
  }();
  return functions;
}

bool Loaded() { return g_loaded.load(); }

}  // namespace zff
