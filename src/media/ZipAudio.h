#pragma once
// Tracks stored inside ZIP archives: the "zip-audio://" location, the names shown for it, listing
// an archive's playable entries, reading one entry for the decoder, and writing a changed copy of
// one entry back into its archive (tag rewrites). Failures are given as failures of
// foundation/Failure.h.
//
// Location form: "zip-audio://" + escaped archive path + "*" + escaped entry name, where escaping
// keeps ASCII letters, digits and "-._~" and writes every other UTF-8 byte as "%XX". The older
// form "zip-audio://<archive>|<entry>" without escapes is still read.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ZipEntryReader;
namespace MediaSource {
class Location;
}

namespace ZipAudio {

// Largest entry inflated into memory. Compressed entries are inflated whole so that seeking in
// them is free; the cap keeps a hostile archive from exhausting memory. It covers any real track.
inline constexpr int64_t kMaxInflatedEntryBytes = int64_t{1} << 30;  // 1 GiB

// True when the location begins with "zip-audio:" (any letter case) and something other than '/'
// or '\' follows the run of slashes after it.
bool IsZipAudioUrl(std::u16string_view location);

// The location of an entry. The archive path is made weakly canonical first (unchanged when that
// fails); the entry name is normalised ('\' -> '/', leading '/' removed).
std::u16string MakeZipAudioUrl(std::u16string_view archivePath, std::u16string_view entryName);

// Splits a location into archive path and normalised entry name. Both outputs are cleared first;
// on success both are non-empty. Paths keep the platform separator '/'.
bool ParseZipAudioUrl(std::u16string_view url, std::u16string& archivePath,
                      std::u16string& entryName);

// For a ZIP location the entry's base name; for anything else the path's file name part.
std::u16string EntryFileName(std::u16string_view location);
// For a ZIP location the lower-cased extension of the entry's base name (with its dot), else "".
std::u16string EntryExtension(std::u16string_view location);
// For a ZIP location "archive → entry base name"; anything else unchanged.
std::u16string DisplayPath(std::u16string_view location);

// Lists the playable entries of an archive as sorted locations. Directories, encrypted entries,
// unsafe names (absolute, drive-qualified, with ".." components), junk (macOS resource forks,
// .DS_Store, Thumbs.db) and non-audio names are skipped. On failure *error gets the reason.
bool ListAudioEntries(std::u16string_view archivePath, std::vector<std::u16string>& locations,
                      std::string* error = nullptr);

// Opens the entry named by a location for reading (closing the reader first): the entry of that
// exact name, else one that differs in letter case; unsafe names never open. On failure the reader
// holds no data and *error gets the reason.
bool OpenEntry(std::u16string_view url, ZipEntryReader& reader, std::string* error = nullptr);
bool OpenEntry(const MediaSource::Location& location, ZipEntryReader& reader,
               std::string* error = nullptr);

// Replaces the content of one entry of an archive with a file's bytes; every other entry keeps
// its compressed data, time and attributes. The new archive is written to a temporary sibling,
// flushed to disk and renamed over the original, so a failure or a power cut leaves either archive
// whole. Replacements of the same archive run one after another.
bool ReplaceEntry(std::u16string_view archivePath, std::u16string_view entryName,
                  std::u16string_view replacementPath, std::string* error = nullptr);

// Steps used by the functions above, exposed for other subsystems and tests.
std::u16string PercentEscape(std::u16string_view text);
std::u16string PercentUnescape(std::u16string_view text);
std::u16string NormalizeEntryName(std::u16string_view name);
std::u16string EntryBaseName(std::u16string_view name);
// Raw entry name bytes: not empty, not absolute, not drive-qualified, no ".." component.
bool IsSafeEntryName(std::string_view rawName);
bool IsJunkEntryName(std::u16string_view name);
// Wide form of raw entry name bytes with the entry's general-purpose flags (bit 11: UTF-8).
std::u16string EntryNameToWide(std::string_view rawName, uint32_t generalPurposeFlags);
// Text after "zip-audio:" and its run of slashes; false when the URL is no ZIP location.
bool StripZipAudioScheme(std::u16string_view url, std::u16string& rest);

}  // namespace ZipAudio

// Open state of one archive entry being read. One thread at a time uses it (the decoder's).
// Stored entries are read in place from the archive; compressed ones from a memory copy.
class ZipEntryReader {
 public:
  ZipEntryReader();
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Reads up to length bytes at the position and advances it. Returns the count read, 0 at the
  // end (or for a missing destination or a length below 1), -1 when the archive cannot be read.
  int32_t Read(void* destination, int32_t length);
  void Close();

  bool IsOpen() const;
  // Bytes of memory held for a compressed entry's copy (0 for a stored entry).
  int64_t MemoryBytes() const;
  // Uncompressed size of the entry.
  int64_t Size() const;
  // Read position, 0 to Size(). The owner seeks by setting it; values outside are clamped.
  int64_t Position() const;
  void SetPosition(int64_t position);
  // UTF-8 base name of the entry ("audio.bin" when it has none); the decoder opens it by this name.
  const std::string& Name() const;

 private:
  friend bool ZipAudio::OpenEntry(const MediaSource::Location&, ZipEntryReader&, std::string*);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
