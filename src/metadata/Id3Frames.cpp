/*
 * Takes an ID3v2 tag apart into frames, decodes their bodies, and builds frames and headers for
 * writing. Id3FrameList brings the tag into a plain form first, rewriting version 2 as version 3
 * and undoing unsynchronisation, and Walk then records each frame as views into those bytes. The
 * views point into the caller's tag or into the list's own storage_, so both must outlive their
 * use. The decoders expect the content that Id3FrameContent leaves after the extra bytes behind a
 * frame header. For writing, a body is built first, then its frame, and the tag header last, since
 * it needs the total size.
 */
#include "metadata/Id3Frames.h"

#include <algorithm>

#include "lib/icu/CodePage.h"
#include "lib/text/Utf.h"

namespace {

// Ten header bytes and the four bytes of the extended header's size, which must be there before
// that size is read.
constexpr size_t kExtendedHeaderMinTag = 14;
constexpr uint8_t kMajorSyncsafeFrames = 4;
constexpr uint8_t kEncodingLatin1 = 0;
constexpr uint8_t kEncodingUtf16 = 1;
constexpr uint8_t kEncodingUtf16Be = 2;
constexpr uint8_t kEncodingUtf8 = 3;
constexpr size_t kLanguageEnd = 4;  // encoding byte and three language bytes
constexpr uint8_t kMajorThreeLetterFrames = 2;
// Version-2 tags are rebuilt in this version, and major_ then gives it instead of the one in the
// file.
constexpr uint8_t kConvertedMajor = 3;
constexpr uint8_t kV2Compression = 0x40;  // a whole compressed version-2 tag: no known scheme
// Three ID bytes and a three-byte size; version 2 has no flag bytes.
constexpr size_t kV2FrameHeaderBytes = 6;
constexpr size_t kV2PictureFormatBytes = 3;

// Version-2 frame IDs and their version-3 forms (the frames whose bodies keep their layout).
struct FrameIdPair {
  std::string_view v2;
  std::string_view v3;
};
// An ID absent here cannot be carried over: ConvertVersion2 leaves the frame out and counts it in
// unconvertible_.
constexpr FrameIdPair kV2FrameIds[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
    {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"},
    {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"},
    {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"},
    {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"},
    {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"},
    {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"},
    {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"},
    {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"}, {"TSI", "TSIZ"}, {"TSP", "TSOP"},
    {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"},
    {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"},
    {"WPB", "WPUB"}, {"WXX", "WXXX"},
};

// The MIME type of a version-2 picture's three-letter image format.
std::string PictureMime(std::string_view format) {
  if (format == "JPG") return "image/jpeg";
  if (format == "PNG") return "image/png";
  if (format == "-->") return std::string(format);  // a link instead of the picture
  std::string mime = "image/";
  // Other formats become the lower-cased subtype, so "GIF" gives "image/gif".
  for (char c : format) mime.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return mime;
}

// APIC body of a PIC body: the image format becomes a MIME type, the rest stays.
std::optional<std::string> ApicFromPic(std::string_view pic) {
  // The encoding byte and the three format letters must be there. The body 00 "PNG" 03 00 and data
  // becomes 00 "image/png" 00 03 00 and data: the MIME type has a variable length and so needs its
  // own terminator.
  if (pic.size() < 1 + kV2PictureFormatBytes) return std::nullopt;
  std::string out(pic.substr(0, 1));
  out += PictureMime(pic.substr(1, kV2PictureFormatBytes));
  out.push_back('\0');
  out += pic.substr(1 + kV2PictureFormatBytes);
  return out;
}

// Format flags of a frame (second flag byte).
constexpr uint8_t kV3Compressed = 0x80;
constexpr uint8_t kV3Encrypted = 0x40;
constexpr uint8_t kV3Grouped = 0x20;
// The same bit as kV3Encrypted, so a flag byte means nothing without the tag's version.
constexpr uint8_t kV4Grouped = 0x40;
constexpr uint8_t kV4Compressed = 0x08;
constexpr uint8_t kV4Encrypted = 0x04;
constexpr uint8_t kV4Unsynchronised = 0x02;
constexpr uint8_t kV4DataLength = 0x01;

// char may be signed, and then a stored 0xFF would compare as -1; every byte comparison and shift
// goes through here.
uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// Removes the zero byte that unsynchronisation put after every 0xFF.
void AppendResynchronised(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size());
  // The sequence FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00, since only one zero is
  // dropped after each FF. An FF at the very end stays as it is.
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (Byte(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0) ++i;
  }
}

// In version 4 the tag's flag covers all frames, while a frame can also carry the flag by itself.
bool NeedsResync(const Id3Frame& f, bool tagUnsync) {
  return tagUnsync || (f.formatFlags & kV4Unsynchronised) != 0;
}

// A byte-order mark overrides the order passed in and is not part of the result; without one
// bigEndian holds. Decoding ends at the first zero unit, and an odd last byte is ignored.
std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() >= 2) {
    if (Byte(bytes[0]) == 0xFF && Byte(bytes[1]) == 0xFE) {
      bigEndian = false;
      bytes.remove_prefix(2);
    } else if (Byte(bytes[0]) == 0xFE && Byte(bytes[1]) == 0xFF) {
      bigEndian = true;
      bytes.remove_prefix(2);
    }
  }
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const uint8_t a = Byte(bytes[i]), b = Byte(bytes[i + 1]);
    const char16_t unit =
        bigEndian ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
    if (unit == 0) break;
    out.push_back(unit);
  }
  return out;
}

// Low byte first on every machine, without a byte-order mark; the callers write the FF FE ahead of
// it.
void AppendUtf16Le(std::string& out, std::u16string_view text) {
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
}

// Any encoding byte except 0 and 3 counts, unknown values included, which matches DecodeId3Text
// falling through to UTF-16.
bool IsUtf16Encoding(uint8_t encoding) {
  return encoding != kEncodingLatin1 && encoding != kEncodingUtf8;
}

constexpr char16_t kLastLatin1 = 0xFF;

// Cuts at the first zero byte, then strips trailing spaces, the padding of fixed-width fields:
// "Abba" with three spaces gives "Abba".
std::string_view TrimLegacy(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
  return bytes;
}

// Appends one character (a surrogate pair counts as one) in the code page; false when the page
// lacks it.
bool EncodeCharacter(int codePage, std::u16string_view ch, std::string& bytes) {
  // Code page 0 stands for Latin-1 here. Its bytes equal the first 256 code points, so no
  // converter is needed; a surrogate pair is two units long and is refused.
  if (codePage == 0) {  // ISO-8859-1
    if (ch.size() != 1 || ch[0] > kLastLatin1) return false;
    bytes.assign(1, static_cast<char>(ch[0]));
    return true;
  }
  return zicu::EncodeStrict(codePage, ch, bytes);
}

// The text in one code page, cut at a character boundary to at most maxBytes; nullopt when a
// character that would be written is missing from the page (with a substitute, '?' for it).
std::optional<std::string> EncodeInOnePage(int codePage, std::u16string_view text, size_t maxBytes,
                                           const char* substitute) {
  std::string out;
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    size_t units = 1;
    // A high surrogate takes the next unit along, so a pair is encoded, replaced or left out as a
    // whole.
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) units = 2;
    const std::u16string_view ch = text.substr(i, units);
    i += units;
    if (!EncodeCharacter(codePage, ch, bytes)) {
      if (!substitute) return std::nullopt;
      bytes.assign(substitute);
    }
    // Stops before a character that does not fit whole: with 29 of 30 bytes used, a two-byte
    // character is left out instead of being split.
    if (out.size() + bytes.size() > maxBytes) break;
    out += bytes;
  }
  return out;
}

}  // namespace

// Seven bits per byte, so no byte of a size can look like an MPEG sync. 00 00 02 01 is 2 * 128 + 1
// = 257; a set top bit is ignored.
uint32_t ReadSyncsafe(const char* p) {
  return (Byte(p[0]) & 0x7Fu) << 21 | (Byte(p[1]) & 0x7Fu) << 14 | (Byte(p[2]) & 0x7Fu) << 7 |
         (Byte(p[3]) & 0x7Fu);
}

uint32_t ReadBigEndian32(const char* p) {
  return static_cast<uint32_t>(Byte(p[0])) << 24 | static_cast<uint32_t>(Byte(p[1])) << 16 |
         static_cast<uint32_t>(Byte(p[2])) << 8 | Byte(p[3]);
}

// Writes the low 28 bits only, so v must stay below 268435456.
void AppendSyncsafe(std::string& out, uint32_t v) {
  for (int shift = 21; shift >= 0; shift -= 7)
    out.push_back(static_cast<char>((v >> shift) & 0x7F));
}

void AppendBigEndian32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Needs the ten header bytes. The stored size leaves out the header and the footer: a size of 257
// makes 267 bytes, or 277 in a version-4 tag with a footer.
uint64_t Id3TagTotalBytes(const char* header) {
  uint64_t total = uint64_t{ReadSyncsafe(header + 6)} + kId3HeaderBytes;
  if (Byte(header[3]) >= kMajorSyncsafeFrames && (Byte(header[5]) & kId3FlagFooter))
    total += kId3HeaderBytes;
  return total;
}

// Picks one of three ways by version: version 2 is converted, version 3 is resynchronised as a
// whole before its frames are walked, and version 4 is walked first and resynchronised frame by
// frame. Input that is too short or lacks the mark returns before valid_ is set.
Id3FrameList::Id3FrameList(std::string_view tag) {
  if (tag.size() < kId3HeaderBytes || tag.substr(0, 3) != "ID3") return;
  major_ = Byte(tag[3]);
  const uint8_t flags = Byte(tag[5]);
  // Bytes behind the tag are cut off so that the walk cannot take audio for frames; the minimum
  // covers a tag whose size claims more than was given.
  tag = tag.substr(
      0, std::min<uint64_t>(tag.size(), uint64_t{ReadSyncsafe(tag.data() + 6)} + kId3HeaderBytes));
  const bool unsync = (flags & kId3FlagUnsync) != 0;
  // Must come before the extended-header test, because version 2 uses bit 0x40 for compression.
  if (major_ == kMajorThreeLetterFrames) {
    if (flags & kV2Compression) return;
    std::string plain;
    if (unsync) {
      AppendResynchronised(plain, tag.substr(kId3HeaderBytes));
    } else {
      plain.assign(tag.substr(kId3HeaderBytes));
    }
    ConvertVersion2(plain);
    return;
  }
  if (unsync && major_ < kMajorSyncsafeFrames) {
    // Up to version 3 unsynchronisation covers everything after the header.
    storage_.assign(tag.substr(0, kId3HeaderBytes));
    // The flag is cleared because the bytes after the header are now plain. From here tag views
    // storage_, so the frames do too.
    storage_[5] = static_cast<char>(flags & ~kId3FlagUnsync);
    AppendResynchronised(storage_, tag.substr(kId3HeaderBytes));
    tag = storage_;
  }
  size_t start = kId3HeaderBytes;
  // Read only after the resynchronisation above, since in version 3 that covers the extended
  // header as well. A size that is too large makes Walk find nothing.
  if (flags & kId3FlagExtendedHeader) {
    if (tag.size() < kExtendedHeaderMinTag) return;
    // Version 4 gives a syncsafe size that counts itself; older ones a plain size without it.
    start += major_ >= kMajorSyncsafeFrames ? ReadSyncsafe(tag.data() + kId3HeaderBytes)
                                            : uint64_t{ReadBigEndian32(tag.data() + 10)} + 4;
  }
  valid_ = true;
  Walk(tag, start);
  if (major_ < kMajorSyncsafeFrames) return;
  bool resync = false;
  // Version-4 frame sizes count the inserted zero bytes, so the frames had to be found first. If
  // one frame needs the change, all are copied, which keeps them in a single buffer.
  for (const Id3Frame& f : frames_) resync = resync || NeedsResync(f, unsync);
  if (!resync) return;
  // Version 4 unsynchronises frame by frame: undo it in a copy of the frames.
  std::string copy(tag.substr(0, kId3HeaderBytes));
  // The copy starts its frames right after the header, without the extended header, so that flag
  // goes too.
  copy[5] = static_cast<char>(flags & ~(kId3FlagUnsync | kId3FlagExtendedHeader));
  for (const Id3Frame& f : frames_) {
    if (!NeedsResync(f, unsync)) {
      copy += f.whole;
      continue;
    }
    std::string body;
    AppendResynchronised(body, f.body);
    copy += f.id;
    // The body may have shrunk, so its size is written anew; the old one would make Walk run into
    // the next frame.
    AppendSyncsafe(copy, static_cast<uint32_t>(body.size()));
    copy.push_back(static_cast<char>(f.statusFlags));
    copy.push_back(static_cast<char>(f.formatFlags & ~kV4Unsynchronised));
    copy += body;
  }
  // The old views point into the original bytes, or would mix with the new ones, so they are
  // cleared and the copy is walked afresh.
  storage_ = std::move(copy);
  frames_.clear();
  Walk(storage_, kId3HeaderBytes);
}

// Rebuilds the frames in a version-3 layout inside storage_. The input may be a temporary buffer,
// since nothing keeps a view of it afterwards.
void Id3FrameList::ConvertVersion2(std::string_view frames) {
  std::string copy;
  size_t pos = 0;
  // A zero where an ID should start is padding and ends the frames.
  while (frames.size() >= pos + kV2FrameHeaderBytes && frames[pos] != 0) {
    const char* h = frames.data() + pos;
    const uint32_t size = uint32_t{Byte(h[3])} << 16 | uint32_t{Byte(h[4])} << 8 | Byte(h[5]);
    // An empty frame or one that runs past the end stops the conversion; the frames before it are
    // kept.
    if (size == 0 || pos + kV2FrameHeaderBytes + size > frames.size()) break;
    const std::string_view id = frames.substr(pos, 3);
    const std::string_view body = frames.substr(pos + kV2FrameHeaderBytes, size);
    pos += kV2FrameHeaderBytes + size;
    const std::string_view v3 = Id3v3FrameId(id);
    std::optional<std::string> converted;
    if (v3 == "APIC") {
      converted = ApicFromPic(body);
    } else if (!v3.empty()) {
      converted.emplace(body);
    }
    if (!converted) {
      ++unconvertible_;
      continue;
    }
    AppendId3Frame(copy, v3, *converted, kConvertedMajor);
  }
  // major_ has to change before Walk, which chooses the size format by it, and storage_ must be in
  // place because the frames view it.
  storage_ = Id3Header(kConvertedMajor, static_cast<uint32_t>(copy.size())) + copy;
  major_ = kConvertedMajor;
  converted_ = true;
  valid_ = true;
  Walk(storage_, kId3HeaderBytes);
}

std::string_view Id3v3FrameId(std::string_view v2Id) {
  for (const FrameIdPair& p : kV2FrameIds)
    if (p.v2 == v2Id) return p.v3;
  return {};
}

// Appends one Id3Frame for each complete frame from pos on. The frames are views into t, so its
// bytes must stay where they are while frames_ is used.
void Id3FrameList::Walk(std::string_view t, size_t pos) {
  while (t.size() >= pos + kId3HeaderBytes && t[pos] != 0) {
    const char* h = t.data() + pos;
    // The version decides what the same bytes mean: 00 00 02 01 is 257 in version 4 but 513 in
    // version 3.
    const uint64_t size =
        major_ >= kMajorSyncsafeFrames ? ReadSyncsafe(h + 4) : ReadBigEndian32(h + 4);
    // No later frame can be located after a bad size, so the walk ends here and keeps what it has.
    if (size == 0 || pos + kId3HeaderBytes + size > t.size()) break;
    Id3Frame f;
    f.id = t.substr(pos, 4);
    f.statusFlags = Byte(h[8]);
    f.formatFlags = Byte(h[9]);
    f.body = t.substr(pos + kId3HeaderBytes, size);
    f.whole = t.substr(pos, kId3HeaderBytes + size);
    frames_.push_back(f);
    pos += kId3HeaderBytes + size;
  }
}

// Skips the bytes that flags put ahead of the real content: one for a group and, in version 4,
// four for a data length, so five with both. Compressed or encrypted frames give nullopt. major
// must be the list's version after any conversion, as the flag bits differ.
std::optional<std::string_view> Id3FrameContent(const Id3Frame& frame, uint8_t major) {
  std::string_view body = frame.body;
  size_t skip = 0;
  if (major >= kMajorSyncsafeFrames) {
    if (frame.formatFlags & (kV4Compressed | kV4Encrypted)) return std::nullopt;
    if (frame.formatFlags & kV4Grouped) skip += 1;
    if (frame.formatFlags & kV4DataLength) skip += 4;
  } else {
    if (frame.formatFlags & (kV3Compressed | kV3Encrypted)) return std::nullopt;
    if (frame.formatFlags & kV3Grouped) skip += 1;
  }
  // Extra bytes that fill the body exactly give empty content, not a failure.
  if (skip > body.size()) return std::nullopt;
  return body.substr(skip);
}

// Gives the first value only, because each branch stops at a zero terminator. Text marked as
// Latin-1 goes to DecodeLegacyField together with lean, not straight to wide characters. A body
// with just the encoding byte is empty text.
std::u16string DecodeId3Text(std::string_view body, LegacyLean lean) {
  if (body.size() < 2) return {};
  const uint8_t encoding = Byte(body[0]);
  std::string_view text = body.substr(1);
  if (encoding == kEncodingLatin1) return DecodeLegacyField(text, lean);
  if (encoding == kEncodingUtf8) {
    text = text.substr(0, text.find('\0'));
    return Utf8ToWide(text);
  }
  return DecodeUtf16(text, encoding == kEncodingUtf16Be);
}

// Splits at the terminators and puts the encoding byte before each piece, so DecodeId3Text can
// decode it as a body of its own. 03 "A" 00 "B" gives A and B; empty values are left out.
std::vector<std::u16string> DecodeId3TextValues(std::string_view body, LegacyLean lean) {
  std::vector<std::u16string> out;
  if (body.size() < 2) return out;
  const uint8_t encoding = Byte(body[0]);
  std::string_view rest = body.substr(1);
  const size_t unit = IsUtf16Encoding(encoding) ? 2 : 1;
  while (!rest.empty()) {
    size_t end = rest.size();
    // Steps by whole units: in little-endian UTF-16, 41 00 00 01 holds two zero bytes side by
    // side, but they belong to different characters and end nothing.
    for (size_t i = 0; i + unit <= rest.size(); i += unit) {
      if (rest[i] == 0 && (unit == 1 || rest[i + 1] == 0)) {
        end = i;
        break;
      }
    }
    std::string one(1, static_cast<char>(encoding));
    one += rest.substr(0, end);
    std::u16string value = one.size() > 1 ? DecodeId3Text(one, lean) : std::u16string();
    if (!value.empty()) out.push_back(std::move(value));
    // The last value often has no terminator, so end + unit may pass the end; remove_prefix must
    // not.
    rest.remove_prefix(std::min(rest.size(), end + unit));
  }
  return out;
}

// Layout of comments and lyrics: encoding byte, three language bytes, a terminated description,
// then the text. nullopt means the content is too short or the description never ends.
std::optional<Id3DescribedText> DecodeDescribedText(std::string_view content, LegacyLean lean) {
  if (content.size() <= kLanguageEnd) return std::nullopt;
  const uint8_t encoding = Byte(content[0]);
  size_t term = std::string_view::npos;
  size_t textStart = 0;
  if (IsUtf16Encoding(encoding)) {
    for (size_t i = kLanguageEnd; i + 1 < content.size(); i += 2) {
      if (content[i] == 0 && content[i + 1] == 0) {
        term = i;
        textStart = i + 2;
        break;
      }
    }
  } else {
    term = content.find('\0', kLanguageEnd);
    // Without a terminator this wraps to 0, but the check below returns before it is used.
    textStart = term + 1;
  }
  if (term == std::string_view::npos) return std::nullopt;
  Id3DescribedText out;
  out.language.assign(content.substr(1, 3));
  const std::string_view description = content.substr(kLanguageEnd, term - kLanguageEnd);
  // A description of nothing but a byte-order mark also counts as empty; DescribedTextBody writes
  // exactly that.
  out.emptyDescription =
      description.empty() || (IsUtf16Encoding(encoding) && description.size() == 2 &&
                              ((Byte(description[0]) == 0xFF && Byte(description[1]) == 0xFE) ||
                               (Byte(description[0]) == 0xFE && Byte(description[1]) == 0xFF)));
  out.hasText = textStart < content.size();
  if (!out.hasText) return out;
  // The text shares the encoding of the description, so the byte is put in front again for
  // DecodeId3Text.
  std::string body(1, static_cast<char>(encoding));
  body += content.substr(textStart);
  out.text = DecodeId3Text(body, lean);
  return out;
}

// Collects the raw bytes of text marked as Latin-1, without decoding them. Only text frames other
// than TXXX, and the text part of COMM and USLT, are taken. The views point into content, which
// must outlive out.
void AppendLegacyTexts(std::string_view id, std::string_view content,
                       std::vector<std::string_view>& out) {
  if (content.size() < 2 || Byte(content[0]) != kEncodingLatin1) return;
  std::string_view rest = content.substr(1);
  if (id == "COMM" || id == "USLT") {
    if (content.size() <= kLanguageEnd) return;
    const size_t term = content.find('\0', kLanguageEnd);
    if (term == std::string_view::npos) return;
    rest = content.substr(term + 1);
  } else if (id.empty() || id[0] != 'T' || id == "TXXX") {
    return;
  }
  // Every value: version 4 separates several by zero bytes.
  while (!rest.empty()) {
    // 00 "Rock" 00 "Pop " gives "Rock" and "Pop"; a value that is empty after trimming is skipped.
    const size_t zero = rest.find('\0');
    const std::string_view one = TrimLegacy(rest.substr(0, zero));
    if (!one.empty()) out.push_back(one);
    if (zero == std::string_view::npos) break;
    rest.remove_prefix(zero + 1);
  }
}

// The description comes back as a narrow string. From UTF-16 only units below 0x80 are kept. A
// one-byte description without its terminator, or an unknown encoding, gives an empty string.
std::string TxxxDescription(std::string_view content) {
  if (content.empty()) return {};
  const uint8_t encoding = Byte(content[0]);
  std::string_view rest = content.substr(1);
  if (encoding == kEncodingLatin1 || encoding == kEncodingUtf8) {
    const size_t zero = rest.find('\0');
    return zero == std::string_view::npos ? std::string() : std::string(rest.substr(0, zero));
  }
  if (encoding != kEncodingUtf16 && encoding != kEncodingUtf16Be) return {};
  std::string out;
  for (char16_t unit : DecodeUtf16(rest, encoding == kEncodingUtf16Be))
    if (unit < 0x80) out.push_back(static_cast<char>(unit));
  return out;
}

std::string_view TrimLegacyField(std::string_view bytes) { return TrimLegacy(bytes); }

// Trims exactly as DecodeLegacyField does, so the verdict rests on the same bytes that are later
// decoded.
LegacyTextKind ClassifyLegacyField(std::string_view bytes) {
  return zicu::ClassifyLegacyText(TrimLegacy(bytes));
}

std::u16string DecodeLegacyField(std::string_view bytes, LegacyLean lean) {
  return zicu::DecodeLegacyText(TrimLegacy(bytes), lean);
}

bool FitsLatin1(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= kLastLatin1; });
}

// One unit gives one byte, so cutting the text at maxBytes units keeps the limit. A surrogate pair
// becomes two question marks.
std::string EncodeLatin1Text(std::u16string_view text, size_t maxBytes) {
  std::string out;
  for (char16_t c : text.substr(0, maxBytes))
    out.push_back(c <= kLastLatin1 ? static_cast<char>(c) : '?');
  return out;
}

// Tries the pages in order and takes the first that encodes the text without a substitute, so the
// bytes never mix two code pages.
std::string EncodeLegacyText(std::u16string_view text, size_t maxBytes) {
  const int ansi = zicu::AnsiCodePage();
  for (const int page : {0, ansi, zicu::kCodePageWestern, zicu::kCodePageGbk}) {
    if (auto bytes = EncodeInOnePage(page, text, maxBytes, nullptr)) return *std::move(bytes);
  }
  // With a substitute EncodeInOnePage has no path to nullopt, so the dereference holds.
  return *EncodeInOnePage(ansi, text, maxBytes, "?");
}

// The size counts the body only and follows the version: 257 bytes are 00 00 02 01 in version 4
// and 00 00 01 01 in version 3. Both flag bytes are zero, so body must be plain. Walk stops at a
// size of zero, so an empty body would hide the frames after it.
void AppendId3Frame(std::string& out, std::string_view id, std::string_view body, uint8_t major) {
  out += id;
  if (major >= kMajorSyncsafeFrames) {
    AppendSyncsafe(out, static_cast<uint32_t>(body.size()));
  } else {
    AppendBigEndian32(out, static_cast<uint32_t>(body.size()));
  }
  out.push_back('\0');
  out.push_back('\0');
  out += body;
}

// The letter A gives 01 FF FE 41 00: encoding, byte-order mark, text, with no terminator. The
// explicit lengths here and below do not depend on zero bytes in the literal.
std::string Utf16TextBody(std::u16string_view text) {
  std::string body("\x01\xFF\xFE", 3);
  AppendUtf16Le(body, text);
  return body;
}

std::string DescribedTextBody(std::u16string_view text, std::string_view language) {
  // Encoding 1 needs a byte-order mark on each string, the empty description included: readers
  // that follow the standard (FFmpeg) drop a string without one.
  std::string body(1, '\x01');
  // The language field is exactly three bytes; any other length would shift the description, so
  // "eng" stands in.
  body += language.size() == 3 ? language : std::string_view("eng");
  body += std::string_view("\xFF\xFE\x00\x00\xFF\xFE", 6);
  AppendUtf16Le(body, text);
  return body;
}

// framesBytes leaves out these ten bytes, as the stored size does, and must fit in 28 bits.
// Revision and flags are zero, so the frames after it must be neither unsynchronised nor preceded
// by an extended header.
std::string Id3Header(uint8_t major, uint32_t framesBytes) {
  std::string h("ID3", 3);
  h.push_back(static_cast<char>(major));
  h.push_back('\0');
  h.push_back('\0');
  AppendSyncsafe(h, framesBytes);
  return h;
}
