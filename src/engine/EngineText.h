#pragma once
// Small engine utilities: the millisecond clock and the console texts.

#include <cstdint>
#include <string>

#include "media/TrackInfo.h"

// Milliseconds on the process clock (zsys::Clock).
int64_t MonotonicMs();

// "03:07" below an hour, "1:02:03" from one hour on; NaN, infinite or negative count as 0.
std::string FormatDuration(double seconds);

// The tag block printed after the console banner (lines end with '\n').
std::string TrackTagBlockText(const TrackInfo& info);
// Writes TrackTagBlockText to standard output.
void PrintTrackTagBlock(const TrackInfo& info);
