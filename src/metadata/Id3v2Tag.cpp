#include "metadata/Id3v2Tag.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "media/PlayableAudio.h"
#include "metadata/ArtistList.h"
#include "metadata/FileRewrite.h"
#include "metadata/Id3Frames.h"
#include "metadata/Id3Genres.h"
#include "metadata/TagNumbers.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr size_t kTrailerBytes = 128;
constexpr size_t kYearChars = 4;
constexpr uint8_t kWrittenMajor = 3;
constexpr uint8_t kKeptMajor = 4;  // a version-4 tag stays at version 4
constexpr char kUnconvertibleText[] = "error.tag.id3v22_unconvertible";  // locale key

// ID3v1 field offsets and widths.
constexpr size_t kV1Title = 3, kV1Artist = 33, kV1Album = 63, kV1Year = 93, kV1Comment = 97;
constexpr size_t kV1TextWidth = 30, kV1YearWidth = 4, kV1ShortComment = 28;
constexpr size_t kV1TrackMarker = 125, kV1Track = 126, kV1Genre = 127;
constexpr int kV1MaxTrack = 255;
constexpr uint64_t kMpegScanBytes = 65536;  // as much as the player scans for frames

// POPM rating byte written for 1 to 5 stars, and the lowest byte of each star count read.
constexpr std::array<uint8_t, 5> kPopmWritten = {1, 64, 128, 196, 255};
constexpr std::array<int, 4> kPopmStarFloor = {64, 96, 160, 224};  // 2, 3, 4, 5 stars

struct TagBounds {
  bool hasTag = false;
  bool hasTrailer = false;
  uint64_t tagEnd = 0;
  uint64_t audioEnd = 0;
  char header[kId3HeaderBytes] = {};
  char trailer[kTrailerBytes] = {};
};

// Finds where the audio of a file of the given size starts and ends.
bool ReadTagBounds(zfs::File& file, int64_t size, TagBounds& b, std::string& error) {
  b = TagBounds();
  b.audioEnd = static_cast<uint64_t>(size);
  if (size <= 0) return true;
  // A failed read is an error: taken for "no tag", it would copy the old tag as audio.
  const int64_t head = file.ReadAt(0, b.header, kId3HeaderBytes);
  if (head < 0) {
    error = LocalizeUtf8("error.tag.id3v2_read");
    return false;
  }
  if (head == static_cast<int64_t>(kId3HeaderBytes) && std::memcmp(b.header, "ID3", 3) == 0) {
    const uint64_t total = Id3TagTotalBytes(b.header);
    if (ReadSyncsafe(b.header + 6) > kMaxId3TagBytes || total > static_cast<uint64_t>(size)) {
      error = LocalizeUtf8("error.tag.id3v2_size");
      return false;
    }
    b.hasTag = true;
    b.tagEnd = total;
  }
  if (size >= static_cast<int64_t>(kTrailerBytes)) {
    const int64_t n =
        file.ReadAt(static_cast<uint64_t>(size) - kTrailerBytes, b.trailer, kTrailerBytes);
    if (n < 0) {
      error = LocalizeUtf8("error.tag.id3v1_read");
      return false;
    }
    b.hasTrailer =
        n == static_cast<int64_t>(kTrailerBytes) && std::memcmp(b.trailer, "TAG", 3) == 0;
  }
  if (b.hasTrailer) {
    b.audioEnd = static_cast<uint64_t>(size) - kTrailerBytes;
  }
  if (b.audioEnd < b.tagEnd) {
    b.tagEnd = 0;
    b.audioEnd = static_cast<uint64_t>(size);
  }
  return true;
}

// Whether the audio part holds MPEG audio frames, as the player asks before it plays a file: a tag
// put in front of anything else (a FLAC stream, an empty file) would make a file nobody plays.
bool HoldsMpegAudio(zfs::File& file, const TagBounds& b) {
  const uint64_t bytes = std::min<uint64_t>(b.audioEnd - b.tagEnd, kMpegScanBytes);
  std::vector<uint8_t> body(static_cast<size_t>(bytes));
  const int64_t n = bytes == 0 ? 0 : file.ReadAt(b.tagEnd, body.data(), body.size());
  return n > 0 && MediaSource::HasMpegFrameRun(body.data(), static_cast<size_t>(n));
}

// A rating byte of 0 means no rating.
int StarsFromPopm(uint8_t r) {
  if (r == 0) return 0;
  int stars = 1;
  for (int floor : kPopmStarFloor)
    if (r >= floor) ++stars;
  return stars;
}

std::u16string FirstChars(std::u16string text, size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

std::u16string GenreFromTcon(std::u16string text) {
  if (text.empty()) return text;
  const int index = Id3GenreIndex(text);
  return index < kId3GenreCount ? std::u16string(Id3GenreName(index)) : text;
}

std::string_view PopmEmail(std::string_view content) {
  return content.substr(0, content.find('\0'));
}

// The fields of a set, each owning its frames in a save.
enum class Slot { Title, Artist, Album, AlbumArtist, Year, Track, Genre, Comment, Lyrics, Rating };
constexpr std::array<Slot, 10> kSlots = {Slot::Title,  Slot::Artist, Slot::Album, Slot::AlbumArtist,
                                         Slot::Year,   Slot::Track,  Slot::Genre, Slot::Comment,
                                         Slot::Lyrics, Slot::Rating};

// The slot of a text frame ID, nullopt for other frames.
std::optional<Slot> TextFrameSlot(std::string_view id) {
  if (id == "TIT2") return Slot::Title;
  if (id == "TPE1") return Slot::Artist;
  if (id == "TALB") return Slot::Album;
  if (id == "TPE2") return Slot::AlbumArtist;
  if (id == "TYER" || id == "TDRC") return Slot::Year;
  if (id == "TRCK") return Slot::Track;
  if (id == "TCON") return Slot::Genre;
  return std::nullopt;
}

bool SlotChanged(Slot s, const Id3TagFields& a, const Id3TagFields& b) {
  switch (s) {
    case Slot::Title:
      return a.title != b.title;
    case Slot::Artist:
      return a.artist != b.artist;
    case Slot::Album:
      return a.album != b.album;
    case Slot::AlbumArtist:
      return a.albumArtist != b.albumArtist;
    case Slot::Year:
      return a.year != b.year;
    case Slot::Track:
      return a.track != b.track;
    case Slot::Genre:
      return a.genre != b.genre;
    case Slot::Comment:
      return a.comment != b.comment;
    case Slot::Lyrics:
      return a.lyrics != b.lyrics;
    case Slot::Rating:
      return a.rating != b.rating;
  }
  return false;
}

struct SlotBuild {
  std::string_view commentLanguage = "eng";
  std::string_view lyricsLanguage = "eng";
  bool zeroRatingFrame = false;  // rating 0 is written as our POPM with 0 (it must outvote others)
};

// The frames of one field (nothing when it is empty).
void AppendSlot(std::string& out, Slot s, const Id3TagFields& f, uint8_t major,
                const SlotBuild& how) {
  auto text = [&](std::string_view id, std::u16string_view value) {
    if (!value.empty()) AppendId3Frame(out, id, Utf16TextBody(value), major);
  };
  switch (s) {
    case Slot::Title:
      return text("TIT2", f.title);
    case Slot::Artist:
      return text("TPE1", f.artist);
    case Slot::Album:
      return text("TALB", f.album);
    case Slot::AlbumArtist:
      return text("TPE2", f.albumArtist);
    case Slot::Year:
      return text(major >= kKeptMajor ? "TDRC" : "TYER",
                  std::u16string_view(f.year).substr(0, kYearChars));
    case Slot::Track:
      if (f.track > 0) text("TRCK", Utf8ToWide(std::to_string(f.track)));
      return;
    case Slot::Genre:
      if (!f.genre.empty()) {
        const int index = Id3GenreIndex(f.genre);
        if (index < kId3GenreCount) {
          text("TCON", Utf8ToWide(fmt::format("({}){}", index, WideToUtf8(Id3GenreName(index)))));
        } else {
          text("TCON", f.genre);
        }
      }
      return;
    case Slot::Comment:
      if (!f.comment.empty())
        AppendId3Frame(out, "COMM", DescribedTextBody(f.comment, how.commentLanguage), major);
      return;
    case Slot::Lyrics:
      if (!f.lyrics.empty())
        AppendId3Frame(out, "USLT", DescribedTextBody(f.lyrics, how.lyricsLanguage), major);
      return;
    case Slot::Rating: {
      const bool stars = f.rating >= 1 && f.rating <= 5;
      if (!stars && !how.zeroRatingFrame) return;
      std::string body(kId3RatingEmail);
      body.push_back('\0');
      body.push_back(
          static_cast<char>(stars ? kPopmWritten[static_cast<size_t>(f.rating - 1)] : 0));
      AppendId3Frame(out, "POPM", body, major);
      return;
    }
  }
}

std::string_view V1Field(std::string_view trailer, size_t at, size_t width) {
  return trailer.substr(at, width);
}

// A field in one code page for the whole of it: ISO-8859-1, which readers of the trailer expect,
// when its text fits; else the ANSI code page or GBK. Each field on its own: a Latin-1 title stays
// Latin-1 beside a Cyrillic or Chinese artist.
void PutV1Text(std::string& out, size_t at, std::u16string_view text, size_t width) {
  const std::string bytes = EncodeLegacyText(text, width);
  out.replace(at, bytes.size(), bytes);
}

// Fills each field the ID3v2 set lacks from the trailer's set, so that a tag built from it (made
// new or merged into the old one) carries every field the file holds: a trailer dropped or left
// behind then hides nothing from readers that take the ID3v2 tag alone.
void CarryTrailerFields(Id3TagFields& v2, const Id3TagFields& v1) {
  if (!v1.present) return;
  for (std::u16string Id3TagFields::*field :
       {&Id3TagFields::title, &Id3TagFields::artist, &Id3TagFields::album, &Id3TagFields::year,
        &Id3TagFields::comment, &Id3TagFields::genre}) {
    if ((v2.*field).empty()) v2.*field = v1.*field;
  }
  if (v2.track < 1) v2.track = v1.track;
}

}  // namespace

std::string BuildId3Frames(const Id3TagFields& f, uint8_t major) {
  std::string out;
  for (Slot slot : kSlots) AppendSlot(out, slot, f, major, SlotBuild());
  return out;
}

std::string BuildId3v1(const Id3TagFields& f) {
  std::string out(kTrailerBytes, '\0');
  out.replace(0, 3, "TAG");
  const std::u16string_view year = std::u16string_view(f.year).substr(0, kYearChars);
  PutV1Text(out, kV1Title, f.title, kV1TextWidth);
  PutV1Text(out, kV1Artist, f.artist, kV1TextWidth);
  PutV1Text(out, kV1Album, f.album, kV1TextWidth);
  PutV1Text(out, kV1Year, year, kV1YearWidth);
  PutV1Text(out, kV1Comment, f.comment, kV1ShortComment);
  out[kV1TrackMarker] = '\0';
  out[kV1Track] = static_cast<char>(f.track >= 1 && f.track <= kV1MaxTrack ? f.track : 0);
  const int genre = Id3GenreIndex(f.genre);
  out[kV1Genre] = static_cast<char>(genre < kId3GenreCount ? genre : kNoId3Genre);
  return out;
}

void ParseId3v1(std::string_view t, Id3TagFields& out) {
  out = Id3TagFields();
  out.present = true;
  const bool shortComment = t[kV1TrackMarker] == 0 && t[kV1Track] != 0;
  const std::string_view fields[] = {
      V1Field(t, kV1Title, kV1TextWidth), V1Field(t, kV1Artist, kV1TextWidth),
      V1Field(t, kV1Album, kV1TextWidth), V1Field(t, kV1Year, kV1YearWidth),
      V1Field(t, kV1Comment, shortComment ? kV1ShortComment : kV1TextWidth)};
  // A field that reads as Chinese or as European words alike goes the way the trailer's other
  // fields plainly go; when they do not tell, the way the system's code page reads it.
  std::vector<std::string_view> texts;
  for (std::string_view field : fields) texts.push_back(TrimLegacyField(field));
  const LegacyLean lean = zicu::LegacyTagLean(texts);
  out.title = DecodeLegacyField(fields[0], lean);
  out.artist = DecodeLegacyField(fields[1], lean);
  out.album = DecodeLegacyField(fields[2], lean);
  out.year = DecodeLegacyField(fields[3], lean);
  out.comment = DecodeLegacyField(fields[4], lean);
  if (shortComment) out.track = static_cast<uint8_t>(t[kV1Track]);
  const int g = static_cast<uint8_t>(t[kV1Genre]);
  if (g < kId3GenreCount) {
    out.genre = Id3GenreName(g);
  } else if (g != kNoId3Genre) {
    out.genre = Utf8ToWide(std::to_string(g));
  }
}

Id3v2Tag::Id3v2Tag() : rawTag(MemCategory::TrackMeta, "Id3.v2") {}
Id3v2Tag::~Id3v2Tag() = default;

bool Id3v2Tag::Load(std::u16string_view p, bool lyrics) {
  zfs::File file;
  file.Open(p, zfs::OpenMode::Read);
  return LoadFrom(file, p, lyrics);
}

bool Id3v2Tag::LoadFrom(zfs::File& file, std::u16string_view p, bool lyrics) {
  error.clear();
  path.assign(p);
  withLyrics = lyrics ? 1 : 0;
  id3v1 = loadedV1_ = Id3TagFields();
  id3v2 = loadedV2_ = Id3TagFields();
  commentFrame_ = lyricsFrame_ = -1;
  commentOwned_ = lyricsOwned_ = foreignPopm_ = false;
  rawTag.size = 0;
  fileSize = 0;
  tagEnd = 0;
  audioEnd = 0;
  if (!file.IsOpen()) {
    error = LocalizeUtf8("error.tag.open_file");
    return false;
  }
  const int64_t size = file.Size();
  if (size < 0) {
    error = LocalizeUtf8("error.tag.file_size");
    return false;
  }
  fileSize = size;
  TagBounds b;
  if (!ReadTagBounds(file, size, b, error)) {
    audioEnd = static_cast<uint64_t>(size);
    return false;
  }
  if (b.hasTag) {
    const uint64_t total = Id3TagTotalBytes(b.header);
    if (!rawTag.Reserve(total) ||
        file.ReadAt(kId3HeaderBytes, rawTag.data + kId3HeaderBytes, total - kId3HeaderBytes) !=
            static_cast<int64_t>(total - kId3HeaderBytes)) {
      rawTag.size = 0;
      audioEnd = static_cast<uint64_t>(size);
      error = LocalizeUtf8("error.tag.id3v2_read");
      return false;
    }
    std::memcpy(rawTag.data, b.header, kId3HeaderBytes);
    ParseFrames();
  }
  if (b.hasTrailer) ParseId3v1(std::string_view(b.trailer, kTrailerBytes), id3v1);
  loadedV1_ = id3v1;
  CarryTrailerFields(id3v2, id3v1);
  tagEnd = b.tagEnd;
  audioEnd = b.audioEnd;
  return true;
}

bool Id3v2Tag::ParseFrames() {
  id3v2 = Id3TagFields();
  loadedV2_ = Id3TagFields();
  commentFrame_ = lyricsFrame_ = -1;
  commentOwned_ = lyricsOwned_ = foreignPopm_ = false;
  commentLanguage_.clear();
  lyricsLanguage_.clear();
  const std::string_view tag(reinterpret_cast<const char*>(rawTag.data),
                             static_cast<size_t>(rawTag.size));
  const Id3FrameList list(tag);
  if (!list.Valid()) return false;
  bool ownRating = false;
  int foreignRating = 0;
  const std::vector<Id3Frame>& frames = list.Frames();
  // Legacy texts (encoding 0) that read both ways go the way the tag's other legacy texts go.
  std::vector<std::string_view> legacy;
  for (const Id3Frame& f : frames) {
    if (const std::optional<std::string_view> content = Id3FrameContent(f, list.Major()))
      AppendLegacyTexts(f.id, *content, legacy);
  }
  const LegacyLean lean = zicu::LegacyTagLean(legacy);
  for (size_t i = 0; i < frames.size(); ++i) {
    const Id3Frame& f = frames[i];
    const std::optional<std::string_view> content = Id3FrameContent(f, list.Major());
    if (!content) continue;
    // Version 4 separates several values by zero characters (and some taggers of version 3 do):
    // every one counts, joined as several artists are.
    if (f.id == "TIT2") {
      id3v2.title = JoinArtists(DecodeId3TextValues(*content, lean));
    } else if (f.id == "TPE1") {
      id3v2.artist = JoinArtists(DecodeId3TextValues(*content, lean));
    } else if (f.id == "TPE2") {
      id3v2.albumArtist = JoinArtists(DecodeId3TextValues(*content, lean));
    } else if (f.id == "TALB") {
      id3v2.album = JoinArtists(DecodeId3TextValues(*content, lean));
    } else if (f.id == "TYER" || f.id == "TDRC") {
      id3v2.year = FirstChars(DecodeId3Text(*content, lean), kYearChars);
    } else if (f.id == "TRCK") {
      id3v2.track = LeadingDecimal(DecodeId3Text(*content, lean));
    } else if (f.id == "TCON") {
      std::vector<std::u16string> genres = DecodeId3TextValues(*content, lean);
      for (std::u16string& genre : genres) genre = GenreFromTcon(std::move(genre));
      id3v2.genre = JoinArtists(genres);
    } else if (f.id == "COMM" || f.id == "USLT") {
      // The text without a description wins over described ones (gapless and loudness data
      // that other programs keep in comments); else the first described one counts.
      const bool comm = f.id == "COMM";
      if (!comm && !withLyrics) continue;
      const std::optional<Id3DescribedText> d = DecodeDescribedText(*content, lean);
      if (!d || !d->hasText) continue;
      int& index = comm ? commentFrame_ : lyricsFrame_;
      bool& owned = comm ? commentOwned_ : lyricsOwned_;
      if (owned || (index >= 0 && !d->emptyDescription)) continue;
      index = static_cast<int>(i);
      owned = d->emptyDescription;
      (comm ? commentLanguage_ : lyricsLanguage_) = d->language;
      (comm ? id3v2.comment : id3v2.lyrics) = d->text;
    } else if (f.id == "POPM") {
      // Our own rating wins, even when it is 0 (a removed rating outvoting other programs').
      const size_t zero = content->find('\0');
      const uint8_t byte = zero != std::string_view::npos && zero + 1 < content->size()
                               ? static_cast<uint8_t>((*content)[zero + 1])
                               : 0;
      if (PopmEmail(*content) == kId3RatingEmail) {
        if (!ownRating) id3v2.rating = StarsFromPopm(byte);
        ownRating = true;
      } else {
        foreignPopm_ = true;
        if (foreignRating == 0) foreignRating = StarsFromPopm(byte);
      }
    }
  }
  if (!ownRating) id3v2.rating = foreignRating;
  id3v2.present = true;
  loadedV2_ = id3v2;
  return true;
}

std::string Id3v2Tag::MergedFrames(const Id3FrameList& old, uint8_t major) const {
  std::array<bool, kSlots.size()> changed = {}, written = {};
  for (size_t s = 0; s < kSlots.size(); ++s) changed[s] = SlotChanged(kSlots[s], id3v2, loadedV2_);
  if (!withLyrics) changed[static_cast<size_t>(Slot::Lyrics)] = false;
  SlotBuild how;
  if (commentOwned_) how.commentLanguage = commentLanguage_;
  if (lyricsOwned_) how.lyricsLanguage = lyricsLanguage_;
  how.zeroRatingFrame = foreignPopm_;
  std::string out;
  const std::vector<Id3Frame>& frames = old.Frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    const Id3Frame& f = frames[i];
    std::optional<Slot> slot = TextFrameSlot(f.id);
    if (f.id == "COMM" && commentOwned_ && static_cast<int>(i) == commentFrame_) {
      slot = Slot::Comment;
    } else if (f.id == "USLT" && lyricsOwned_ && static_cast<int>(i) == lyricsFrame_) {
      slot = Slot::Lyrics;
    } else if (f.id == "POPM") {
      const std::optional<std::string_view> content = Id3FrameContent(f, major);
      if (content && PopmEmail(*content) == kId3RatingEmail) slot = Slot::Rating;
    }
    const size_t s = slot ? static_cast<size_t>(*slot) : 0;
    if (!slot || !changed[s]) {
      out += f.whole;
    } else if (!written[s]) {
      // The changed field's frame takes the place of its first old frame.
      AppendSlot(out, *slot, id3v2, major, how);
      written[s] = true;
    }
  }
  for (size_t s = 0; s < kSlots.size(); ++s)
    if (changed[s] && !written[s]) AppendSlot(out, kSlots[s], id3v2, major, how);
  return out;
}

bool Id3v2Tag::Save() {
  error.clear();
  if (path.empty()) {
    error = LocalizeUtf8("error.tag.path_empty");
    return false;
  }
  const Id3FrameList old(std::string_view(reinterpret_cast<const char*>(rawTag.data),
                                          static_cast<size_t>(rawTag.size)));
  if (old.Unconvertible() > 0) {
    error = LocalizeUtf8(kUnconvertibleText);
    return false;
  }
  std::string tag;
  if (id3v2.present) {
    const bool keep = old.Valid() && (old.Major() == kWrittenMajor || old.Major() == kKeptMajor);
    const uint8_t major = keep ? old.Major() : kWrittenMajor;
    const std::string frames = keep ? MergedFrames(old, major) : BuildId3Frames(id3v2, major);
    if (frames.size() > kMaxId3TagBytes) {
      error = LocalizeUtf8("error.tag.id3v2_size");
      return false;
    }
    tag = Id3Header(major, static_cast<uint32_t>(frames.size())) + frames;
  }
  // An unchanged trailer is copied as it stands (its text would not survive a round trip).
  if (!Rewrite(tag, "Id3.stream", id3v1 == loadedV1_)) return false;
  ParseFrames();
  loadedV1_ = id3v1;
  CarryTrailerFields(id3v2, id3v1);
  return true;
}

bool Id3v2Tag::WriteReplayGain(const ReplayGainTagValues& values) {
  error.clear();
  if (path.empty()) {
    error = LocalizeUtf8("error.tag.path_empty");
    return false;
  }
  if (fileSize == 0 && rawTag.size == 0 && !id3v1.present && !id3v2.present &&
      !Load(std::u16string(path), false))
    return false;
  const Id3FrameList old(std::string_view(reinterpret_cast<const char*>(rawTag.data),
                                          static_cast<size_t>(rawTag.size)));
  if (old.Unconvertible() > 0) {
    error = LocalizeUtf8(kUnconvertibleText);
    return false;
  }
  const bool keep = old.Valid() && (old.Major() == kWrittenMajor || old.Major() == kKeptMajor);
  const uint8_t major = keep ? old.Major() : kWrittenMajor;
  // A tag made here carries the fields the load took from the trailer, as a save's would; an old
  // tag keeps every frame but the ReplayGain ones (the trailer stays as it is beside it).
  std::string frames;
  if (keep) {
    for (const Id3Frame& f : old.Frames()) {
      if (f.id == "TXXX") {
        const std::optional<std::string_view> content = Id3FrameContent(f, major);
        if (content && IsReplayGainTagKey(TxxxDescription(*content))) continue;
      }
      frames += f.whole;
    }
  } else {
    frames = BuildId3Frames(id3v2, major);
  }
  for (const auto& [key, value] : ReplayGainTagEntries(values)) {
    std::string body(1, '\0');
    body += key;
    body.push_back('\0');
    body += value;
    AppendId3Frame(frames, "TXXX", body, major);
  }
  if (frames.size() > kMaxId3TagBytes) {
    error = LocalizeUtf8("error.tag.id3v2_size");
    return false;
  }
  if (!Rewrite(Id3Header(major, static_cast<uint32_t>(frames.size())) + frames, "Id3.rg.stream",
               true))
    return false;
  ParseFrames();
  CarryTrailerFields(id3v2, id3v1);
  return true;
}

bool Id3v2Tag::Rewrite(const std::string& newTag, const char* poolTag, bool keepTrailerBytes) {
  FileRewrite rewrite;
  if (!rewrite.Prepare(path, "error.tag.file_size", error)) return false;
  zfs::File in;
  if (!rewrite.OpenOriginal(in, "error.tag.open_file", error)) return false;
  const int64_t size = in.Size();
  if (size < 0) {
    error = LocalizeUtf8("error.tag.file_size");
    return false;
  }
  TagBounds b;
  if (!ReadTagBounds(in, size, b, error)) return false;
  if (!HoldsMpegAudio(in, b)) {
    error = LocalizeUtf8("error.tag.content_not_mpeg");
    return false;
  }
  if (!rewrite.CreateTemp("error.tag.temp_write", error)) return false;
  in.AdviseAccess(zfs::AccessPattern::Sequential);
  zfs::File& out = rewrite.Temp();
  if (!newTag.empty() && !out.Write(newTag)) {
    error = LocalizeUtf8("error.tag.id3v2_write");
    return false;
  }
  // A ReplayGain write leaves the fields alone, so the trailer is copied as it stands.
  const bool copyTrailer = keepTrailerBytes && b.hasTrailer;
  const uint64_t copyEnd = copyTrailer ? static_cast<uint64_t>(size) : b.audioEnd;
  PoolBuf block = RewriteCopyBlock(poolTag);
  switch (CopyFileRange(in, b.tagEnd, copyEnd, out, block)) {
    case CopyResult::ReadFailed:
      error = LocalizeUtf8("error.tag.audio_read");
      return false;
    case CopyResult::WriteFailed:
      error = LocalizeUtf8("error.tag.audio_write");
      return false;
    case CopyResult::Ok:
      break;
  }
  if (!copyTrailer && id3v1.present && !out.Write(BuildId3v1(id3v1))) {
    error = LocalizeUtf8("error.tag.id3v1_write");
    return false;
  }
  in.Close();
  if (!rewrite.Commit("error.tag.temp_write", "error.tag.replace_busy", error)) return false;

  zfs::FileStatus status;
  fileSize = zfs::GetStatus(rewrite.Target(), &status) && status.exists
                 ? static_cast<int64_t>(status.size)
                 : -1;
  tagEnd = 0;
  audioEnd = fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
  zfs::File again;
  std::string ignored;
  if (fileSize > 0 && again.Open(rewrite.Target(), zfs::OpenMode::Read) &&
      ReadTagBounds(again, fileSize, b, ignored)) {
    tagEnd = b.tagEnd;
    audioEnd = b.audioEnd;
  }
  StoreRawTag(newTag);
  return true;
}

void Id3v2Tag::StoreRawTag(const std::string& tag) {
  rawTag.size = 0;
  if (tag.empty() || !rawTag.Reserve(tag.size())) return;
  std::memcpy(rawTag.data, tag.data(), tag.size());
}
