// Writing side of the tag service: tags, ratings and ReplayGain values of MP3 and FLAC files, also
// inside ZIP archives.

#include <algorithm>
#include <functional>

#include "foundation/PoolBuf.h"
#include "lib/text/Utf.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "metadata/FlacTags.h"
#include "metadata/Id3v2Tag.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagError.h"
#include "metadata/TagService.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr size_t kYearChars = 4;
constexpr int kMaxStars = 5;
constexpr uint64_t kZipCopyBlockBytes = 65536;
constexpr uint32_t kZipTempPermissions = 0600;

// Writes one field set of the record.
void FillFields(Id3TagFields& f, const TrackTags& t, bool withLyricsAndRating) {
  f.present = true;
  f.title = SharedTextView(t.title);
  f.artist = SharedTextView(t.artist);
  f.album = SharedTextView(t.album);
  f.year = SharedTextView(t.year);
  f.comment = t.comment;
  f.genre = SharedTextView(t.genre);
  f.track = t.trackNumber;
  if (withLyricsAndRating) {
    f.lyrics = t.lyrics;
    f.rating = t.rating;
  } else {
    f.year.resize(std::min(f.year.size(), kYearChars));
    f.rating = 0;
  }
}

// A track inside a ZIP archive is copied out into a private temporary file (named by the prefix,
// with the entry's extension), rewritten there by the inner writer and put back into the
// archive. The temporary is removed on every path.
bool RewriteZipMember(std::u16string_view location, const std::u16string& archive,
                      const std::u16string& entry, const char* prefix, const char* poolTag,
                      const std::function<bool(const std::u16string&, std::string&)>& inner,
                      const char* innerFailureText, std::string& error) {
  zfs::File temp;
  std::u16string tempPath;
  const std::u16string name = zfs::JoinPath(zfs::TempDirectory(), Utf8ToWide(prefix));
  if (!temp.CreateUnique(name, ZipAudio::EntryExtension(location), kZipTempPermissions,
                         &tempPath)) {
    error = "无法创建临时文件";
    return false;
  }
  struct Remover {
    const std::u16string& path;
    ~Remover() { zfs::DeleteFile(path); }
  } remover{tempPath};

  ZipEntryReader reader;
  std::string text;
  if (!ZipAudio::OpenEntry(location, reader, &text)) {
    error = TextOr(text, "无法从 ZIP 读取曲目");
    return false;
  }
  PoolBuf block(MemCategory::ParseTemp, poolTag);
  if (block.Reserve(kZipCopyBlockBytes)) {
    for (;;) {
      const int32_t n = reader.Read(block.data, static_cast<int32_t>(block.size));
      if (n < 0) {
        error = "读取 ZIP 曲目失败";
        return false;
      }
      if (n == 0) break;
      if (!temp.Write(block.data, static_cast<size_t>(n))) {
        error = "写出临时文件失败";
        return false;
      }
    }
  }
  temp.Close();
  reader.Close();
  block.Release();
  if (!inner(tempPath, text)) {
    error = TextOr(text, innerFailureText);
    return false;
  }
  text.clear();
  if (!ZipAudio::ReplaceEntry(archive, entry, tempPath, &text)) {
    error = TextOr(text, "写回 ZIP 失败");
    return false;
  }
  return true;
}

bool IsMp3OrFlac(const std::u16string& ext) { return ext == u".mp3" || ext == u".flac"; }

}  // namespace

bool WriteFileTags(std::u16string_view path, const TrackTags& tags, std::string* error) {
  LastTagError().clear();
  if (path.empty()) return FailTag(error, "路径为空");
  const std::u16string ext = LowerCaseExtension(path);
  if (ZipAudio::IsZipAudioUrl(path)) {
    std::u16string archive, entry;
    if (!ZipAudio::ParseZipAudioUrl(path, archive, entry))
      return FailTag(error, "无效的 ZIP 曲目路径");
    if (!IsMp3OrFlac(ext)) return FailTag(error, "ZIP 内此格式暂不支持写入标签");
    std::string text;
    auto inner = [&tags](const std::u16string& temp, std::string& innerError) {
      return WriteFileTags(temp, tags, &innerError);
    };
    if (!RewriteZipMember(path, archive, entry, "zvt", "Tag.ZipExtract", inner,
                          "写入临时文件标签失败", text))
      return FailTag(error, text);
    return true;
  }
  if (IsCdLocation(path)) return FailTag(error, "Audio CD 标签请写入媒体库");
  if (ext == u".mp3") {
    Id3v2Tag tag;
    if (!tag.Load(path, true)) return FailTag(error, TextOr(tag.error, "无法打开 MP3 以写入标签"));
    FillFields(tag.id3v2, tags, true);
    FillFields(tag.id3v1, tags, false);
    if (!tag.Save()) return FailTag(error, TextOr(tag.error, "保存 MP3 标签失败"));
    return true;
  }
  if (ext == u".flac") {
    std::string text;
    if (!WriteFlacTags(path, tags, &text))
      return FailTag(error, TextOr(text, "保存 FLAC 标签失败"));
    return true;
  }
  return FailTag(error, "当前格式暂不支持写入标签（可读）。后续可接入 TagLib 扩展。");
}

bool WriteFileRating(std::u16string_view path, int stars, std::string* error) {
  LastTagError().clear();
  if (path.empty()) return FailTag(error, "路径为空");
  stars = std::clamp(stars, 0, kMaxStars);
  const std::u16string ext = LowerCaseExtension(path);
  if (ext == u".mp3") {
    Id3v2Tag tag;
    if (!tag.Load(path, false)) return FailTag(error, TextOr(tag.error, "无法打开 MP3 以写入评分"));
    tag.id3v2.present = true;
    tag.id3v2.rating = stars;
    if (!tag.Save()) return FailTag(error, TextOr(tag.error, "保存 MP3 评分失败"));
    return true;
  }
  if (ext == u".flac") {
    std::string text;
    if (!WriteFlacRating(path, stars, text))
      return FailTag(error, TextOr(text, "保存 FLAC 评分失败"));
    return true;
  }
  return FailTag(error, "当前格式暂不支持写入评分");
}

ReplayGainWriteStatus WriteFileReplayGain(std::u16string_view path,
                                          const ReplayGainTagValues& values, std::string* error) {
  LastTagError().clear();
  if (path.empty()) return FailTag(error, "路径为空"), kReplayGainFailed;
  const std::u16string ext = LowerCaseExtension(path);
  if (ZipAudio::IsZipAudioUrl(path)) {
    if (!IsMp3OrFlac(ext)) return kReplayGainSkipped;
    std::u16string archive, entry;
    if (!ZipAudio::ParseZipAudioUrl(path, archive, entry))
      return FailTag(error, "无效的 ZIP 曲目路径"), kReplayGainFailed;
    std::string text;
    auto inner = [&values](const std::u16string& temp, std::string& innerError) {
      return WriteFileReplayGain(temp, values, &innerError) == kReplayGainWritten;
    };
    if (!RewriteZipMember(path, archive, entry, "zrg", "Tag.ZipRgExtract", inner,
                          "写入临时文件 ReplayGain 失败", text))
      return FailTag(error, text), kReplayGainFailed;
    return kReplayGainWritten;
  }
  if (IsCdLocation(path) || MediaSource::IsNetworkStream(path)) return kReplayGainSkipped;
  if (ext == u".mp3") {
    Id3v2Tag tag;
    if (!tag.Load(path, false))
      return FailTag(error, TextOr(tag.error, "无法打开 MP3 以写入 ReplayGain")), kReplayGainFailed;
    if (!tag.WriteReplayGain(values))
      return FailTag(error, TextOr(tag.error, "保存 MP3 ReplayGain 失败")), kReplayGainFailed;
    return kReplayGainWritten;
  }
  if (ext == u".flac") {
    std::string text;
    if (!WriteFlacReplayGain(path, values, text))
      return FailTag(error, TextOr(text, "保存 FLAC ReplayGain 失败")), kReplayGainFailed;
    return kReplayGainWritten;
  }
  return kReplayGainSkipped;
}
