/*
 * Sorts a location text into one kind and cuts out that kind's parts at construction, so later
 * questions mostly read fields. The tests run in turn: network stream, ZIP entry, CD; what is left
 * is a local file or, with another "://" scheme, unknown. Malformed ZIP and CD texts keep their
 * kind.
 */
#include "media/Location.h"

#include <atomic>

#include "foundation/PathText.h"
#include "media/CdLocations.h"
#include "media/LocalPaths.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"

namespace MediaSource {
namespace {

std::atomic<uint64_t> parseCount{0};

// The extension of a stream URL's last path segment (query and fragment cut).
std::u16string_view UrlExtension(std::u16string_view stripped) {
  // The result is a view into the argument. Without a '/' the whole text counts as the last
  // segment. A dot at the end gives nothing, so "live." yields "" where the path rules yield ".".
  const size_t slash = stripped.rfind(u'/');
  const std::u16string_view last =
      slash == std::u16string_view::npos ? stripped : stripped.substr(slash + 1);
  const size_t dot = last.rfind(u'.');
  if (dot == std::u16string_view::npos || dot + 1 == last.size()) return {};
  return last.substr(dot);
}

}  // namespace

Location::Location(std::u16string text) : text_(std::move(text)) {
  parseCount.fetch_add(1, std::memory_order_relaxed);
  if (text_.empty()) return;
  // The tests of IsNetworkStream, IsZipAudioUrl and the CD prefixes, which no text passes twice.
  if (text_.find(u':') != std::u16string::npos &&
      NormalizeNetworkUrl(ToForwardSlashes(text_), url_)) {
    kind_ = LocationKind::NetworkStream;
    // The stripped URL is a temporary that lasts to the end of this statement; ToLowerText copies
    // from the view before it goes.
    lowerExtension_ = ToLowerText(UrlExtension(StripUrlQueryAndFragment(url_)));
    return;
  }
  if (ZipAudio::IsZipAudioUrl(text_)) {
    kind_ = LocationKind::ZipEntry;
    if (ZipAudio::ParseZipAudioUrl(text_, archive_, entry_)) {
      const std::u16string base = ZipAudio::EntryBaseName(entry_);
      const size_t dot = base.rfind(u'.');
      if (dot != std::u16string::npos && dot + 1 != base.size())
        lowerExtension_ = ToLowerText(std::u16string_view(base).substr(dot));
    }
    return;
  }
  if (CdRom::IsCdAudioUrl(text_) || CdRom::IsCdDiscUrl(text_)) {
    kind_ = LocationKind::CdTrack;
    if (CdRom::IsCdDiscUrl(text_)) {
      // Set before parsing, so a malformed disc text still answers as a disc URL, with an empty
      // key and track 0.
      cdDisc_ = 1;
      if (!CdRom::ParseCdDiscUrl(text_, cdDiscKey_, cdTrack_)) {
        cdDiscKey_.clear();
        cdTrack_ = 0;
      }
    } else {
      CdRom::ParseCdAudioUrl(text_, cdDrive_, cdTrack_);
    }
    return;
  }
  // Another scheme stays unknown; its extension is still read by the path rules.
  kind_ =
      text_.find(u"://") == std::u16string::npos ? LocationKind::LocalFile : LocationKind::Unknown;
  const std::u16string_view extension = MediaSource::PathExtension(text_);
  if (!extension.empty()) {  // an empty view may point nowhere
    // Kept as an offset, since a stored view would dangle once the Location is copied or moved.
    // "a/b.MP3" gives offset 3 and size 4.
    extensionAt_ = static_cast<uint32_t>(extension.data() - text_.data());
    extensionSize_ = static_cast<uint32_t>(extension.size());
  }
  lowerExtension_ = ToLowerText(extension);
}

bool Location::IsRemote() const {
  switch (kind_) {
    case LocationKind::NetworkStream:
      return true;
    case LocationKind::CdTrack:
      return false;
    default:
      return IsRemotePath(text_);
  }
}

std::u16string_view Location::PathExtension() const {
  // For ZIP entries and streams only the lower-case form is stored, so their original letter case
  // is not available here.
  if (kind_ != LocationKind::LocalFile && kind_ != LocationKind::Unknown) return lowerExtension_;
  return std::u16string_view(text_).substr(extensionAt_, extensionSize_);
}

uint64_t Location::ParseCount() { return parseCount.load(std::memory_order_relaxed); }

LocationList ParseLocations(const std::vector<std::u16string>& texts) {
  LocationList out;
  out.reserve(texts.size());
  for (const std::u16string& text : texts) out.emplace_back(text);
  return out;
}

}  // namespace MediaSource
