/*
 * Makes the audio files the decoder tests read and decodes files with the ffmpeg tool for
 * comparison. FixturePath is the entry point: it creates the folder on first use, has MakeFixture
 * run ffmpeg or one of the two DSD writers, and remembers each path that succeeded. The mutex is
 * held for the whole call, so a second caller waits for the files instead of making them twice.
 * The DSD writers build the complete file in memory and take every sample byte from
 * DsdFixtureByte, so a test can recompute the expected data.
 */
#include "support/AudioFixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "support/TempDir.h"

namespace ztest {
namespace {

constexpr int kPcmRate = 44100;
constexpr int kOpusRate = 48000;
constexpr int kDsd64 = 2822400;
// One byte holds eight one-bit samples, so 2822400 bits per second are 352800 bytes.
constexpr int64_t kDsdBytesPerChannel = 352800 * 2;  // two seconds of DSD64
constexpr int kDsfBlock = 4096;

// FixtureInfo indexes this table by enum value, so the rows must stay in the order of
// AudioFixture.
const AudioFixtureInfo kInfos[] = {
    {"fixture.flac", kPcmRate, 2, static_cast<int64_t>(kPcmRate* kFixtureSeconds), true},
    {"fixture.mp3", kPcmRate, 2, static_cast<int64_t>(kPcmRate* kFixtureSeconds), true},
    {"fixture.wav", kPcmRate, 2, static_cast<int64_t>(kPcmRate* kFixtureSeconds), true},
    {"fixture.ogg", kPcmRate, 2, static_cast<int64_t>(kPcmRate* kFixtureSeconds), true},
    {"fixture.opus", kOpusRate, 2, static_cast<int64_t>(kOpusRate* kFixtureSeconds), true},
    {"fixture.m4a", kPcmRate, 2, static_cast<int64_t>(kPcmRate* kFixtureSeconds), false},
    {"fixture.dsf", kDsd64, 2, kDsdBytesPerChannel, false},
    {"fixture.dff", kDsd64, 2, kDsdBytesPerChannel, false},
};

std::mutex g_mutex;  // guards everything below
// The fixtures' folder lives for the whole run and goes with the process that made it; a forked
// child that exits leaves it to its parent.
struct FixtureFolder {
  std::unique_ptr<TempDir> dir;
  pid_t owner = 0;
  ~FixtureFolder() {
    // release() drops the pointer without running TempDir's destructor, so the child leaves the
    // folder alone.
    if (dir && getpid() != owner) static_cast<void>(dir.release());
  }
};
FixtureFolder g_folder;
std::map<AudioFixture, std::filesystem::path> g_made;
std::string g_error;

// Appends the lowest byte first: 28 in 8 bytes is 0x1C followed by seven zeros. PutBe writes the
// same bytes in reverse.
void PutLe(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutBe(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string EncodeArgs(AudioFixture f) {
  switch (f) {
    case AudioFixture::Flac:
      return "-c:a flac";
    case AudioFixture::Mp3:
      return "-c:a libmp3lame -b:a 192k -write_xing 1";
    case AudioFixture::Wav:
      return "-c:a pcm_s16le";
    case AudioFixture::Vorbis:
      return "-c:a libvorbis -q:a 4";
    case AudioFixture::Opus:
      // The source noise is 44100 Hz; it is resampled here to match the 48000 in kInfos.
      return "-c:a libopus -b:a 128k -ar 48000";
    case AudioFixture::M4a:
      return "-c:a aac -b:a 160k";
    default:
      return "";
  }
}

}  // namespace

const AudioFixtureInfo& FixtureInfo(AudioFixture fixture) {
  return kInfos[static_cast<int>(fixture)];
}

const std::string& FixtureError() { return g_error; }

bool RunFfmpeg(const std::string& args) {
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
  // A missing ffmpeg also gives false, since the shell then exits with a non-zero status.
  return std::system(cmd.c_str()) == 0;
}

uint8_t DsdFixtureByte(int channel, int64_t index) {
  // The + 1 keeps channel 0, index 0 from starting at zero, a value the shifts and the
  // multiplication would never change. The unsigned arithmetic wraps on purpose.
  uint64_t x = static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ull +
               static_cast<uint64_t>(channel) * 0xBF58476D1CE4E5B9ull + 1;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  return static_cast<uint8_t>(x);
}

bool WriteDsf(const std::filesystem::path& path, int channels, int64_t bytesPerChannel) {
  // Rounds up to whole blocks: 705600 bytes need 173 blocks of 4096, the last one holding 1088
  // real bytes.
  const int64_t blocks = (bytesPerChannel + kDsfBlock - 1) / kDsfBlock;
  const int64_t dataBytes = blocks * kDsfBlock * channels;
  std::string s;
  s += "DSD ";
  PutLe(s, 28, 8);
  // Total file size: the three headers of 28, 52 and 12 bytes make the 92 of kDsfDataOffset,
  // followed by the padded data.
  PutLe(s, 28 + 52 + 12 + static_cast<uint64_t>(dataBytes), 8);
  PutLe(s, 0, 8);  // no metadata chunk
  s += "fmt ";
  PutLe(s, 52, 8);
  PutLe(s, 1, 4);                      // version
  PutLe(s, 0, 4);                      // DSD raw
  PutLe(s, channels == 2 ? 2 : 1, 4);  // channel type
  PutLe(s, static_cast<uint64_t>(channels), 4);
  PutLe(s, kDsd64, 4);
  PutLe(s, 1, 4);  // bits per sample: LSB first
  // Counts real samples in bits per channel, without the padding, so a reader knows where the
  // signal ends.
  PutLe(s, static_cast<uint64_t>(bytesPerChannel) * 8, 8);
  PutLe(s, kDsfBlock, 4);
  PutLe(s, 0, 4);
  s += "data";
  PutLe(s, 12 + static_cast<uint64_t>(dataBytes), 8);
  for (int64_t b = 0; b < blocks; ++b) {
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < kDsfBlock; ++i) {
        const int64_t index = b * kDsfBlock + i;
        // Each channel fills a whole block before the next one follows; past the end of the signal
        // the block is filled with zeros.
        s.push_back(static_cast<char>(index < bytesPerChannel ? DsdFixtureByte(c, index) : 0));
      }
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  return static_cast<bool>(out);
}

bool WriteDff(const std::filesystem::path& path, int channels, int64_t bytesPerChannel,
              const std::string& extraProperties) {
  std::string prop;
  prop += "SND ";
  prop += "FS  ";
  PutBe(prop, 4, 8);
  PutBe(prop, kDsd64, 4);
  prop += "CHNL";
  PutBe(prop, 2 + 4 * static_cast<uint64_t>(channels), 8);
  PutBe(prop, static_cast<uint64_t>(channels), 2);
  for (int c = 0; c < channels; ++c) prop += (c == 0 ? "SLFT" : c == 1 ? "SRGT" : "C   ");
  prop += "CMPR";
  PutBe(prop, 4 + 1 + 14 + 1, 8);  // id, count byte, text, pad to even
  prop += "DSD ";
  prop.push_back(14);
  prop += "not compressed";
  prop.push_back(0);
  prop += extraProperties;
  const uint64_t dataBytes = static_cast<uint64_t>(bytesPerChannel) * channels;
  std::string s;
  s += "FRM8";
  // Chunk sizes leave out the chunk's own 12 bytes of id and size, so they are added for each
  // nested chunk: form type, FVER, PROP, then the sound data. A stereo fixture has 74 property
  // bytes and 1411200 data bytes, giving 4 + 16 + 86 + 1411212 = 1411318.
  const uint64_t formBody = 4 + (12 + 4) + (12 + prop.size()) + (12 + dataBytes);
  PutBe(s, formBody, 8);
  s += "DSD ";
  s += "FVER";
  PutBe(s, 4, 8);
  PutBe(s, 0x01050000, 4);
  s += "PROP";
  PutBe(s, prop.size(), 8);
  s += prop;
  s += "DSD ";
  PutBe(s, dataBytes, 8);
  for (int64_t i = 0; i < bytesPerChannel; ++i) {
    // Channels alternate byte by byte. The byte values equal those in the DSF, but here the first
    // sample is the highest bit, so the two files hold different signals.
    for (int c = 0; c < channels; ++c) s.push_back(static_cast<char>(DsdFixtureByte(c, i)));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  return static_cast<bool>(out);
}

namespace {

// Makes one fixture file; called with g_mutex held or from the parallel batch below.
bool MakeFixture(AudioFixture fixture, const std::filesystem::path& path) {
  const AudioFixtureInfo& info = FixtureInfo(fixture);
  // For the DSD fixtures, frames holds the bytes per channel, which is what the writers expect.
  if (fixture == AudioFixture::Dsf) return WriteDsf(path, info.channels, info.frames);
  if (fixture == AudioFixture::Dff) return WriteDff(path, info.channels, info.frames);
  const std::string tags = std::string("-metadata title=\"") + kFixtureTitle +
                           "\" -metadata artist=\"" + kFixtureArtist +
                           "\" -metadata REPLAYGAIN_TRACK_GAIN=\"" + kFixtureTrackGain +
                           "\" -metadata REPLAYGAIN_TRACK_PEAK=\"" + kFixtureTrackPeak + "\"";
  const std::string src = "-f lavfi -i \"anoisesrc=d=" + std::to_string(kFixtureSeconds) +
                          ":c=white:r=44100:a=0.4:seed=42\" -ac 2 ";
  return RunFfmpeg(src + EncodeArgs(fixture) + " " + tags + " \"" + path.string() + "\"");
}

constexpr AudioFixture kEncoded[] = {AudioFixture::Flac,   AudioFixture::Mp3,  AudioFixture::Wav,
                                     AudioFixture::Vorbis, AudioFixture::Opus, AudioFixture::M4a};

}  // namespace

std::filesystem::path FixturePath(AudioFixture fixture) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_made.find(fixture);
  if (it != g_made.end()) return it->second;
  if (!g_folder.dir) {
    g_folder.dir = std::make_unique<TempDir>();
    g_folder.owner = getpid();
  }
  const std::filesystem::path dir = g_folder.dir->Path();
  const bool encoded = fixture != AudioFixture::Dsf && fixture != AudioFixture::Dff;
  if (encoded) {
    // The first request makes every encoded fixture at once, one encoder process each.
    std::vector<std::thread> jobs;
    // One char per job, not vector<bool>: that packs its flags into shared bytes, and the threads
    // could not write neighbouring ones independently.
    std::vector<char> ok(std::size(kEncoded), 0);
    for (size_t i = 0; i < std::size(kEncoded); ++i) {
      // Files made earlier are kept, so a later call encodes again only what failed.
      if (g_made.count(kEncoded[i])) {
        ok[i] = 1;
        continue;
      }
      // The index is copied because the loop goes on changing it; ok and dir are referenced and
      // outlive the threads, which are joined below.
      jobs.emplace_back([i, &ok, &dir] {
        ok[i] = MakeFixture(kEncoded[i], dir / FixtureInfo(kEncoded[i]).name) ? 1 : 0;
      });
    }
    for (auto& j : jobs) j.join();
    // The map is filled here, after the joins, so the worker threads never touch it.
    for (size_t i = 0; i < std::size(kEncoded); ++i) {
      if (ok[i]) g_made[kEncoded[i]] = dir / FixtureInfo(kEncoded[i]).name;
    }
  } else {
    const std::filesystem::path path = dir / FixtureInfo(fixture).name;
    if (MakeFixture(fixture, path)) g_made[fixture] = path;
  }
  it = g_made.find(fixture);
  if (it == g_made.end()) {
    // Only the requested fixture decides the result; another format that failed in the same batch
    // is not reported.
    g_error = std::string("could not make ") + FixtureInfo(fixture).name;
    return {};
  }
  return it->second;
}

bool DecodeWithTool(const std::filesystem::path& file, std::vector<float>& samples) {
  samples.clear();
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -i \"" + file.string() +
                          "\" -f f32le -c:a pcm_f32le -";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return false;
  float buf[4096];
  size_t n = 0;
  // The tool's little-endian floats are read straight into memory, which needs a little-endian
  // host.
  while ((n = fread(buf, sizeof(float), 4096, pipe)) > 0)
    samples.insert(samples.end(), buf, buf + n);
  // When the tool fails the result is false, though samples may already hold what it wrote before
  // that.
  return pclose(pipe) == 0;
}

}  // namespace ztest
