// What the main window's content visuals show, from the application: the open track's cover
// (the cover-art service through its image-source adapter) and lyrics (the lyrics service: the
// ".lrc" beside the track, the embedded lyrics, the cache), its texts, the stream line and the
// spectrum's samples. The open track is followed once per window tick; a new one asks the two
// services, whose ready messages repaint the window.
#include <optional>

#include "app/CoverArtImageSource.h"
#include "app/NowPlayingTexts.h"
#include "app/PaneHost.h"
#include "app/PlaybackTexts.h"
#include "app/SkinApp.h"
#include "app/SkinPlayback.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "platform/window/WindowSystem.h"
#include "services/LyricsService.h"
#include "windows/LyricsScroll.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowText.h"

namespace {

// The Player's side of the now-playing texts (there is no library display here yet). The open
// track's info is kept once read, since a busy track lock gives none.
class PlayerTextSource final : public NowPlayingSource {
 public:
  explicit PlayerTextSource(Player& player) : player_(player) {}
  NowPlayingFields ResolveTrackDisplay(std::u16string_view) override { return {}; }
  std::optional<TrackInfo> CurrentTrackInfo() override {
    if (!player_.Engine()->open.load()) return std::nullopt;
    const std::u16string path = player_.CurrentPath();
    if (kept_ && kept_->path == path) return kept_;
    TrackInfo info = player_.CurrentTrackInfo();
    if (info.path.empty() || info.path != path) return std::nullopt;  // the lock was busy
    kept_ = std::move(info);
    return kept_;
  }
  std::u16string UrlDisplayTitle(std::u16string_view path) override { return std::u16string(path); }

 private:
  Player& player_;
  std::optional<TrackInfo> kept_;
};

}  // namespace

struct SkinApp::Content {
  // Online lookups only where the settings allow them and the user was asked: until the
  // consent prompt exists, covers and lyrics come from the track, its folder and the caches.
  Content(Player& player, bool network) : textSource(player) {
    SettingsStore store;
    AppSettings settings;
    store.Load(settings);
    const bool coverOnline = network && settings.networkCover && settings.networkCoverConsentAsked;
    const bool lyricsOnline =
        network && settings.networkLyrics && settings.networkLyricsConsentAsked;
    CoverArtOptions options;
    if (coverOnline) options.musicStoreBase = settings.webServices.musicStore;
    cover = std::make_unique<CoverArtService>(std::move(options));
    cover->SetNetworkEnabled(coverOnline);
    cover->SetDiskCacheFormat(settings.coverDiskCacheFormat);
    lyrics.SetOnlineEnabled(lyricsOnline);
  }

  std::unique_ptr<CoverArtService> cover;
  std::unique_ptr<CoverArtImageSource> coverSource;
  LyricsService lyrics;
  PlayerTextSource textSource;
  NowPlayingTextCache texts;
  std::u16string followed;  // the open track the requests were made for
  bool requested = false;   // its cover and lyrics were asked for
  uint64_t generation = 0;
  MessageTargetRef window;
};

void SkinApp::SetContentNetwork(bool enabled) { contentNetwork_ = enabled; }

void SkinApp::ReleaseContent() {
  contentReleased_ = true;
  if (content_) {
    content_->lyrics.Clear();
    content_->coverSource.reset();
  }
  content_.reset();
}

void SkinApp::ForgetPlayingContent() {
  if (content_) {
    content_->lyrics.Clear();
    content_->followed.clear();
    content_->requested = false;
    content_->texts.Invalidate();
  }
  if (SkinPlayback* p = PlaybackSide()) p->ForgetNowPlaying();
}

SkinApp::Content* SkinApp::EnsureContent() {
  if (!player_ || contentReleased_) return nullptr;
  if (!content_) content_ = std::make_shared<Content>(*player_, contentNetwork_);
  if (!content_->coverSource && mainWindow_ && mainWindow_->Hwnd()) {
    if (zwin::WindowSystem* system = zwin::WindowSystem::Current()) {
      if (std::shared_ptr<zwin::Window> w = system->Find(mainWindow_->Hwnd())) {
        content_->window = std::static_pointer_cast<MessageTarget>(w);
        content_->coverSource =
            std::make_unique<CoverArtImageSource>(*content_->cover, content_->window);
      }
    }
  }
  return content_.get();
}

bool SkinApp::ShownTrackTags(NowPlayingFields& out) {
  Content* c = EnsureContent();
  const std::optional<TrackInfo> info = c ? c->textSource.CurrentTrackInfo() : std::nullopt;
  if (!info) return false;
  out.title = DropIfMojibake(TrackInfoTagText(*info, "title"));
  out.artist = DropIfMojibake(TrackInfoTagText(*info, "artist"));
  out.album = DropIfMojibake(TrackInfoTagText(*info, "album"));
  return true;
}

void SkinApp::FollowNowPlaying() {
  if (panes_) panes_->FollowPlayingRow();  // the play marker moves with the track
  if (!player_ || !player_->Engine()->open.load()) return;
  Content* c = EnsureContent();
  if (!c) return;
  const std::u16string path = player_->CurrentPath();
  if (path.empty()) return;
  if (path != c->followed) {
    c->followed = path;
    c->requested = false;
    ++c->generation;
  }
  if (c->requested || c->window.expired()) return;
  // The tags come with the track info, which waits for the track lock to be free.
  const std::optional<TrackInfo> info = c->textSource.CurrentTrackInfo();
  if (!info) return;
  c->requested = true;
  c->texts.Invalidate();  // the texts resolve again, now with the tags
  const std::u16string artist = DropIfMojibake(TrackInfoTagText(*info, "artist"));
  const std::u16string album = DropIfMojibake(TrackInfoTagText(*info, "album"));
  const std::u16string title = DropIfMojibake(TrackInfoTagText(*info, "title"));
  c->cover->Request(c->window, WM_APP_COVER_READY, c->generation, artist, album, title, path);
  c->lyrics.Request(c->window, WM_APP_LYRICS_READY, c->generation, path, artist, title, album,
                    info->duration, false);
}

void SkinApp::FillTextFacts(MainWindowTextFacts& facts) {
  facts.skinTitle = skin_.displayName;
  if (!player_) return;
  facts.deviceName = player_->OpenedDeviceName();
  Player::Impl& e = *player_->Engine();
  const int32_t state = player_->GetState();
  Content* c = EnsureContent();
  if (!c) return;
  facts.busy = facts.busy || e.starving.load();

  TitleRoleInput in;
  in.state = state;
  in.currentEntry = e.open.load() ? player_->CurrentPath() : std::u16string();
  in.idleText = Localize("msg.title_idle");
  // The sung line replaces the title when the skin's track line asks for lyrics.
  const SkinRoleVisual* track =
      skin_.package.loaded ? skin_.package.FindVisual("main.track") : nullptr;
  const LyricsSnapshot* snapshot = facts.lyrics.snapshot.get();
  if (facts.playback.trackOpen && track && track->lyrics && LyricsAreTimed(snapshot)) {
    const int32_t index =
        LyricsLineIndexAt(snapshot, facts.playback.position, facts.lyrics.offsetSeconds);
    if (index >= 0) {
      in.lyricsLine = snapshot->lines[static_cast<size_t>(index)].text;
      facts.hasCurrentLyricsLine = true;
    }
  }
  facts.nowPlayingTitle = ::NowPlayingTitleText(in, c->texts, c->textSource);
  TitleAndArtistTexts(in, c->texts, c->textSource, facts.title, facts.artist);

  const bool shows = state == 1 || state == 2;
  if (shows && c->texts.Valid()) {
    const NowPlayingFields& f = c->texts.Fields();
    facts.hasNowPlaying = true;
    facts.nowPlaying = {f.title, f.artist, f.album};
  }
  LcdInput lcd;
  lcd.state = state;
  lcd.path = in.currentEntry;
  lcd.dsdRateName = player_->CurrentDsdRateName();
  lcd.outputDsdMode = player_->OutputDsdMode();
  lcd.exclusive = e.exclusiveOutput.load();
  lcd.outputSampleRate = e.positionRate.load();
  lcd.trackSampleRate = e.trackRate.load();
  LcdModeNames names;
  names.nativeDsd = Localize("status.output_ks");
  names.exclusive = Localize("status.output_exclusive");
  names.shared = Localize("status.output_shared");
  LcdTexts texts;
  if (FormatLcdStatusTexts(lcd, names, texts)) {
    facts.hasStatusTexts = true;
    facts.statusTexts = {texts.kind, texts.mode, texts.rate};
  }
  ProgressInput progress;
  progress.state = state;
  progress.trackOpen = facts.playback.trackOpen;
  progress.position = facts.playback.position;
  progress.duration = facts.playback.duration;
  facts.progressText = [progress](int32_t mode) { return FormatProgressText(progress, mode); };
}

int32_t SkinApp::ReadVisSamples(float* dst, int32_t count, double* sampleRate) {
  if (!player_) return 0;
  if (sampleRate) *sampleRate = player_->Engine()->positionRate.load();
  return player_->ReadVisSamples(dst, count);
}

CoverImageSource* SkinApp::CoverSource() {
  Content* c = content_ ? EnsureContent() : nullptr;
  return c ? c->coverSource.get() : nullptr;
}

const LyricsSnapshotSource* SkinApp::LyricsSource() {
  return content_ ? &content_->lyrics : nullptr;
}

double SkinApp::LyricsOffsetSeconds() { return content_ ? content_->lyrics.OffsetSeconds() : 0; }

void SkinApp::AdjustLyricsOffset(double deltaSeconds) {
  if (content_) content_->lyrics.NudgeOffset(deltaSeconds);
}

void SkinApp::DropContentCovers() {
  if (!content_) return;
  content_->cover->ClearCurrent();
  content_->cover->ClearListCovers();
}

void SkinApp::DropContentLyrics() {
  if (content_) content_->lyrics.Clear();
}

void SkinApp::ApplyContentSettings(const AppSettings& old) {
  if (!content_) return;
  Content& c = *content_;
  // Online lookups only where the user was asked, as when the services were made.
  const bool coverOnline =
      contentNetwork_ && settings_.networkCover && settings_.networkCoverConsentAsked;
  const bool lyricsOnline =
      contentNetwork_ && settings_.networkLyrics && settings_.networkLyricsConsentAsked;
  c.cover->SetNetworkEnabled(coverOnline);
  c.cover->SetDiskCacheFormat(settings_.coverDiskCacheFormat);
  c.lyrics.SetOnlineEnabled(lyricsOnline);
  if (!old.networkLyrics && settings_.networkLyrics) RefreshNowPlayingInfo(false);
  if (!old.networkCover && settings_.networkCover) RefreshCoverArt();
}

void SkinApp::DropListCovers() {
  if (content_ && content_->cover) content_->cover->ClearListCovers();
}
