#pragma once
// A track location parsed once: what kind of place it names (a local file, an entry of a ZIP
// archive, a network stream, a CD track) and the parts of each kind, so that the intake, the
// decoder and the tag reader ask the parsed value instead of classifying the text again. Every
// answer is the one the text functions give for the same text (IsNetworkStream, IsZipAudioUrl,
// PathExtension...). A value; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MediaSource {

enum class LocationKind : uint8_t {
  Unknown,        // empty, or another scheme ("ftp://...")
  LocalFile,      // a path on a local or mounted file system
  ZipEntry,       // "zip-audio://" archive and entry
  NetworkStream,  // an HTTP(S) or MMS address
  CdTrack,        // "cd-audio://" or "cd-disc://"
};

class Location {
 public:
  Location() = default;
  explicit Location(std::u16string text);

  const std::u16string& Text() const { return text_; }
  LocationKind Kind() const { return kind_; }
  bool Empty() const { return text_.empty(); }

  // The answers of IsNetworkStream, IsZipAudioUrl, IsCdAudioUrl and IsCdDiscUrl for the text.
  bool IsNetworkStream() const { return kind_ == LocationKind::NetworkStream; }
  bool IsZipAudioUrl() const { return kind_ == LocationKind::ZipEntry; }
  bool IsCdAudioUrl() const { return cdDisc_ == 0 && kind_ == LocationKind::CdTrack; }
  bool IsCdDiscUrl() const { return cdDisc_ != 0 && kind_ == LocationKind::CdTrack; }
  bool IsLocalFile() const { return kind_ == LocationKind::LocalFile; }
  // The answer of IsRemotePath: streams are, CD tracks are not, paths by their volume (asked
  // each time, since mounts change).
  bool IsRemote() const;

  // A stream's normalised URL ("" for other kinds).
  const std::u16string& NetworkUrl() const { return url_; }
  // A ZIP entry's archive path and normalised entry name ("" for other kinds and for a ZIP
  // location that does not split).
  const std::u16string& ZipArchive() const { return archive_; }
  const std::u16string& ZipEntryName() const { return entry_; }
  // A CD track's drive letter ("cd-audio"), disc key ("cd-disc") and track; zero and empty when
  // the location does not parse.
  char16_t CdDrive() const { return cdDrive_; }
  const std::string& CdDiscKey() const { return cdDiscKey_; }
  uint32_t CdTrackNumber() const { return cdTrack_; }

  // The extension (with its dot) of the file the location names: a local path's by the path
  // rules (also for an unknown scheme), a ZIP entry's base name's, a stream URL's last path
  // segment's (query and fragment cut);
  // "" for CD tracks and names without one. PathExtension() keeps the path's letter case;
  // LowerExtension() is the same in lower case.
  std::u16string_view PathExtension() const;
  const std::u16string& LowerExtension() const { return lowerExtension_; }

  // Locations built since the start (a test hook: each parse of a text counts once).
  static uint64_t ParseCount();

 private:
  std::u16string text_;
  std::u16string url_;
  std::u16string archive_;
  std::u16string entry_;
  std::string cdDiscKey_;
  std::u16string lowerExtension_;
  uint32_t extensionAt_ = 0;  // where PathExtension() starts in text_ (local files)
  uint32_t extensionSize_ = 0;
  uint32_t cdTrack_ = 0;
  char16_t cdDrive_ = 0;
  uint8_t cdDisc_ = 0;  // 1 for a "cd-disc" location
  LocationKind kind_ = LocationKind::Unknown;
};

using LocationList = std::vector<Location>;

// Each text parsed once.
LocationList ParseLocations(const std::vector<std::u16string>& texts);

}  // namespace MediaSource
