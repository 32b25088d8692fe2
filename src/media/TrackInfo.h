#pragma once
// Value record describing the open track of a decoder. Copies travel to the engine, the windows
// and the dialogs. A default-constructed record is the state of a closed decoder.

#include <cstdint>
#include <string>
#include <vector>

// One tag of a track, in display order.
struct TrackInfoTag {
  std::string key;    // the key as the container spells it ("artist", "REPLAYGAIN_TRACK_GAIN")
  std::string label;  // Chinese display label for known keys, otherwise the key again
  std::string value;  // repaired UTF-8 text
};

struct TrackInfo {
  std::u16string path;     // location passed to Open, as given
  int32_t sampleRate = 0;  // Hz; for DSD the DSD bit rate per channel
  int32_t channels = 0;
  double duration = 0.0;  // seconds; 0 when unknown
  int64_t bitRate = 0;    // bits per second of the coded stream; 0 when unknown
  std::string codecName;  // short decoder name ("CD-DA" for CD tracks)
  // The kind the bytes hold where the name says another one (".flac" for a FLAC stream named
  // .mp3); empty when the name says right or nothing was judged.
  std::u16string heldExtension;
  std::vector<TrackInfoTag> tags;
  bool isDsd = false;
  int32_t dsdBitRate = 0;   // per channel; 0 when not DSD
  bool dsdLsbFirst = true;  // earliest sample in the least significant bit
  bool hasVideo = false;    // a video stream that is not an attached picture
  bool seekable = true;
  bool hasTrackGain = false;
  float trackGain = 0.0f;  // dB
  bool hasTrackPeak = false;
  float trackPeak = 1.0f;  // linear full scale
  bool hasAlbumGain = false;
  float albumGain = 0.0f;  // dB
  bool hasAlbumPeak = false;
  float albumPeak = 1.0f;  // linear full scale
  // Valid bits of the source's samples (16 for CD audio, 24 for a 24-bit FLAC); 0 when the codec
  // has none (lossy codecs, DSD). An exclusive output keeps them when the device can.
  int32_t bitsPerSample = 0;
};
