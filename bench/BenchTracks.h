#pragma once
// Audio files the benchmarks play, generated once with ffmpeg into the temporary folder and kept
// there for later runs.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// A 44.1 kHz s16 stereo FLAC file of `seconds` from the lavfi source (for example
// "anoisesrc=c=pink:r=44100:a=0.3:s=5"), named `name` in the temporary folder.
inline std::string GeneratedFlac(const char* name, int seconds, const char* source) {
  const std::string p = (std::filesystem::temp_directory_path() / name).string();
  if (!std::filesystem::exists(p)) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"" +
                            std::string(source) + ":d=" + std::to_string(seconds) +
                            "\" -ac 2 -ar 44100 -sample_fmt s16 -c:a flac \"" + p + "\"";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot generate %s\n", p.c_str());
  }
  return p;
}

}  // namespace bench
