#pragma once
// The tags of Ogg Vorbis and Opus files, read by our own code from the first pages: the first
// logical stream's identification packet (codec, rate, nominal bit rate, pre-skip) and its
// comment packet (Vorbis comments, the same entries as FLAC's). Without a nominal bit rate the
// bit rate is the size of the pages after the comment packet (the audio; an embedded picture is
// none of it) over the length, the length coming from the last page's granule position. Pictures
// (METADATA_BLOCK_PICTURE) are never taken for tags. Free functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "media/TrackTags.h"

// Failure texts through LastTagError and *error:
//   "无法打开文件", "读取 Ogg 文件失败", "Ogg 标签数据截断",
//   "不是 Vorbis 或 Opus 的 Ogg 文件" (the caller may try FFmpeg then).
bool ReadOggTags(std::u16string_view path, TrackTags& out, std::string* error, bool withLyrics);

// The first two packets of the first logical stream in the bytes of an Ogg file's start, as the
// reader assembles them. False when the bytes end before the second packet does.
struct OggHeaderPackets {
  std::string identification;
  std::string comment;
  uint32_t serial = 0;
  uint64_t bytesRead = 0;  // up to the end of the page that completed the comment packet
};
bool AssembleOggHeaders(std::string_view bytes, OggHeaderPackets& out);
