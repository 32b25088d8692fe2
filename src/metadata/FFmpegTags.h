#pragma once
// Tags and durations through FFmpeg's demuxers, for every format without own tag code, for ZIP
// members and for MP3 and FLAC files on remote paths. Local files are opened by FFmpeg itself
// (file protocol only), remote paths through a 1 MiB buffer over the file layer, ZIP members
// through a 32 KiB buffer over the entry reader. MPEG audio names get the "mp3" demuxer first,
// then automatic detection.

#include <cstdint>
#include <string>
#include <string_view>

#include "media/TrackTags.h"

struct AVDictionary;
struct AVFormatContext;
namespace MediaSource {
class Location;
}

// Failure texts ("文件不是有效音频数据", "无法打开 ZIP 曲目读取标签", "无法打开文件读取标签")
// through LastTagError and *error. Takes no lock.
bool ReadTagsViaFFmpeg(const MediaSource::Location& path, TrackTags& out, std::string* error,
                       bool withLyrics);
bool ReadTagsViaFFmpeg(std::u16string_view path, TrackTags& out, std::string* error,
                       bool withLyrics);
// Seconds, -1.0 when no duration can be had. Holds the FFmpeg open lock for the whole probe.
double ProbeDurationSeconds(std::u16string_view path);

// The metadata key map; nothing for a null dictionary.
void ApplyFFmpegMetadata(const AVDictionary* dict, TrackTags& out, bool withLyrics);
// The container's metadata, then each audio stream's in stream order (later keys win); picture
// streams and other non-audio streams do not count.
void ApplyFormatMetadata(const AVFormatContext* ctx, TrackTags& out, bool withLyrics);
// kbit/s of the first audio stream with a bit rate, else of the container, else 0.
int32_t BitRateKbpsOf(const AVFormatContext* ctx);
// Bits per second to kbit/s, rounded to nearest.
int32_t KbpsFromBitsPerSecond(int64_t bitsPerSecond);
// The container's duration, else the first audio stream's by its time base; -1.0 for none.
double DurationSecondsOf(const AVFormatContext* ctx);
