#pragma once
// Short audio files for decoder tests, made once per test run into a shared temporary folder with
// the ffmpeg command-line tool (FLAC, MP3 with a LAME tag, WAV, Vorbis, Opus, M4A) and by the small
// DSF and DFF writers below. Signals are white noise with a fixed seed, so every block of samples
// is unique and a position can be found by matching.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ztest {

enum class AudioFixture { Flac, Mp3, Wav, Vorbis, Opus, M4a, Dsf, Dff };

struct AudioFixtureInfo {
  const char* name;  // file name in the cache folder
  int sampleRate;    // Hz (DSD: the DSD bit rate)
  int channels;
  int64_t frames;  // source frames (DSD: bytes per channel)
  bool gapless;    // decodes sample-exact against the ffmpeg tool
};

const AudioFixtureInfo& FixtureInfo(AudioFixture fixture);
// Path of the fixture, generating it on first use. Empty when it could not be made (then the
// reason is in FixtureError()).
std::filesystem::path FixturePath(AudioFixture fixture);
const std::string& FixtureError();

// Length in seconds of the PCM fixtures.
inline constexpr double kFixtureSeconds = 12.0;

// Tags the PCM fixtures carry (container metadata).
inline constexpr const char* kFixtureTitle = "Fixture Title";
inline constexpr const char* kFixtureArtist = "Fixture Artist";
inline constexpr const char* kFixtureTrackGain = "-6.50 dB";
inline constexpr const char* kFixtureTrackPeak = "0.912345";

// Decodes a file with the ffmpeg tool to interleaved float at its own rate and channel count.
bool DecodeWithTool(const std::filesystem::path& file, std::vector<float>& samples);

// Runs ffmpeg with the arguments (quoted by the caller); true on exit status 0.
bool RunFfmpeg(const std::string& args);

// Writes a DSD64 file of the given channel count and bytes per channel: DSF (LSB first, 4096-byte
// blocks per channel) or DFF (MSB first, interleaved). Byte values are pseudo-random and
// reproducible: DsdFixtureByte(channel, index). extraProperties are appended to the DFF's "SND "
// property chunk as they stand (whole sub-chunks).
bool WriteDsf(const std::filesystem::path& path, int channels, int64_t bytesPerChannel);
bool WriteDff(const std::filesystem::path& path, int channels, int64_t bytesPerChannel,
              const std::string& extraProperties = std::string());
uint8_t DsdFixtureByte(int channel, int64_t index);

// Offset of the first sample byte in files written by WriteDsf.
inline constexpr int64_t kDsfDataOffset = 92;

}  // namespace ztest
