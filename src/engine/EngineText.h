#pragma once
// Small engine utilities: the millisecond clock and the console texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "media/TrackInfo.h"

// Milliseconds on the process clock (zsys::Clock).
int64_t MonotonicMs();

// "03:07" below an hour, "1:02:03" from one hour on; NaN, infinite or negative count as 0.
std::string FormatDuration(double seconds);

// The console's progress line at a position of a track of a duration (0 or less: unknown),
// beginning with '\r', with the whole second and the percent it shows.
struct ConsoleProgress {
  int64_t second = 0;
  int32_t percent = 0;
  std::string text;
};
ConsoleProgress ConsoleProgressLine(double position, double duration);

// What the console's output line says of the device the sound goes to.
struct ConsoleOutputFacts {
  std::string deviceId;    // the ALSA device ("" for the system's default)
  std::string deviceName;  // its description, which names a sound server it goes through
  bool exclusive = false;
  uint32_t bufferMs = 0;
};
// "PulseAudio (ALSA default), shared, buffer 40 ms" in the interface language.
std::string ConsoleOutputText(const ConsoleOutputFacts& facts);

// The tag block printed after the console banner (lines end with '\n').
std::string TrackTagBlockText(const TrackInfo& info);
// A tag's label in the interface language ("console.tag.<key>") for the known tags; others keep
// the label the reader gave (their own key).
std::string TrackTagLabel(const TrackInfoTag& tag);
// The columns a terminal gives text (UTF-8): two for East Asian wide letters, none for combining
// marks, one for the rest.
size_t ConsoleColumns(std::string_view text);
// The tag block of the track the console player starts (its decoder's info): a local file's texts
// as our own tag readers read them (UseOwnTagTexts: every value, where FFmpeg cuts a text at a
// zero byte), the decoder's tags for the rest.
std::string PlayingTagBlockText(const TrackInfo& info);
// Writes PlayingTagBlockText to standard output.
void PrintTrackTagBlock(const TrackInfo& info);
