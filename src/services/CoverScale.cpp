#include "services/CoverScale.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kChannels = 4;

// The source pixels one target index covers and the covered fraction of each.
struct Taps {
  int32_t first = 0;
  std::vector<float> weights;
};

// In units where a source pixel is dst long and a target pixel src long, target index t covers
// [t * src, (t + 1) * src) and source index s covers [s * dst, (s + 1) * dst).
std::vector<Taps> MakeTaps(int32_t src, int32_t dst) {
  std::vector<Taps> taps(static_cast<size_t>(dst));
  for (int32_t t = 0; t < dst; ++t) {
    const int64_t begin = static_cast<int64_t>(t) * src;
    const int64_t end = begin + src;
    const int64_t firstSource = begin / dst;
    const int64_t lastSource = std::min<int64_t>((end - 1) / dst, src - 1);
    taps[t].first = static_cast<int32_t>(firstSource);
    for (int64_t s = firstSource; s <= lastSource; ++s) {
      const int64_t covered = std::min(end, (s + 1) * dst) - std::max(begin, s * dst);
      taps[t].weights.push_back(static_cast<float>(covered) / static_cast<float>(src));
    }
  }
  return taps;
}

void ReduceRow(const uint8_t* src, const std::vector<Taps>& columns, float* out) {
  for (size_t x = 0; x < columns.size(); ++x) {
    const Taps& t = columns[x];
    float acc[kChannels] = {};
    const uint8_t* p = src + static_cast<int64_t>(t.first) * kChannels;
    for (const float w : t.weights) {
      for (int c = 0; c < kChannels; ++c) acc[c] += w * p[c];
      p += kChannels;
    }
    for (int c = 0; c < kChannels; ++c) out[x * kChannels + c] = acc[c];
  }
}

}  // namespace

void AreaAverageReduce(const uint8_t* src, int32_t sw, int32_t sh, int64_t srcStride, uint8_t* dst,
                       int32_t dw, int32_t dh, int64_t dstStride) {
  const std::vector<Taps> columns = MakeTaps(sw, dw);
  const std::vector<Taps> rows = MakeTaps(sh, dh);
  const size_t rowFloats = static_cast<size_t>(dw) * kChannels;
  std::vector<float> acc(rowFloats);
  // A source row shared by two target rows is reduced once and kept.
  std::vector<float> lastReduced(rowFloats);
  int32_t lastRow = -1;
  for (int32_t y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Taps& t = rows[y];
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const int32_t sy = t.first + static_cast<int32_t>(k);
      if (sy != lastRow) {
        ReduceRow(src + static_cast<int64_t>(sy) * srcStride, columns, lastReduced.data());
        lastRow = sy;
      }
      const float w = t.weights[k];
      for (size_t i = 0; i < rowFloats; ++i) acc[i] += w * lastReduced[i];
    }
    uint8_t* out = dst + static_cast<int64_t>(y) * dstStride;
    for (size_t i = 0; i < rowFloats; ++i) {
      out[i] = static_cast<uint8_t>(std::min(255.0f, acc[i] + 0.5f));
    }
  }
}
