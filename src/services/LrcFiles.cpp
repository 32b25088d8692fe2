/*
 * Gets lyrics as UTF-8 text out of a separate text file or out of the audio file itself. For a
 * text file, type and size are checked first; a byte-order mark then settles the encoding, and
 * without one strict decoders are tried until one accepts the bytes. For an audio file the tag
 * reader is asked first and the container's metadata only if that gives no text. FindLocalLrc just
 * names the file, so its path must still be passed to ReadLyricsTextFile.
 */
#include "services/LrcFiles.h"

#include <algorithm>
#include <mutex>

#include "lib/ffmpeg/FormatContext.h"
#include "lib/icu/CodePage.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/FFmpegApiMutex.h"
#include "media/TrackTags.h"
#include "metadata/TagService.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr int kCodePageGb18030 = 54936;
// Container metadata keys, in the order they are looked up (case-insensitive).
constexpr const char* kContainerLyricsKeys[] = {"lyrics", "LYRICS", "unsynced lyrics",
                                                "UNSYNCED LYRICS"};
// FFmpeg opens the path through its file protocol only, so a path never reaches another protocol.
constexpr char kFileProtocolPrefix[] = "file:";

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no cut sequences.
bool IsStrictUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // n is the number of continuation bytes, cp the code point so far and min the smallest value
    // this length may encode. E2 82 AC gives n = 2 and cp 0x2, then 0x82, then 0x20AC, which is
    // above 0x800 and passes. C0 80 gives 0, below 0x80, and is refused as overlong.
    size_t n = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      n = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

bool DecodeLyricsBytes(std::string_view bytes, std::string& text) {
  if (IsStrictUtf8(bytes)) {
    text.assign(bytes);
    return true;
  }
  // Reached only when the bytes are not valid UTF-8. Order matters, since the same bytes can be
  // valid in several code pages and the first match wins.
  for (const int codePage : {kCodePageGb18030, zicu::kCodePageGbk, zicu::AnsiCodePage()}) {
    std::u16string wide;
    if (zicu::DecodeStrict(codePage, bytes, wide) && !wide.empty()) {
      text = WideToUtf8(wide);
      return true;
    }
  }
  return false;
}

bool ReadLyricsTextFile(std::u16string_view path, std::string& text) {
  text.clear();
  zfs::FileStatus status;
  if (path.empty() || !zfs::GetStatus(path, &status) || !status.isRegular) return false;
  if (status.size < 1 || status.size > kMaxLyricsFileBytes) return false;
  std::string bytes;
  if (!zfs::ReadWholeFile(path, &bytes)) return false;
  // The file may have changed between the two looks.
  if (bytes.empty() || bytes.size() > kMaxLyricsFileBytes) return false;
  if (std::string_view(bytes).substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    text = bytes.substr(kUtf8Bom.size());
    return !text.empty();
  }
  return DecodeLyricsBytes(bytes, text);
}

std::u16string PathStem(std::u16string_view path) {
  std::u16string name = zfs::LastComponent(path);
  const size_t dot = name.rfind(u'.');
  // A dot in first place is part of the name, so ".hidden" stays whole instead of becoming empty.
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name;
}

bool FindLocalLrc(std::u16string_view audioPath, std::u16string& lrcPath) {
  lrcPath.clear();
  if (audioPath.empty()) return false;
  const std::u16string base = zfs::JoinPath(zfs::ParentPath(audioPath), PathStem(audioPath));
  for (const char16_t* ext : {u".lrc", u".LRC"}) {
    std::u16string candidate = base + ext;
    if (zfs::IsRegularFile(candidate)) {
      lrcPath = std::move(candidate);
      return true;
    }
  }
  return false;
}

bool ReadEmbeddedLyrics(std::u16string_view audioPath, std::string& text) {
  text.clear();
  if (audioPath.empty()) return false;
  TrackTags tags;
  if (ReadFileTags(audioPath, tags, nullptr, true) && !tags.lyrics.empty()) {
    const std::u16string_view lyrics(tags.lyrics.data(),
                                     std::min(tags.lyrics.size(), tags.lyrics.find(u'\0')));
    text = WideToUtf8(lyrics);
    if (!text.empty()) return true;
  }
  return ReadContainerLyrics(audioPath, text);
}

bool ReadContainerLyrics(std::u16string_view audioPath, std::string& text) {
  text.clear();
  if (audioPath.empty()) return false;
  const std::string url = kFileProtocolPrefix + PathToBytes(audioPath);
  // Declared before the context, so the lock is released only after the context is closed.
  const std::unique_lock<std::mutex> lock = LockFFmpegApi();
  zff::FormatContext input;
  if (avformat_open_input(input.address(), url.c_str(), nullptr, nullptr) < 0) return false;
  // The result is ignored on purpose of the lookup: metadata read at opening can still be searched
  // if this fails.
  avformat_find_stream_info(input.get(), nullptr);
  auto lookup = [&](const AVDictionary* dict) {
    for (const char* key : kContainerLyricsKeys) {
      const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
      if (e && e->value && *e->value) {
        text = e->value;
        return true;
      }
    }
    return false;
  };
  if (lookup(input->metadata)) return true;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (lookup(input->streams[i]->metadata)) return true;
  }
  return false;
}
