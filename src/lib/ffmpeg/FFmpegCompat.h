#pragma once
// The few FFmpeg calls newer than the 5.1 release Debian 12 ships, in one place. Each helper uses
// the library's own call when it exists and the 5.1 equivalent otherwise.

#include "lib/ffmpeg/FFmpeg.h"

namespace zff {

// Next entry of a dictionary after prev (nullptr: the first); nullptr at the end.
inline const AVDictionaryEntry* DictIterate(const AVDictionary* dict,
                                            const AVDictionaryEntry* prev) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 42, 100)
  return av_dict_iterate(dict, prev);
#else
  return av_dict_get(dict, "", prev, AV_DICT_IGNORE_SUFFIX);
#endif
}

// The stream's coded side data of the given type (codecpar->coded_side_data in newer releases,
// the stream's own side data in 5.1); nullptr when absent.
inline const uint8_t* StreamSideData(const AVStream* stream, AVPacketSideDataType type,
                                     size_t* size) {
  if (size) *size = 0;
  if (!stream) return nullptr;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 102)
  const AVPacketSideData* sd = av_packet_side_data_get(stream->codecpar->coded_side_data,
                                                       stream->codecpar->nb_coded_side_data, type);
  if (!sd) return nullptr;
  if (size) *size = sd->size;
  return sd->data;
#else
  for (int i = 0; i < stream->nb_side_data; ++i) {
    const AVPacketSideData& sd = stream->side_data[i];
    if (sd.type == type) {
      if (size) *size = sd.size;
      return sd.data;
    }
  }
  return nullptr;
#endif
}

}  // namespace zff
