#pragma once
// The main window's content state of the application object (private to src/app): the open
// track's lyrics service, its cover image source and its texts, made once a Player exists.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "app/playback/NowPlayingTexts.h"
#include "app/playback/PlaybackTexts.h"
#include "app/shell/CoverArtImageSource.h"
#include "app/window/SkinApp.h"
#include "browser/ListSnapshots.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Settings.h"
#include "services/LyricsService.h"

// The Player's side of the now-playing texts (there is no library display here yet). The open
// track's info is kept once read, since a busy track lock gives none.
class PlayerTextSource final : public NowPlayingSource {
 public:
  // titles: the streams' display titles (the application's lists).
  PlayerTextSource(Player& player, const UrlTitleMap& titles) : player_(player), titles_(titles) {}
  NowPlayingFields ResolveTrackDisplay(std::u16string_view) override { return {}; }
  std::optional<TrackInfo> CurrentTrackInfo() override {
    const TrackInfo* info = Kept();
    return info ? std::optional<TrackInfo>(*info) : std::nullopt;
  }
  // The same without a copy: valid until the next call; null when none.
  const TrackInfo* Kept() {
    if (!player_.Engine()->open.load()) return nullptr;
    const std::u16string path = player_.CurrentPath();
    if (kept_ && kept_->path == path) return &*kept_;
    TrackInfo info = player_.CurrentTrackInfo();
    if (info.path.empty() || info.path != path) return nullptr;  // the lock was busy
    kept_ = std::move(info);
    static std::atomic<uint64_t> reads{0};
    read_ = ++reads;
    return &*kept_;
  }
  // Which read gave the kept info (0: none yet), unique in the process: the tags shown can change
  // only when it does.
  uint64_t ReadNumber() const { return read_; }
  std::u16string UrlDisplayTitle(std::u16string_view path) override {
    return UrlDisplayTitleIn(titles_, path);
  }

 private:
  Player& player_;
  const UrlTitleMap& titles_;
  std::optional<TrackInfo> kept_;
  uint64_t read_ = 0;
};

struct SkinApp::Content {
  // Online lookups only where the settings allow them and the user was asked: until the
  // consent prompt exists, covers and lyrics come from the track, its folder and the caches.
  Content(Player& player, CoverArtService& covers, const AppSettings& settings, bool network,
          const UrlTitleMap& urlTitles)
      : cover(&covers),
        lyrics(LyricsSourceUrlsOf(settings.webServices)),
        textSource(player, urlTitles) {
    lyrics.SetOnlineEnabled(network && settings.networkLyrics &&
                            settings.networkLyricsConsentAsked);
  }

  CoverArtService* cover;  // the application's
  std::unique_ptr<CoverArtImageSource> coverSource;
  LyricsService lyrics;
  PlayerTextSource textSource;
  NowPlayingTextCache texts;
  std::u16string followed;  // the open track the requests were made for
  bool requested = false;   // its cover and lyrics were asked for
  MessageTargetRef window;
  // The main window's status line: its inputs, kept from frame to frame so their strings keep
  // their storage, and its texts, formatted again only when an input changed.
  LcdInput lcdInput;
  LcdModeNames lcdNames;
  LcdStatusTextCache lcdTexts;
};
