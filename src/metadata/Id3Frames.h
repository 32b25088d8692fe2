#pragma once
// The byte level of ID3 tags: the frames of an ID3v2 tag (extended header skipped, frame sizes by
// the tag's version, unsynchronisation undone), frame contents and texts, frame building, and the
// legacy (GBK or Windows-1252) text of ID3v1 fields and encoding 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/icu/LegacyText.h"

inline constexpr size_t kId3HeaderBytes = 10;
inline constexpr uint32_t kMaxId3TagBytes = 16777216;  // 16 MiB
inline constexpr uint8_t kId3FlagUnsync = 0x80;
inline constexpr uint8_t kId3FlagExtendedHeader = 0x40;
inline constexpr uint8_t kId3FlagFooter = 0x10;

uint32_t ReadSyncsafe(const char* p);
uint32_t ReadBigEndian32(const char* p);
void AppendSyncsafe(std::string& out, uint32_t value);
void AppendBigEndian32(std::string& out, uint32_t value);

// Total bytes of the tag whose 10-byte header is given: size + 10, plus 10 for a version-4 footer.
uint64_t Id3TagTotalBytes(const char* header);

// One frame of a tag.
struct Id3Frame {
  std::string_view id;  // four characters
  uint8_t statusFlags = 0;
  uint8_t formatFlags = 0;
  std::string_view body;   // as it stands in the tag (unsynchronisation undone)
  std::string_view whole;  // header and body, to copy into a tag of the same version
};

// The frames of a whole tag (header included), as the frame parser walks them: from the end of
// the extended header while a frame header fits and its ID does not start with a zero byte, up to
// a frame of size 0 or one that would run past the tag. A tag with tag-level unsynchronisation is
// read undone (version 4: every frame flagged as unsynchronised is undone and loses the flag), so
// every frame can be copied as it is into a tag without unsynchronisation. A version-2 tag
// (three-letter frames, 6-byte headers) is converted frame by frame into its version-3 form: the
// list then reports major 3 and every frame reads and copies as a version-3 frame; a frame without
// a version-3 form is counted in Unconvertible() and left out.
class Id3FrameList {
 public:
  explicit Id3FrameList(std::string_view tag);
  Id3FrameList(const Id3FrameList&) = delete;
  Id3FrameList& operator=(const Id3FrameList&) = delete;

  // False for no tag, and for a tag too short for its extended header.
  bool Valid() const { return valid_; }
  uint8_t Major() const { return major_; }
  const std::vector<Id3Frame>& Frames() const { return frames_; }
  // Whether the tag was a version-2 tag converted to version 3.
  bool Converted() const { return converted_; }
  // Version-2 frames without a version-3 form (left out of Frames()).
  int Unconvertible() const { return unconvertible_; }

 private:
  void Walk(std::string_view tag, size_t start);
  void ConvertVersion2(std::string_view tag);

  bool valid_ = false;
  uint8_t major_ = 0;
  bool converted_ = false;
  int unconvertible_ = 0;
  std::string storage_;  // the tag with unsynchronisation undone, when it had any
  std::vector<Id3Frame> frames_;
};

// The frame's content for reading: grouping and data-length bytes skipped; nothing for compressed
// or encrypted frames.
std::optional<std::string_view> Id3FrameContent(const Id3Frame& frame, uint8_t major);

using zicu::LegacyLean;
using zicu::LegacyTextKind;

// A text frame's body (encoding byte and text): empty for fewer than 2 bytes; encoding 0 legacy
// text, 3 UTF-8, 1 UTF-16 with an optional byte-order mark (little-endian without one), 2 UTF-16
// big-endian; the text ends at the first zero character.
// Legacy text (encoding 0) that reads both ways goes with the lean (the tag's other texts).
std::u16string DecodeId3Text(std::string_view body, LegacyLean lean = LegacyLean::Ansi);
// Every value of a text frame's body: version 4 separates several values by zero characters.
// Empty values are left out.
std::vector<std::u16string> DecodeId3TextValues(std::string_view body,
                                                LegacyLean lean = LegacyLean::Ansi);
// The version-3 ID of a version-2 frame ID, empty for one without a version-3 form.
std::string_view Id3v3FrameId(std::string_view v2Id);

// COMM and USLT content: encoding, language, description, text. nullopt when the content is 4
// bytes or shorter or the description has no terminator.
struct Id3DescribedText {
  bool emptyDescription = false;  // nothing (or only a byte-order mark) before the terminator
  bool hasText = false;           // a text byte follows the terminator
  std::u16string text;
  std::string language;  // the three language bytes
};
std::optional<Id3DescribedText> DecodeDescribedText(std::string_view content,
                                                    LegacyLean lean = LegacyLean::Ansi);
// The legacy texts (encoding 0) of a text, COMM or USLT frame's content, appended to out: what
// decides the lean of the tag's texts together.
void AppendLegacyTexts(std::string_view id, std::string_view content,
                       std::vector<std::string_view>& out);

// The description of a TXXX content (before its terminator; UTF-16 units kept as ASCII).
std::string TxxxDescription(std::string_view content);

// Legacy text bytes (ID3v1 fields, encoding 0): trailing zero bytes and spaces removed, cut at a
// zero byte, then read as GBK or Windows-1252, whichever the bytes show (lib/icu/LegacyText.h).
LegacyTextKind ClassifyLegacyField(std::string_view bytes);
// The field's bytes without trailing zero bytes and spaces, cut at a zero byte.
std::string_view TrimLegacyField(std::string_view bytes);
std::u16string DecodeLegacyField(std::string_view bytes, LegacyLean lean = LegacyLean::Ansi);
// Whether every character of the text is in ISO-8859-1.
bool FitsLatin1(std::u16string_view text);
// Text into ISO-8859-1 ('?' for what it lacks), cut to at most maxBytes.
std::string EncodeLatin1Text(std::u16string_view text, size_t maxBytes);
// Text into one code page for the whole of it, cut at a character boundary to at most maxBytes:
// ISO-8859-1 when the text fits it (what every reader of the trailer reads), else the ANSI code
// page when it fits (Windows-1252's punctuation, Cyrillic under a Russian locale), else
// Windows-1252 when it fits (œ and curly quotes under a Chinese locale), else GBK when it fits,
// else the ANSI code page with '?' for what it lacks. One field never mixes code pages.
std::string EncodeLegacyText(std::u16string_view text, size_t maxBytes);

// Appends a frame with its header (size plain for version 3, syncsafe for 4; flags 0).
void AppendId3Frame(std::string& out, std::string_view id, std::string_view body, uint8_t major);
// Body of a text frame: encoding 1, byte-order mark FF FE, UTF-16LE units, no terminator.
std::string Utf16TextBody(std::u16string_view text);
// Body of a COMM or USLT frame with an empty description: 01, the language ("eng" unless given as
// three bytes), FF FE 00 00 (the empty description with its mark), FF FE and the UTF-16LE text.
std::string DescribedTextBody(std::u16string_view text, std::string_view language = "eng");
// Tag header with the size of the frames that follow.
std::string Id3Header(uint8_t major, uint32_t framesBytes);
