#pragma once
// Playable-file classification: whether a location really holds audio (by its kind, its first
// bytes and a scan for MPEG audio frames), and whether it names a container that usually carries
// video. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/File.h"

namespace MediaSource {

class Location;

// A local file opened once, its first bytes read at the open: every later read that falls inside
// them is served from memory, so that the playability test and a tag reader share one open and
// one read of a small file. Reuse one object for many files: its buffer stays.
class FileHead {
 public:
  // Opens the file and reads up to headBytes from its start; false when it cannot be opened or
  // read.
  bool Open(std::u16string_view path, size_t headBytes);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  // Reads like zfs::File::ReadAt: from the head where the range lies in it, else from the file.
  int64_t ReadAt(uint64_t offset, void* data, size_t size);
  // The file's size; -1 when it cannot be told.
  int64_t Size();
  const uint8_t* Bytes() const { return head_.data(); }
  size_t Count() const { return count_; }
  const std::u16string& Path() const { return file_.Path(); }

 private:
  zfs::File file_;
  std::vector<uint8_t> head_;
  size_t count_ = 0;
  int64_t size_ = -1;
};

// Why a location holds no playable audio, or that it does.
enum class AudioVerdict {
  Playable,
  Unreadable,   // it cannot be opened or read
  OtherFormat,  // its bytes are a web page or XML document saved under an audio name
  TagsOnly,     // a tag and no audio after it
  NoAudio,      // nothing that plays
};

// The playability test with its reason, and the one judge of what kind of file a local file is:
// its content decides, never its name. A local file is read through head when one is given
// (opened on the location's path, or opened here), else opened here. A playable file whose bytes
// are of another kind than its name says (MPEG audio named .flac, a FLAC stream named .mp3) puts
// the extension of that kind (".mp3", ".flac") into heldExtension; else it is left empty. A file
// carrying another container's signature plays as that container.
AudioVerdict JudgeAudio(const Location& location, FileHead* head = nullptr,
                        std::u16string* heldExtension = nullptr);

bool IsPlayableAudio(const Location& location);
bool HasVideoExtension(const Location& location);
// The same for a location text (parsed here).
bool IsPlayableAudio(std::u16string_view location);
bool HasVideoExtension(std::u16string_view location);

// Steps of the two functions above.
// A web page or XML document saved under another name (never reads remote files).
bool LooksLikeMarkupFile(std::u16string_view location);
// The first bytes carry a container signature that the extension (lower case, with its dot) may
// have; with an empty extension, any known signature.
bool HeadMatchesExtension(const uint8_t* head, size_t count, std::u16string_view extension);
bool ExtensionNeedsSignature(std::u16string_view extension);
// The extension of the container whose signature the first bytes carry (".flac" for "fLaC",
// ".ogg" for "OggS"); empty for none.
std::u16string_view SignatureExtension(const uint8_t* head, size_t count);
// Length of the MPEG audio frame whose header starts at header (3 bytes read), 0 when invalid.
uint32_t MpegFrameLength(const uint8_t* header);
// Three chained MPEG audio frames of at least 24 bytes each.
bool HasMpegFrameRun(const uint8_t* bytes, size_t count);
// Two chained ADTS frames.
bool HasAdtsFramePair(const uint8_t* bytes, size_t count);
// True when the bytes, ASCII-lower-cased and after an optional UTF-8 byte-order mark, begin with a
// markup head.
bool HeadLooksLikeMarkup(const uint8_t* bytes, size_t count);

}  // namespace MediaSource
