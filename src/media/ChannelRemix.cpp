#include "media/ChannelRemix.h"

#include <vector>

#include "lib/ffmpeg/FFmpeg.h"

namespace {

// The largest sum of mix weights onto one output channel.
constexpr double kFullScale = 1.0;

}  // namespace

bool ApplyChannelRemix(SwrContext* swr, const AVChannelLayout* in, const AVChannelLayout* out) {
  if (!swr || !in || !out) return false;
  const int outChannels = out->nb_channels;
  const int left = av_channel_layout_index_from_channel(out, AV_CHAN_FRONT_LEFT);
  const int right = av_channel_layout_index_from_channel(out, AV_CHAN_FRONT_RIGHT);
  if (in->nb_channels == 1 && outChannels >= 2 && left >= 0 && right >= 0) {
    // One weight per output channel (one input column).
    std::vector<double> matrix(static_cast<size_t>(outChannels), 0.0);
    matrix[static_cast<size_t>(left)] = kFullScale;
    matrix[static_cast<size_t>(right)] = kFullScale;
    return swr_set_matrix(swr, matrix.data(), 1) >= 0;
  }
  return av_opt_set_double(swr, "rematrix_maxval", kFullScale, 0) >= 0;
}
