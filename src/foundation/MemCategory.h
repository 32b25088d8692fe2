#pragma once
// Accounting categories of the memory pool.

#include <cstdint>

enum class MemCategory : int32_t {
  General,
  TrackMeta,
  CoverCache,
  ParseTemp,
  UiNode,
  DisplayDib,
  Lyrics,
  SkinAsset,
  AudioBuf,
};
