/*
 * Reads and rewrites the tag block of a FLAC file. WalkBlocks lists the metadata blocks and keeps
 * the first comment body; the readers pass its entries one by one to ApplyTagValue, while the
 * writers split it into vendor and entries, edit that list and give a rebuilt body to
 * WriteWithComment. A write follows a fixed order: prepare the target, open and walk the original,
 * create the temporary, copy, close the original, commit. An old comment that cannot be parsed
 * whole stops a write before a temporary exists, so no entry is lost through a partial parse.
 */
#include "metadata/FlacTags.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "media/LocationText.h"
#include "media/PlayableAudio.h"
#include "metadata/ArtistList.h"
#include "metadata/FileRewrite.h"
#include "metadata/TagError.h"
#include "metadata/TagValueMap.h"

namespace {

constexpr uint8_t kStreamInfo = 0;
constexpr uint8_t kVorbisComment = 4;
constexpr uint8_t kLastFlag = 0x80;
constexpr uint8_t kTypeMask = 0x7F;
// The largest value the 24-bit length of a block header can hold; WriteWithComment refuses a
// longer comment body.
constexpr uint32_t kMaxBlockBytes = 0xFFFFFF;
constexpr size_t kBlockHeaderBytes = 4;
constexpr char kPoolTag[] = "Flac.stream";

// WriteFlacRating drops the old entries under these keys, compared whole and without regard to
// case, and writes back only RATING.
constexpr std::array<std::string_view, 3> kRatingKeys = {"RATING", "FMPS_RATING",
                                                         "FMPS_RATING_AMAROK_SCORE"};

// One metadata block as its header states it. The length is the file's own claim: the walk tests
// it only for a comment body it reads.
struct FlacBlock {
  bool last = false;
  uint8_t type = 0;
  uint32_t length = 0;
  uint64_t offset = 0;  // file position of the body
};

// The blocks in file order. audioOffset is set only once the block with the last flag is met, so
// it counts only after a successful walk.
struct FlacLayout {
  std::vector<FlacBlock> blocks;
  uint64_t audioOffset = 0;
  bool haveComment = false;
  std::string comment;  // the first comment body, when wanted
};

// Vorbis comment lengths are little-endian, unlike the big-endian block headers: 2C 01 00 00 gives
// 300. The cast to uint8_t comes first because a signed char of 0x80 or more would spread its sign
// over the higher bytes.
uint32_t ReadLe32(const char* p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}

void AppendLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Walks the metadata blocks after "fLaC" up to the one with the last flag. File: a zfs::File or a
// MediaSource::FileHead. A file without the mark fails with the text of notFlacKey.
template <typename File>
bool WalkBlocks(File& file, bool wantComment, FlacLayout& layout, std::string& error,
                const char* notFlacKey = "error.tag.flac_invalid") {
  layout = FlacLayout();
  char magic[4];
  if (file.ReadAt(0, magic, 4) != 4 || std::memcmp(magic, "fLaC", 4) != 0) {
    error = LocalizeUtf8(notFlacKey);
    return false;
  }
  // The first block header follows the four-byte mark. Each turn moves pos on by at least four
  // bytes, so a chain without a last flag ends in a short header read instead of looping forever.
  uint64_t pos = 4;
  for (;;) {
    uint8_t h[kBlockHeaderBytes];
    if (file.ReadAt(pos, h, kBlockHeaderBytes) != static_cast<int64_t>(kBlockHeaderBytes)) {
      error = LocalizeUtf8("error.tag.flac_block_truncated");
      return false;
    }
    FlacBlock b;
    // The top bit is the last flag and the other seven the type: 0x84 is a final comment block.
    // With length bytes 00 01 2C at pos 4, the body starts at 8, is 300 bytes long, and the next
    // header is at 308.
    b.last = (h[0] & kLastFlag) != 0;
    b.type = h[0] & kTypeMask;
    b.length = static_cast<uint32_t>(h[1]) << 16 | static_cast<uint32_t>(h[2]) << 8 | h[3];
    b.offset = pos + kBlockHeaderBytes;
    // Only the first comment block is loaded; later ones are listed like any other block. The
    // 24-bit length bounds this allocation below 16 MiB.
    if (b.type == kVorbisComment && wantComment && !layout.haveComment) {
      layout.comment.resize(b.length);
      if (file.ReadAt(b.offset, layout.comment.data(), b.length) !=
          static_cast<int64_t>(b.length)) {
        error = LocalizeUtf8("error.tag.vorbis_comment_read");
        return false;
      }
      layout.haveComment = true;
    }
    layout.blocks.push_back(b);
    pos = b.offset + b.length;
    if (b.last) {
      layout.audioOffset = pos;
      return true;
    }
  }
}

// The part before the first '='. An entry without '=' and one that begins with it both give an
// empty key, which the writers take as a sign to keep the entry.
std::string_view EntryKey(std::string_view entry) {
  const size_t eq = entry.find('=');
  return eq == std::string_view::npos ? std::string_view() : entry.substr(0, eq);
}

// With equal sizes the prefix test becomes a comparison of the whole key, so RATING does not match
// RATING_X.
bool KeyIs(std::string_view key, std::string_view name) {
  return key.size() == name.size() && MediaSource::StartsWithNoCaseAscii(key, name);
}

// Rewrites the file with body as its first comment block (inserted after STREAMINFO when there
// is none). Texts of the writing steps.
bool WriteWithComment(FileRewrite& rewrite, zfs::File& in, const FlacLayout& layout,
                      const std::string& body, std::string& error) {
  // FLAC wants STREAMINFO first. The check also guarantees a first element, which the insertion at
  // begin() + 1 below relies on.
  if (layout.blocks.empty() || layout.blocks[0].type != kStreamInfo) {
    error = LocalizeUtf8("error.tag.flac_no_streaminfo");
    return false;
  }
  // Past this limit the three length bytes would lose the upper bits, and a reader would look for
  // the next block inside the comment.
  if (body.size() > kMaxBlockBytes) {
    error = LocalizeUtf8("error.tag.too_large");
    return false;
  }
  const int64_t size = in.Size();
  if (size < 0) {
    error = LocalizeUtf8("error.tag.file_size");
    return false;
  }
  // The last block claims more than the file holds, as with an offset of 120 in a file of 100
  // bytes; there would be no valid audio range to copy.
  if (static_cast<uint64_t>(size) < layout.audioOffset) {
    error = LocalizeUtf8("error.tag.flac_audio_offset");
    return false;
  }
  // The new block list: a null offset marks the new comment body.
  struct OutBlock {
    uint8_t type;
    uint32_t length;
    // Points into layout.blocks, so that vector must stay unchanged until the copy is done; null
    // means the body comes from memory.
    const FlacBlock* old;
  };
  std::vector<OutBlock> blocks;
  bool placed = false;
  for (const FlacBlock& b : layout.blocks) {
    // The new body takes the position of the first comment block, and any further comment block is
    // copied unchanged.
    if (b.type == kVorbisComment && !placed) {
      blocks.push_back({kVorbisComment, static_cast<uint32_t>(body.size()), nullptr});
      placed = true;
    } else {
      blocks.push_back({b.type, b.length, &b});
    }
  }
  if (!placed)
    blocks.insert(blocks.begin() + 1,
                  {kVorbisComment, static_cast<uint32_t>(body.size()), nullptr});

  // Made only after the checks above, so a refused file never gets a temporary. On a later failure
  // the destructor of rewrite removes it.
  if (!rewrite.CreateTemp("error.tag.temp_write", error)) return false;
  zfs::File& out = rewrite.Temp();
  if (!out.Write("fLaC", 4)) {
    error = LocalizeUtf8("error.tag.header_write");
    return false;
  }
  PoolBuf block = RewriteCopyBlock(kPoolTag);
  // Appends a byte range of the original to the temporary and turns the copy result into an error
  // text. Output is strictly sequential, so the calls must come in file order.
  auto copy = [&](uint64_t from, uint64_t to) {
    switch (CopyFileRange(in, from, to, out, block)) {
      case CopyResult::ReadFailed:
        error = LocalizeUtf8("error.tag.flac_data_read");
        return false;
      case CopyResult::WriteFailed:
        error = LocalizeUtf8("error.tag.flac_data_write");
        return false;
      case CopyResult::Ok:
        break;
    }
    return true;
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    const OutBlock& b = blocks[i];
    // The last flag is worked out anew, not copied. In a file with STREAMINFO alone, its header
    // byte 0x80 becomes 0x00 and the inserted comment gets 0x84; a stale flag would make readers
    // take the comment for audio.
    const uint8_t header[kBlockHeaderBytes] = {
        static_cast<uint8_t>((i + 1 == blocks.size() ? kLastFlag : 0) | b.type),
        static_cast<uint8_t>(b.length >> 16), static_cast<uint8_t>(b.length >> 8),
        static_cast<uint8_t>(b.length)};
    if (!out.Write(header, kBlockHeaderBytes)) {
      error = LocalizeUtf8("error.tag.header_write");
      return false;
    }
    if (!b.old) {
      if (!out.Write(body)) {
        error = LocalizeUtf8("error.tag.metadata_write");
        return false;
      }
    } else if (!copy(b.old->offset, b.old->offset + b.old->length)) {
      return false;
    }
  }
  // Everything from the first audio byte to the measured end is copied, including whatever another
  // program put after the frames.
  if (!copy(layout.audioOffset, static_cast<uint64_t>(size))) return false;
  // The last read is done, so the original is released before Commit renames the temporary over
  // its path.
  in.Close();
  return rewrite.Commit("error.tag.temp_write", "error.tag.flac_replace", error);
}

// Opens the file for a rewrite and walks its blocks.
bool OpenForRewrite(std::u16string_view path, FileRewrite& rewrite, zfs::File& in, bool wantComment,
                    FlacLayout& layout, std::string& error) {
  // Prepare must come first, as it resolves the target that OpenOriginal opens; OpenOriginal notes
  // the identity that Commit later compares.
  if (!rewrite.Prepare(path, "error.tag.flac_open", error) ||
      !rewrite.OpenOriginal(in, "error.tag.flac_open", error))
    return false;
  return WalkBlocks(in, wantComment, layout, error, "error.tag.content_not_flac");
}

// The rating and ReplayGain writers: every old entry stays unless dropped, then the new ones.
bool RewriteEntries(std::u16string_view path, const std::function<bool(std::string_view)>& drop,
                    const std::vector<std::string>& added, const char* refusal,
                    std::string& error) {
  FileRewrite rewrite;
  zfs::File in;
  FlacLayout layout;
  if (!OpenForRewrite(path, rewrite, in, true, layout, error)) return false;
  std::string vendor = kFlacVendor;
  std::vector<std::string> entries;
  // An absent comment block and one of length zero both land here as empty: the default vendor is
  // used and there is nothing to keep.
  if (!layout.comment.empty()) {
    VorbisComment old = ParseVorbisComment(layout.comment);
    if (!old.complete) {
      error = LocalizeUtf8(refusal);
      return false;
    }
    vendor = std::move(old.vendor);
    // Entries without a key are kept without asking drop. The kept ones stay in their old order,
    // with the new ones after them.
    for (std::string& e : old.entries)
      if (EntryKey(e).empty() || !drop(EntryKey(e))) entries.push_back(std::move(e));
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return WriteWithComment(rewrite, in, layout, BuildVorbisComment(vendor, entries), error);
}

// The fields the full writer writes, with the key each is written under.
struct WrittenField {
  TagField field;
  const char* key;
};
// The position in this table is the index of the changed and written arrays in WriteFlacTags, and
// also the order in which fields new to the file are appended.
constexpr WrittenField kWrittenFields[] = {
    {TagField::Title, "TITLE"},       {TagField::Artist, "ARTIST"},
    {TagField::Album, "ALBUM"},       {TagField::AlbumArtist, "ALBUMARTIST"},
    {TagField::Year, "DATE"},         {TagField::Genre, "GENRE"},
    {TagField::Comment, "COMMENT"},   {TagField::Lyrics, "LYRICS"},
    {TagField::Track, "TRACKNUMBER"}, {TagField::Rating, "RATING"},
};
constexpr size_t kFieldCount = std::size(kWrittenFields);

// Finds the row through the field VorbisCommentField assigns, not through the spelling, so an old
// entry under another key of the same field is replaced too. No row means the full writer leaves
// the entry alone.
std::optional<size_t> WrittenFieldIndex(std::string_view key) {
  if (key.empty()) return std::nullopt;
  TagField field = VorbisCommentField(key);
  // Both kinds of rating share the RATING row, so a changed rating also replaces an FMPS entry and
  // no contradicting value stays behind.
  if (field == TagField::FmpsRating) field = TagField::Rating;
  for (size_t i = 0; i < kFieldCount; ++i)
    if (kWrittenFields[i].field == field) return i;
  return std::nullopt;
}

// The field's value in the record, as text for comparing.
std::u16string FieldText(const TrackTags& t, const WrittenField& w) {
  // Empty text stands for an absent field, both when comparing and when writing. A track number of
  // 0 or a rating outside 1 to 5 therefore equals a missing entry.
  switch (w.field) {
    case TagField::Title:
      return std::u16string(SharedTextView(t.title));
    case TagField::Artist:
      return std::u16string(SharedTextView(t.artist));
    case TagField::Album:
      return std::u16string(SharedTextView(t.album));
    case TagField::AlbumArtist:
      return std::u16string(SharedTextView(t.albumArtist));
    case TagField::Year:
      return std::u16string(SharedTextView(t.year));
    case TagField::Genre:
      return std::u16string(SharedTextView(t.genre));
    case TagField::Comment:
      return t.comment;
    case TagField::Lyrics:
      return t.lyrics;
    case TagField::Track:
      return t.trackNumber > 0 ? Utf8ToWide(std::to_string(t.trackNumber)) : std::u16string();
    case TagField::Rating:
      return t.rating >= 1 && t.rating <= 5 ? Utf8ToWide(std::to_string(t.rating))
                                            : std::u16string();
    default:
      return {};
  }
}

// The entries of one field; several artists go into one entry each.
void AppendFieldEntries(std::vector<std::string>& entries, const TrackTags& t,
                        const WrittenField& w) {
  const std::u16string value = FieldText(t, w);
  // A cleared field adds nothing; since the caller drops its old entries, this is how a field is
  // removed.
  if (value.empty()) return;
  if (w.field != TagField::Artist && w.field != TagField::AlbumArtist) {
    entries.push_back(std::string(w.key) + "=" + WideToUtf8(value));
    return;
  }
  std::u16string_view rest = value;
  // Cuts at each kArtistJoin: two names joined by it give two ARTIST entries. Empty pieces are
  // skipped, and the piece after the last join ends the loop.
  for (;;) {
    const size_t join = rest.find(kArtistJoin);
    const std::u16string_view one = rest.substr(0, join);
    if (!one.empty()) entries.push_back(std::string(w.key) + "=" + WideToUtf8(one));
    if (join == std::u16string_view::npos) break;
    rest.remove_prefix(join + kArtistJoin.size());
  }
}

// Shared by both readers. It needs the file only for the walk, then feeds the comment body held in
// memory to ApplyTagValue entry by entry. A failed walk returns before the file is closed here.
template <typename File>
bool ReadFlacTagsFrom(File& file, TrackTags& out, std::string* error, bool withLyrics) {
  FlacLayout layout;
  std::string text;
  if (!WalkBlocks(file, true, layout, text))
    return FailTag(error, TextOr(text, "error.tag.flac_read"));
  file.Close();
  if (!layout.haveComment) return true;
  // A block whose lengths or count claim more than it holds is damaged: the entries up to there
  // are given, with the failure.
  bool whole = false;
  VisitVorbisComment(
      layout.comment,
      [&](std::string_view entry) {
        // Splits at the first '=' only, so "COMMENT=a=b" has the value "a=b". Text without '='
        // names no field and is passed over.
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) return;
        ApplyTagValue(out, VorbisCommentField(entry.substr(0, eq)), entry.substr(eq + 1),
                      withLyrics, TagSource::VorbisComment);
      },
      &whole);
  if (!whole) return FailTag(error, LocalizeUtf8("error.tag.flac_comment_damaged"));
  return true;
}

}  // namespace

// Walks the body in place: vendor length, vendor, entry count, then a length before each entry.
// The views given to the callback point into body and last no longer than it does.
bool VisitVorbisComment(std::string_view body, const std::function<void(std::string_view)>& entry,
                        bool* complete) {
  // Set to false up front, so each early return below reports an incomplete block without doing so
  // itself.
  if (complete) *complete = false;
  if (body.size() < 4) return false;
  const uint64_t vendorLength = ReadLe32(body.data());
  // The 8 covers the vendor length and the entry count. A body with an empty vendor and no entries
  // is exactly 8 bytes and passes. The 64-bit sum cannot wrap for a length near 4 GiB.
  if (vendorLength + 8 > body.size()) return false;
  uint64_t pos = 4 + vendorLength;
  const uint32_t count = ReadLe32(body.data() + pos);
  pos += 4;
  // The count is only an upper bound: a false one of four billion ends at the first entry that
  // does not fit, with the earlier ones already delivered.
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 4 > body.size()) return true;
    const uint64_t length = ReadLe32(body.data() + pos);
    pos += 4;
    if (pos + length > body.size()) return true;
    entry(body.substr(pos, length));
    pos += length;
  }
  if (complete) *complete = true;
  return true;
}

// Takes the same steps as VisitVorbisComment but copies the parts, so the result outlives body and
// the writers can move entries out of it. The two must agree on what counts as complete.
VorbisComment ParseVorbisComment(std::string_view body) {
  VorbisComment c;
  if (body.size() < 4) return c;
  const uint64_t vendorLength = ReadLe32(body.data());
  if (vendorLength + 8 > body.size()) return c;
  c.vendor.assign(body.substr(4, vendorLength));
  uint64_t pos = 4 + vendorLength;
  const uint32_t count = ReadLe32(body.data() + pos);
  pos += 4;
  c.vendorRead = true;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 4 > body.size()) return c;
    const uint64_t length = ReadLe32(body.data() + pos);
    pos += 4;
    if (pos + length > body.size()) return c;
    c.entries.emplace_back(body.substr(pos, length));
    pos += length;
  }
  c.complete = true;
  return c;
}

// The inverse of ParseVorbisComment. Vendor "zlvPlayer" and the entry "RATING=4" give 4 + 9 + 4 +
// 4 + 8 = 29 bytes. No framing bit follows, unlike in Ogg Vorbis. The block limit is checked by
// WriteWithComment.
std::string BuildVorbisComment(std::string_view vendor, const std::vector<std::string>& entries) {
  std::string body;
  AppendLe32(body, static_cast<uint32_t>(vendor.size()));
  body += vendor;
  AppendLe32(body, static_cast<uint32_t>(entries.size()));
  for (const std::string& e : entries) {
    AppendLe32(body, static_cast<uint32_t>(e.size()));
    body += e;
  }
  return body;
}

bool ReadFlacTags(std::u16string_view path, TrackTags& out, std::string* error, bool withLyrics) {
  if (error) error->clear();
  out = TrackTags();
  zfs::File file;
  if (!file.Open(path, zfs::OpenMode::Read))
    return FailTag(error, LocalizeUtf8("error.tag.flac_open"));
  return ReadFlacTagsFrom(file, out, error, withLyrics);
}

bool ReadFlacTags(MediaSource::FileHead& file, TrackTags& out, std::string* error,
                  bool withLyrics) {
  if (error) error->clear();
  out = TrackTags();
  if (!file.IsOpen()) return FailTag(error, LocalizeUtf8("error.tag.flac_open"));
  return ReadFlacTagsFrom(file, out, error, withLyrics);
}

// Rebuilds the entry list from the old one, replacing only fields whose text differs between file
// and record. A record read without lyrics would thus count as clearing them, because the old
// entries are read here with lyrics.
bool WriteFlacTags(std::u16string_view path, const TrackTags& tags, std::string* error) {
  FileRewrite rewrite;
  zfs::File in;
  FlacLayout layout;
  std::string text;
  if (!OpenForRewrite(path, rewrite, in, true, layout, text))
    return FailTag(error, TextOr(text, "error.tag.flac_save"));
  std::string vendor = kFlacVendor;
  // Parsing an empty comment gives no entries and vendorRead false, so a file without tags goes
  // the same way with the default vendor.
  VorbisComment old = ParseVorbisComment(layout.comment);
  if (!layout.comment.empty() && !old.complete)
    return FailTag(error, LocalizeUtf8("error.tag.flac_unparsed"));
  if (old.vendorRead) vendor = std::move(old.vendor);
  // The record the old entries give: only the fields whose value differs from it are rewritten,
  // so every entry of an unchanged field stays as it was written (scales, "3/12", full dates).
  TrackTags before;
  for (const std::string& e : old.entries) {
    const size_t eq = e.find('=');
    if (eq != std::string::npos)
      ApplyTagValue(before, VorbisCommentField(std::string_view(e).substr(0, eq)),
                    std::string_view(e).substr(eq + 1), true, TagSource::VorbisComment);
  }
  std::array<bool, kFieldCount> changed = {}, written = {};
  for (size_t f = 0; f < kFieldCount; ++f)
    changed[f] = FieldText(before, kWrittenFields[f]) != FieldText(tags, kWrittenFields[f]);
  std::vector<std::string> entries;
  // Entries are moved out from here on, so the record named before has to be complete by now.
  for (std::string& e : old.entries) {
    const std::optional<size_t> f = WrittenFieldIndex(EntryKey(e));
    if (!f || !changed[*f]) {
      entries.push_back(std::move(e));
    } else if (!written[*f]) {
      // The new value takes the place of the field's first old entry.
      AppendFieldEntries(entries, tags, kWrittenFields[*f]);
      // Later entries of the same field now match neither branch and drop out. Old ARTIST=A,
      // TITLE=T, ARTIST=B with the artist changed to C become ARTIST=C, TITLE=T.
      written[*f] = true;
    }
  }
  // Changed fields that had no entry to replace go to the end.
  for (size_t f = 0; f < kFieldCount; ++f)
    if (changed[f] && !written[f]) AppendFieldEntries(entries, tags, kWrittenFields[f]);
  if (!WriteWithComment(rewrite, in, layout, BuildVorbisComment(vendor, entries), text))
    return FailTag(error, TextOr(text, "error.tag.flac_save"));
  return true;
}

bool WriteFlacRating(std::u16string_view path, int stars, std::string& error) {
  stars = std::clamp(stars, 0, 5);
  std::vector<std::string> added;
  // Zero stars add nothing, which leaves only the dropping of old entries; 7 was clamped above and
  // gives RATING=5.
  if (stars >= 1) added.push_back(fmt::format("RATING={}", stars));
  auto drop = [](std::string_view key) {
    for (std::string_view k : kRatingKeys)
      if (KeyIs(key, k)) return true;
    return false;
  };
  return RewriteEntries(path, drop, added, "error.tag.flac_unparsed_rating", error);
}

bool WriteFlacReplayGain(std::u16string_view path, const ReplayGainTagValues& values,
                         std::string& error) {
  std::vector<std::string> added;
  for (const auto& [key, value] : ReplayGainTagEntries(values))
    added.push_back(std::string(key) + "=" + value);
  // Every old entry whose key passes IsReplayGainTagKey goes, even when the new values bring no
  // entry for that key.
  return RewriteEntries(path, IsReplayGainTagKey, added, "error.tag.flac_unparsed_replaygain",
                        error);
}
