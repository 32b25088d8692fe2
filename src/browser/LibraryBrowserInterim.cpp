// The steps of browsing that stand in for parts of the program still to come: the track display
// cache. It keeps what the rest relies on (displays come from the media library) and does nothing
// more.

#include <algorithm>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/Localization.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/DisplayTitle.h"

namespace {

bool Listed(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

MediaTrackDisplay LibraryBrowser::ResolveTrackDisplay(std::u16string_view path) {
  if (displaySource_) return displaySource_(std::u16string(path));
  if (!library_) return {};
  const std::string& language = CurrentUiLanguageCode();
  return library_->BuildTrackDisplay(path, UiScriptKind(language), language);
}

bool LibraryBrowser::ArtistPassesFilter(std::u16string_view artist) const {
  const ArtistCatalog& catalog = ArtistCatalog::Instance();
  if (!filter_.gender.empty() && !Listed(filter_.gender, catalog.Gender(artist))) return false;
  if (!filter_.kind.empty() && !Listed(filter_.kind, catalog.Kind(artist))) return false;
  return true;
}
