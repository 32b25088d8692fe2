// The tag list of a track as FFmpeg reports it: known keys first with their display labels, then
// every other entry, with text repair for GBK and ANSI tags that were stored without an encoding.

#include <array>
#include <cctype>
#include <span>
#include <string_view>
#include <vector>

#include "lib/ffmpeg/FFmpegCompat.h"
#include "lib/icu/LegacyText.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoderImpl.h"

namespace {

struct KnownTag {
  const char* key;
  const char* label;
};
constexpr std::array<KnownTag, 18> kKnownTags = {{
    {"title", "标题"},
    {"artist", "艺术家"},
    {"album", "专辑"},
    {"album_artist", "专辑艺术家"},
    {"date", "年份"},
    {"track", "音轨"},
    {"disc", "碟片"},
    {"genre", "流派"},
    {"composer", "作曲"},
    {"lyricist", "作词"},
    {"comment", "备注"},
    {"description", "描述"},
    {"encoder", "编码器"},
    {"encoded_by", "编码者"},
    {"copyright", "版权"},
    {"language", "语言"},
    {"publisher", "发行商"},
    {"performer", "表演者"},
}};
constexpr std::array<const char*, 4> kTitleFallbackKeys = {"icy_name", "icy-name", "icy_title",
                                                           "service_name"};
constexpr const char* kTitleLabel = "标题";
constexpr std::array<std::string_view, 3> kSkippedPrefixes = {"id3v2_priv", "APIC", "cover"};
constexpr size_t kMaxOtherTagBytes = 200;
constexpr int kPrintablePercent = 80;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The key's place in the known keys; kKnownTags.size() for another key.
size_t KnownRank(std::string_view key) {
  for (size_t i = 0; i < kKnownTags.size(); ++i)
    if (EqualsNoCase(key, kKnownTags[i].key)) return i;
  return kKnownTags.size();
}

bool IsKnownKey(std::string_view key) { return KnownRank(key) < kKnownTags.size(); }

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t follow = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      follow = 1;
    } else if ((c & 0xF0) == 0xE0) {
      follow = 2;
    } else if ((c & 0xF8) == 0xF0) {
      follow = 3;
    } else {
      return false;
    }
    if (i + follow >= s.size()) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

bool ContainsCjk(std::u16string_view text) {
  for (char16_t c : text) {
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0xF900 && c <= 0xFAFF)) {
      return true;
    }
  }
  return false;
}

const char* DictValue(const AVDictionary* dict, const char* key) {
  if (!dict) return nullptr;
  const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
  return e && e->value && e->value[0] ? e->value : nullptr;
}

void AppendOtherTags(const AVDictionary* dict, const TagTextContext& context, TrackInfo& track) {
  if (!dict) return;
  for (const AVDictionaryEntry* e = zff::DictIterate(dict, nullptr); e;
       e = zff::DictIterate(dict, e)) {
    if (!e->key || !e->value || !e->value[0]) continue;
    const std::string_view key = e->key;
    bool skip = IsKnownKey(key);
    for (auto prefix : kSkippedPrefixes) skip = skip || StartsWithNoCase(key, prefix);
    if (skip) continue;
    std::string value = RepairUtf8TagText(e->value, context);
    if (value.empty() || !IsPrintableTagText(value)) continue;
    if (value.size() > kMaxOtherTagBytes) value = value.substr(0, kMaxOtherTagBytes) + "...";
    track.tags.push_back({std::string(key), std::string(key), std::move(value)});
  }
}

}  // namespace

void SetKnownTrackTag(std::vector<TrackInfoTag>& tags, std::string_view key, std::string value) {
  const size_t rank = KnownRank(key);
  if (rank == kKnownTags.size()) return;
  for (TrackInfoTag& tag : tags) {
    if (EqualsNoCase(tag.key, key)) {
      tag.value = std::move(value);
      return;
    }
  }
  // The list holds the known keys first, in the table's order: the new entry goes before the
  // first entry of a later known key or of another key.
  auto at = tags.begin();
  while (at != tags.end() && KnownRank(at->key) < rank) ++at;
  tags.insert(at, TrackInfoTag{std::string(kKnownTags[rank].key), kKnownTags[rank].label,
                               std::move(value)});
}

bool IsPrintableTagText(std::string_view text) {
  size_t counted = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool control = c == 127 || (c < 32 && c != '\t' && c != '\n' && c != '\r');
    if (!control) ++counted;
  }
  return counted * 100 >= text.size() * kPrintablePercent;
}

std::string RepairUtf8TagText(const char* text) { return RepairUtf8TagText(text, {}); }

std::string RepairUtf8TagText(const char* text, const TagTextContext& context) {
  if (!text || !text[0]) return std::string();
  const std::string_view bytes = text;
  // Bytes that are no UTF-8 are legacy text, read as the tag's other texts and the bytes show.
  if (!IsValidUtf8(bytes)) return WideToUtf8(zicu::DecodeLegacyText(bytes, context.lean));
  const std::u16string wide = Utf8ToWide(bytes);
  std::u16string reread;
  // ID3 text that the demuxer read as ISO-8859-1 is the legacy bytes it was: read as the ID3
  // reader reads them, so one file shows one title everywhere.
  if (context.latin1IsLegacy && zicu::RereadLatin1AsLegacy(wide, context.lean, reread))
    return WideToUtf8(reread);
  // Elsewhere Latin-1 characters that plainly are GBK read as Latin-1 on their way become the
  // Chinese text; what reads as European words, or is no GBK at all, stays as tagged.
  if (zicu::GbkBehindLatin1(wide, reread, context.lean) && ContainsCjk(reread))
    return WideToUtf8(reread);
  return std::string(bytes);
}

TagTextContext TagTextContextOf(std::span<const char* const> values, bool latin1IsLegacy) {
  std::vector<std::string> bytes;
  for (const char* value : values) {
    if (!value || !value[0]) continue;
    const std::string_view text = value;
    if (!IsValidUtf8(text)) {
      bytes.emplace_back(text);
      continue;
    }
    // Text of Latin-1 characters beyond ASCII may be legacy bytes taken for ISO-8859-1.
    const std::u16string wide = Utf8ToWide(text);
    std::string latin1;
    bool high = false, fits = true;
    for (char16_t c : wide) {
      fits = fits && c <= 0xFF;
      high = high || c >= 0x80;
      latin1.push_back(static_cast<char>(c));
    }
    if (fits && high) bytes.push_back(std::move(latin1));
  }
  const std::vector<std::string_view> views(bytes.begin(), bytes.end());
  return {zicu::LegacyTagLean(views), latin1IsLegacy};
}

void CollectTrackTags(AVFormatContext* fmtCtx, int audioStream, TrackInfo& track) {
  track.tags.clear();
  if (!fmtCtx) return;
  const AVDictionary* container = fmtCtx->metadata;
  const AVDictionary* stream = nullptr;
  if (audioStream >= 0 && static_cast<unsigned>(audioStream) < fmtCtx->nb_streams) {
    stream = fmtCtx->streams[audioStream]->metadata;
  }
  const AVDictionary* program = nullptr;
  for (unsigned i = 0; i < fmtCtx->nb_programs && !program; ++i) {
    const AVProgram* p = fmtCtx->programs[i];
    bool lists = p->nb_stream_indexes == 0;
    for (unsigned k = 0; k < p->nb_stream_indexes && !lists; ++k) {
      lists = static_cast<int>(p->stream_index[k]) == audioStream;
    }
    if (lists && p->metadata) program = p->metadata;
  }
  if (!program && fmtCtx->nb_programs > 0) program = fmtCtx->programs[0]->metadata;

  // The texts of the tag are read together, as the ID3 reader reads them: a short text that
  // reads both ways goes the way its siblings plainly go. The MPEG audio demuxer passes ID3 text of
  // encoding 0 and the ID3v1 trailer on as ISO-8859-1.
  std::vector<const char*> values;
  for (const AVDictionary* dict : {container, stream, program}) {
    if (!dict) continue;
    for (const AVDictionaryEntry* e = zff::DictIterate(dict, nullptr); e;
         e = zff::DictIterate(dict, e)) {
      if (e->key && e->value && !StartsWithNoCase(e->key, "id3v2_priv")) values.push_back(e->value);
    }
  }
  const char* format = fmtCtx->iformat ? fmtCtx->iformat->name : nullptr;
  const bool id3Latin1 =
      format && (std::string_view(format) == "mp3" || std::string_view(format) == "aac");
  const TagTextContext context = TagTextContextOf(values, id3Latin1);

  for (const auto& known : kKnownTags) {
    const char* raw = DictValue(container, known.key);
    if (!raw) raw = DictValue(stream, known.key);
    if (!raw) continue;
    std::string value = RepairUtf8TagText(raw, context);
    if (value.empty() || !IsPrintableTagText(value)) continue;
    track.tags.push_back({known.key, known.label, std::move(value)});
  }
  AppendOtherTags(container, context, track);
  AppendOtherTags(stream, context, track);
  AppendOtherTags(program, context, track);

  for (const auto& tag : track.tags) {
    if (EqualsNoCase(tag.key, "title")) return;
  }
  for (const char* key : kTitleFallbackKeys) {
    const char* raw = DictValue(container, key);
    if (!raw) raw = DictValue(stream, key);
    if (!raw) raw = DictValue(program, key);
    if (!raw) continue;
    std::string value = RepairUtf8TagText(raw, context);
    if (value.empty() || !IsPrintableTagText(value)) continue;
    track.tags.insert(track.tags.begin(), TrackInfoTag{"title", kTitleLabel, std::move(value)});
    return;
  }
}
