// The main cover of the playing track: whether the skin shows covers at all, the request for the
// playing track's cover under a new generation, the answer of the newest request only, and the
// media overlay's thumbnail of the cover shown.

#include <cinttypes>

#include "app/playback/NowPlayingTexts.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinAppContent.h"
#include "app/window/SkinAppParts.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "metadata/ArtistList.h"
#include "metadata/DisplayTitle.h"
#include "metadata/LocationTitles.h"
#include "metadata/TrackArtists.h"
#include "services/CoverArtService.h"
#include "windows/MainSkinWindow.h"

namespace {

// "playlistLibraryCoverSize": 0 the skin's own size, 1 to 4 fixed sizes, 5 no covers.
constexpr int32_t kCoverSizeSkin = 0;
constexpr int32_t kCoverSizeFixedFirst = 1;
constexpr int32_t kCoverSizeFixedLast = 4;
constexpr int32_t kCoverSizeNone = 5;

}  // namespace

// The user's setting is checked before the skin. Sizes 1 to 4 turn list avatars on even for a skin
// that gives its lists none; with 0 or 5 the loaded package decides, and one list visual with a
// positive avatarSize is enough.
bool SkinApp::SkinUsesListAvatar() {
  const int32_t setting = settings_.playlistLibraryCoverSize;
  if (setting >= kCoverSizeFixedFirst && setting <= kCoverSizeFixedLast) return true;
  if (!skin_.package.loaded) return true;  // an image-pack skin
  for (const auto& [id, visual] : skin_.package.visuals) {
    if (visual.kind != SkinVisualKind::List || visual.avatarSize <= 0) continue;
    // Setting 5 rules out only the library list. If another list visual has avatarSize 32, the
    // loop still returns true.
    if (setting == kCoverSizeNone && id == "playlist.library") continue;
    return true;
  }
  return false;
}

// A list may need covers without avatars, as the backdrop of "playlist.list". Setting 5 switches
// off that backdrop, but only after the avatar check, so another list's avatars still keep list
// covers on.
bool SkinApp::ListCoversEnabled() {
  if (SkinUsesListAvatar()) return true;
  if (settings_.playlistLibraryCoverSize == kCoverSizeNone) return false;
  const SkinRoleVisual* list = skin_.package.FindVisual("playlist.list");
  return list && list->listBackdropCover;
}

// List covers count here too, because RefreshCoverArt empties both the current cover and the list
// covers when this returns false.
bool SkinApp::SkinShowsCovers() {
  if (!skin_.package.loaded) return true;
  const SkinRoleVisual* window = skin_.package.FindVisual("main.window");
  if (window && window->backdropArtist) return true;
  const SkinRoleVisual* cover = skin_.package.FindVisual("main.cover");
  if (cover && cover->width > 0 && cover->height > 0) return true;
  return ListCoversEnabled();
}

void SkinApp::RefreshCoverArt() {
  CoverArtService* covers = Covers();
  if (!covers) return;
  RuntimeLog& log = RuntimeLog::Instance();
  if (!SkinShowsCovers()) {
    log.WriteLine("CoverArt refresh skipped reason=skin_has_no_cover");
    covers->ClearCurrent();
    covers->ClearListCovers();
    return;
  }
  const MessageTargetRef window = MainTarget();
  const bool hasWindow = !window.expired();
  const bool open = player_ && player_->Engine()->open.load();
  // This can be empty while a track is open. The stem is then empty too, and the title has only
  // the tags to come from.
  const std::u16string& entry = queue_.CurrentItem();
  if (!hasWindow || !open) {
    log.Printf("CoverArt refresh skipped reason=%s hwnd=%p playerOpen=%d playlistCurrent=%d",
               hasWindow ? "player_not_open" : "no_main_window",
               reinterpret_cast<void*>(mainWindow_ ? mainWindow_->Hwnd() : 0), open ? 1 : 0,
               entry.empty() ? 0 : 1);
    // Without a window the current cover is dropped; with a window but no open track it stays as
    // it was.
    if (!hasWindow) covers->ClearCurrent();
    return;
  }
  // The kept track info when the content side has it (a busy track lock gives none).
  std::optional<TrackInfo> info = content_ ? content_->textSource.CurrentTrackInfo() : std::nullopt;
  // The Player returns its info by value, so info is set from here on and can be dereferenced,
  // even when the kept copy was not available.
  if (!info) info = player_->CurrentTrackInfo();
  std::u16string album = DropIfMojibake(TrackInfoTagText(*info, "album"));
  std::u16string title = DropIfMojibake(TrackInfoTagText(*info, "title"));
  std::u16string artist = DropIfMojibake(TrackInfoTagText(*info, "artist"));
  const std::u16string albumArtist = DropIfMojibake(TrackInfoTagText(*info, "album_artist"));
  const std::u16string stem = entry.empty() ? std::u16string() : TrackTitleFromPath(entry);
  // The resolved list replaces the artist tag: its first entry is used, and an empty list leaves
  // the artist empty.
  const std::vector<std::u16string> artists =
      ResolveTrackArtists(artist, albumArtist, stem, album, entry);
  artist = DropIfMojibake(artists.empty() ? std::u16string() : artists.front());
  // The catalogue's name of the first artist.
  artist = FirstArtist(artist).empty() ? std::u16string() : PrimaryArtistName(artist);
  if (title.empty()) {
    title = CleanTitleFromFileStem(stem);
    if (title.empty()) title = stem;
  }
  // Raised only when a request really goes out, and before it does, so that the answer carries the
  // number AcceptCoverReady compares with.
  const uint64_t generation = ++coverGeneration_;
  log.Printf("CoverArt refresh request gen=%" PRIu64
             " path=%s artist=%s album=%s title=%s network=%d",
             generation, WideToUtf8(entry).c_str(), WideToUtf8(artist).c_str(),
             WideToUtf8(album).c_str(), WideToUtf8(title).c_str(), contentNetwork_ ? 1 : 0);
  covers->Request(window, WM_APP_COVER_READY, generation, artist, album, title, entry);
}

// If requests 7 and 8 are both out, the answer to 7 is refused and the overlay is left alone; only
// 8 updates it.
bool SkinApp::AcceptCoverReady(uint64_t generation) {
  if (generation != coverGeneration_) return false;
  UpdateSmtc(true);  // the overlay takes the new cover's thumbnail
  return true;
}

// ---- the media overlay's cover

uint64_t SkinApp::OverlaySource::CoverGeneration() { return app_.coverGeneration_; }

// Reads covers_ directly instead of calling Covers(), so a query from the overlay never creates
// the service. The result is false before the first use and after ReleaseContent.
bool SkinApp::OverlaySource::OverlayThumbnail(std::vector<uint8_t>* bytes) {
  CoverArtService* covers = app_.covers_.get();
  return covers && covers->GetSmtcThumbnail(*bytes);
}

bool SkinApp::OverlaySource::CoverShown() {
  CoverArtService* covers = app_.covers_.get();
  return covers && covers->CurrentImage() != nullptr;
}
