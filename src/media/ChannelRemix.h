#pragma once
// How a resampler maps the decoded channels onto the output's. FFmpeg's own defaults put a mono
// source on the centre at -3 dB (3 dB low on each channel of a stereo device) and leave a float
// downmix unnormalised, so a full-scale 5.1 frame peaks well above full scale. Here a mono source
// plays at full level on the front left and right, and every other mix is scaled so that a
// full-scale input stays within full scale.

#include "lib/ffmpeg/FFmpeg.h"

// Call on an allocated resampler before swr_init; false when the options cannot be set.
bool ApplyChannelRemix(SwrContext* swr, const AVChannelLayout* in, const AVChannelLayout* out);
