// What the main window's content visuals show, from the application: the open track's cover
// (the cover-art service through its image-source adapter) and lyrics (the lyrics service: the
// ".lrc" beside the track, the embedded lyrics, the cache), its texts, the stream line and the
// spectrum's samples. The open track is followed once per window tick; a new one asks the two
// services, whose ready messages repaint the window.
#include <optional>

#include "app/playback/NowPlayingTexts.h"
#include "app/playback/PlaybackTexts.h"
#include "app/playback/SkinPlayback.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinAppContent.h"
#include "engine/DsdRateName.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "platform/window/WindowSystem.h"
#include "services/CdMetadataService.h"
#include "services/LyricsService.h"
#include "windows/ListCoverSource.h"
#include "windows/LyricsScroll.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowText.h"

void SkinApp::SetContentNetwork(bool enabled) { contentNetwork_ = enabled; }

void SkinApp::ReleaseContent() {
  contentReleased_ = true;
  if (content_) {
    content_->lyrics.Clear();
    content_->coverSource.reset();
  }
  content_.reset();
  if (panes_) panes_->View().SetCoverSource(nullptr);
  listCoverSource_.reset();
  // No wait here: this runs inside the shut-down budget, and the pool's wait covers the tasks.
  if (covers_) {
    covers_->Close();
    closedCovers_ = std::move(covers_);
  }
  cdMeta_.reset();  // a running lookup ends without posting
}

CoverArtService* SkinApp::Covers() {
  if (contentReleased_) return nullptr;
  if (!covers_) {
    SettingsStore store;
    AppSettings settings;
    store.Load(settings);
    const bool online =
        contentNetwork_ && settings.networkCover && settings.networkCoverConsentAsked;
    CoverArtOptions options;
    if (online) options.musicStoreBase = settings.webServices.musicStore;
    covers_ = std::make_unique<CoverArtService>(std::move(options));
    covers_->SetNetworkEnabled(online);
    covers_->SetDiskCacheFormat(settings.coverDiskCacheFormat);
  }
  return covers_.get();
}

MessageTargetRef SkinApp::MainTarget() {
  if (!mainWindow_ || !mainWindow_->Hwnd()) return {};
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (!system) return {};
  std::shared_ptr<zwin::Window> w = system->Find(mainWindow_->Hwnd());
  return std::static_pointer_cast<MessageTarget>(w);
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
  if (!content_) {
    AppSettings settings;
    settingsStore_.Load(settings);
    content_ =
        std::make_shared<Content>(*player_, *Covers(), settings, contentNetwork_, lists_.urlTitles);
  }
  if (!content_->coverSource) {
    const MessageTargetRef window = MainTarget();
    if (!window.expired()) {
      content_->window = window;
      content_->coverSource = std::make_unique<CoverArtImageSource>(*content_->cover, window);
    }
  }
  return content_.get();
}

namespace {

// What the now-playing texts are made of: the open track as the Player has it.
TitleRoleInput OpenTrackInput(Player& player, std::optional<int32_t> state) {
  TitleRoleInput in;
  in.state = state ? *state : player.GetState();
  in.currentEntry = player.Engine()->open.load() ? player.CurrentPath() : std::u16string();
  in.idleText = Localize("msg.title_idle");
  return in;
}

}  // namespace

bool SkinApp::ShownNowPlaying(NowPlayingFields& out, int32_t state) {
  Content* c = EnsureContent();
  if (!c) return false;
  out = ShownNowPlayingFields(OpenTrackInput(*player_, state == kStateNow ? std::nullopt : std::optional(state)), c->texts, c->textSource);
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
  }
  if (c->requested || c->window.expired()) return;
  // The tags come with the track info, which waits for the track lock to be free.
  if (!c->textSource.Kept()) return;
  c->requested = true;
  c->texts.Invalidate();  // the texts resolve again, now with the tags
  RefreshCoverArt();
  RefreshNowPlayingInfo(false);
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

  TitleRoleInput in = OpenTrackInput(*player_, std::nullopt);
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
  LcdInput& lcd = c->lcdInput;
  lcd.state = state;
  lcd.path = in.currentEntry;
  lcd.heldExtension = in.currentEntry.empty() ? std::u16string() : player_->CurrentHeldExtension();
  // The open track's DSD rate as the engine noted it at the open (no copy of the track's info).
  const int32_t dsdRate = e.open.load() ? e.trackDsdBitRate.load() : 0;
  lcd.dsdRateName = dsdRate > 0 ? DsdRateName(dsdRate) : "";
  lcd.outputDsdMode = player_->OutputDsdMode();
  lcd.exclusive = e.exclusiveOutput.load();
  lcd.outputSampleRate = e.positionRate.load();
  lcd.trackSampleRate = e.trackRate.load();
  LcdModeNames& names = c->lcdNames;
  names.nativeDsd = Localize("status.output_ks");
  names.exclusive = Localize("status.output_exclusive");
  names.shared = Localize("status.output_shared");
  const LcdTexts* texts = nullptr;
  if (c->lcdTexts.Texts(lcd, names, texts)) {
    facts.hasStatusTexts = true;
    facts.statusTexts = {texts->kind, texts->mode, texts->rate};
  }
  // The progress text shows only while playing or paused; the function holds just the two
  // clock values, so it is kept without an allocation.
  if (state == 1 || state == 2) {
    const double position = facts.playback.trackOpen ? facts.playback.position : 0.0;
    const double duration = facts.playback.trackOpen ? facts.playback.duration : 0.0;
    facts.progressText = [position, duration](int32_t mode) {
      ProgressInput progress;
      progress.state = 1;
      progress.trackOpen = true;
      progress.position = position;
      progress.duration = duration;
      return FormatProgressText(progress, mode);
    };
  }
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

void SkinApp::DropContentCovers() {
  if (!covers_) return;
  covers_->ClearCurrent();
  covers_->ClearListCovers();
}

void SkinApp::DropContentLyrics() {
  if (content_) content_->lyrics.Clear();
}

void SkinApp::ApplyContentSettings(const AppSettings& old) {
  // Online lookups only where the user was asked, as when the services were made.
  const bool coverOnline =
      contentNetwork_ && settings_.networkCover && settings_.networkCoverConsentAsked;
  const bool lyricsOnline =
      contentNetwork_ && settings_.networkLyrics && settings_.networkLyricsConsentAsked;
  if (covers_) {
    covers_->SetNetworkEnabled(coverOnline);
    covers_->SetDiskCacheFormat(settings_.coverDiskCacheFormat);
  }
  if (cdMeta_) {
    cdMeta_->SetNetworkEnabled(contentNetwork_ && settings_.networkCdMeta &&
                               settings_.networkCdMetaConsentAsked);
  }
  if (!content_) return;
  content_->lyrics.SetSourceUrls(LyricsSourceUrlsOf(settings_.webServices));
  content_->lyrics.SetOnlineEnabled(lyricsOnline);
  if (!old.networkLyrics && settings_.networkLyrics) RefreshNowPlayingInfo(false);
  if (!old.networkCover && settings_.networkCover) RefreshCoverArt();
}

void SkinApp::DropListCovers() {
  if (covers_) covers_->ClearListCovers();
}
