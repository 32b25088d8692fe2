/*
 * Looks up the name and the bytes per sample of a PCM format in one table, so the two cannot
 * disagree on which formats exist.
 */
#include "output/AudioOutputFormat.h"

namespace {

struct FormatRow {
  int32_t format;
  const char* name;
  int32_t bytes;
};

constexpr FormatRow kFormats[] = {
    {kPcmS16, "s16", 2},   {kPcmS24, "s24", 3},    {kPcmS32, "s32", 4},
    {kPcmFloat, "flt", 4}, {kPcmDouble, "dbl", 8},
};

// Null for a value without a row, kPcmUnknown included; both callers supply a fallback.
const FormatRow* Find(int32_t format) {
  for (const auto& row : kFormats)
    if (row.format == format) return &row;
  return nullptr;
}

}  // namespace

const char* PcmSampleFormatName(int32_t format) {
  const FormatRow* row = Find(format);
  return row ? row->name : "unknown";
}

int32_t PcmBytesPerSample(int32_t format) {
  const FormatRow* row = Find(format);
  return row ? row->bytes : 1;
}
