// Audio CDs: the play-CD command (the discs found on a pool task while the windows keep running,
// a menu of the drives when several hold one) and the rip of chosen CD tracks to FLAC under a
// progress window.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/window/PaneHost.h"
#include "app/window/ScopedAppWindowDisable.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/BackgroundJob.h"
#include "dialogs/ChooserParent.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/Text.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "media/CdFlacRipper.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "media/TrackTags.h"
#include "platform/window/Menu.h"
#include "platform/window/WindowSystem.h"
#include "services/CdMetadataService.h"
#include "windows/MainSkinWindow.h"

namespace {

constexpr char kEnumerateTaskName[] = "SkinApp::PlayCd.EnumerateAudioCds";
// Real time the UI waits for input between two looks at the enumeration.
constexpr int kEnumeratePumpMs = 50;
// The rip's progress bar runs from 0 to this.
constexpr int32_t kRipBarRange = 1000;
// A CD list name this long or longer fills an empty album only when it is no generic disc name.
constexpr size_t kShortCdNameChars = 8;
constexpr char16_t kGenericCdName[] = u"Audio CD";

// Clears a flag when the scope ends.
class FlagScope {
 public:
  // Sets the flag at once and clears it at the end on every way out, early returns included. The
  // old value is not restored, so nesting two scopes on one flag would clear it too early; PlayCd
  // and RipCdTracksToFlac test their flag before they get here.
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  // A copy would clear the flag when it dies, while the first scope still counts on it.
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  // Held by reference, so the flag must outlive the scope.
  bool& flag_;
};

}  // namespace

// ---- CD metadata

namespace {

// Reads the track number from either form of CD entry, by drive or by disc key, trying the drive
// form first. Gives 0 when neither form parses.
uint32_t CdTrackNumber(const std::u16string& entry) {
  char16_t drive = 0;
  uint32_t track = 0;
  if (CdRom::ParseCdAudioUrl(entry, drive, track)) return track;
  std::string key;
  return CdRom::ParseCdDiscUrl(entry, key, track) ? track : 0;
}

// Accepts the same two forms CdTrackNumber reads. The metadata code uses it to pass over other
// files when it walks the queue in place of the CD list.
bool IsCdEntry(const std::u16string& entry) {
  return CdRom::IsCdAudioUrl(entry) || CdRom::IsCdDiscUrl(entry);
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

// Tells whether a CD list still has an automatic name, which OnCdMetadataReady may replace with
// the album title; any other name is kept. The list mark is stripped first, and a name with
// nothing left counts as automatic.
bool IsDefaultCdListName(const std::u16string& name, const std::u16string& driveName) {
  const std::u16string rest = StripListMark(name, Localize("name.cd_mark"));
  if (rest.empty() || EqualsNoCase(rest, Localize("name.cd_default"))) return true;
  if (!driveName.empty() && rest == driveName) return true;
  // Only a drive: "E:", "E:\" or "E:/".
  if (rest.size() < 2 || rest.size() > 3 || !IsAsciiLetter(rest[0]) || rest[1] != u':')
    return false;
  // The length was limited to 2 or 3 above, so rest[2] is read only when it exists: "E:" and "E:\"
  // pass, "E:x" does not.
  return rest.size() == 2 || rest[2] == u'\\' || rest[2] == u'/';
}

// Creates the service on first use and returns null once the content has been released, so callers
// must check. The addresses and the network switch are read from the settings only at creation
// here; a later change of settings does not reach an existing service through this method.
CdMetadataService* SkinApp::CdMetadata() {
  if (contentReleased_) return nullptr;
  if (!cdMeta_) {
    CdMetadataConfig config;
    config.musicBrainzBase = settings_.webServices.musicBrainz;
    config.cddbBase = settings_.webServices.cddb;
    config.contactUrl = settings_.webServices.contactUrl;
    cdMeta_ = std::make_unique<CdMetadataService>(std::move(config));
    // The network needs all three: the content's own permission, the setting, and the consent
    // question having been asked.
    cdMeta_->SetNetworkEnabled(contentNetwork_ && settings_.networkCdMeta &&
                               settings_.networkCdMetaConsentAsked);
  }
  return cdMeta_.get();
}

// Asks for the disc's titles when the listed tracks lack them. The tests run from cheap to costly:
// list and window state, then stored tags, then a request already running, and the drive is read
// only after those. The answer is handled in OnCdMetadataReady.
void SkinApp::LookupCdMetadata() {
  const CdListSnapshot& cd = lists_.cd;
  const MessageTargetRef window = MainTarget();
  if (window.expired() || !cd.present || cd.discId.empty()) {
    CdMetaLog("CdMeta: skip lookup hwnd=%p stash=%d discId=%s",
              reinterpret_cast<void*>(mainWindow_ ? mainWindow_->Hwnd() : 0), cd.present ? 1 : 0,
              cd.discId.c_str());
    return;
  }
  char16_t drive = cd.drive;
  // A list without a drive of its own takes it from its first entry, if that entry is in the drive
  // form.
  if (drive == 0 && !cd.items.empty()) {
    uint32_t track = 0;
    CdRom::ParseCdAudioUrl(cd.items.front(), drive, track);
  }
  if (drive == 0) {
    CdMetaLog("CdMeta: skip lookup, no drive");
    return;
  }
  const PathsView entries = cd.items.empty() ? PathsView(queue_.items) : PathsView(cd.items);
  bool needed = false;
  for (const std::u16string& entry : entries) {
    if (!IsCdEntry(entry)) continue;
    TrackTags tags;
    ReadTrackTags(entry, tags);
    const auto number = static_cast<int32_t>(CdTrackNumber(entry));
    // One incomplete track is enough to ask: a placeholder title, no album, or neither a track
    // artist nor an album artist. A track with only one of the two artists counts as filled.
    if (IsPlaceholderTrackTitle(*tags.title, number) || tags.album->empty() ||
        (tags.artist->empty() && tags.albumArtist->empty())) {
      needed = true;
      break;
    }
  }
  if (!needed) {
    CdMetaLog("CdMeta: skip lookup, tags already filled discId=%s", cd.discId.c_str());
    return;
  }
  CdMetadataService* service = CdMetadata();
  if (!service) return;
  if (service->InFlight() > 0) {
    CdMetaLog("CdMeta: skip lookup, already in flight");
    return;
  }
  CdRom::DiscInfo disc;
  std::string error;
  if (!CdRom::ReadToc(drive, disc, &error) || disc.tracks.empty()) {
    CdMetaLog("CdMeta: skip lookup, TOC fail drive=%c", static_cast<char>(drive));
    return;
  }
  // The disc in the drive may no longer be the one the list was made from. Without this test,
  // another disc's titles would be requested under the listed disc's key.
  if (CdRom::DiscKey(disc) != cd.discId) {
    CdMetaLog("CdMeta: skip lookup, discId mismatch");
    return;
  }
  // fetch_add returns the old value, so the added 1 gives the number now stored: with 4 stored,
  // this request is 5 and an answer for 4 becomes stale. The counter moves only after all tests
  // have passed, so a skipped lookup does not invalidate an earlier request.
  const uint64_t generation = cdMetadataGeneration_.fetch_add(1) + 1;
  CdMetaLog("CdMeta: start lookup gen=%llu drive=%c discId=%s tracks=%zu",
            static_cast<unsigned long long>(generation), static_cast<char>(drive),
            cd.discId.c_str(), disc.tracks.size());
  service->Request(window, WM_APP_CD_METADATA_READY, generation, disc, cd.discId);
}

// Takes the result of a lookup and writes it into the library, filling gaps rather than
// overwriting. The result must belong to the newest request and to the disc listed now; otherwise
// nothing is changed.
void SkinApp::OnCdMetadataReady(uint64_t generation) {
  const uint64_t current = cdMetadataGeneration_.load();
  if (generation == 0 || generation != current) {
    CdMetaLog("CdMeta: ready ignored stale gen=%llu current=%llu",
              static_cast<unsigned long long>(generation),
              static_cast<unsigned long long>(current));
    return;
  }
  CdMetadataResult result;
  if (!cdMeta_ || !cdMeta_->TakeResult(generation, result) || !result.found) {
    CdMetaLog("CdMeta: ready but no result gen=%llu", static_cast<unsigned long long>(generation));
    return;
  }
  CdListSnapshot& cd = lists_.cd;
  // The CD list can change while a request runs, so the generation alone is not enough: the
  // result's disc must also match.
  if (!cd.present || result.discKey.empty() || result.discKey != cd.discId) {
    CdMetaLog("CdMeta: ready disc mismatch stash=%d got=%s want=%s", cd.present ? 1 : 0,
              result.discKey.c_str(), cd.discId.c_str());
    return;
  }
  MediaLibrary* library = TrackLibrary();
  bool applied = false;
  // A copy of the entries, so the loop does not depend on the list or queue while it updates the
  // library and the display.
  const std::vector<std::u16string> entries = cd.items.empty() ? queue_.items.ToVector() : cd.items;
  for (const std::u16string& entry : entries) {
    if (!IsCdEntry(entry)) continue;
    const auto n = static_cast<int32_t>(CdTrackNumber(entry));
    const auto found = std::find_if(result.tracks.begin(), result.tracks.end(),
                                    [n](const CdMetadataTrack& t) { return t.number == n; });
    TrackTags tags;
    ReadTrackTags(entry, tags);
    bool changed = false;
    // Writes a value only into an empty field, unless replace is set. Empty or equal values are
    // skipped, so changed stays false when there is nothing to store.
    const auto fill = [&changed](SharedText& field, const std::u16string& value, bool replace) {
      if ((!replace && !field->empty()) || value.empty() || *field == value) return;
      AssignSharedText(field, std::u16string(value));
      changed = true;
    };
    if (found != result.tracks.end()) {
      // A placeholder title is not empty, so it needs replace to give way to the real one. A title
      // of any other kind stays.
      fill(tags.title, found->title, IsPlaceholderTrackTitle(*tags.title, n));
      fill(tags.artist, found->artist, false);
    }
    // Runs after the track's own artist on purpose: the album artist only gets in when that left
    // the field empty. On a compilation the track's artist therefore wins.
    fill(tags.artist, result.albumArtist, false);
    fill(tags.album, result.albumTitle, false);
    fill(tags.albumArtist, result.albumArtist, false);
    fill(tags.year, result.date, false);
    if (tags.trackNumber < 1 && n > 0) {
      tags.trackNumber = n;
      changed = true;
    }
    if (!changed) continue;
    // Tags are stored under the stable key, which can differ from the entry as listed; the display
    // is then invalidated under both names.
    const std::u16string key = StableTrackKey(entry);
    if (key.empty() || !library) continue;
    if (library->UpdateTrackTags(key, tags, true, false, true)) {
      InvalidateTrackDisplay(entry);
      if (key != entry) InvalidateTrackDisplay(key);
      applied = true;
    }
  }
  // Renames the list only while its name is still automatic. The library stores the name under the
  // disc's key, and the queue's source name follows only if the queue itself came from a CD.
  if (!result.albumTitle.empty() && IsDefaultCdListName(cd.name, Browser().DefaultCdListName())) {
    cd.name = result.albumTitle;
    if (library) library->SetCdDiscName(cd.discId, result.albumTitle);
    if (queue_.sourceKind == PlaylistSource::Cd)
      queue_.SetSourceAudioCd(Browser().CdListDisplayName(result.albumTitle));
    applied = true;
  }
  // Skips the save and the rebuilding of the panes when no track and no name changed.
  if (!applied) {
    CdMetaLog("CdMeta: found but nothing applied (fields already filled?)");
    return;
  }
  // Written once after the loop instead of once per track, and before the panes are rebuilt.
  if (library) library->Persist();
  CdMetaLog("CdMeta: applied tags to library discId=%s", cd.discId.c_str());
  if (panes_) panes_->RebuildLibraryPaneRows(true);
  browsing_->NotifyPlaylistChanged();
  RefreshPlaybackUi();
  RefreshCoverArt();
  RefreshNowPlayingInfo(true);
  SaveSession();
}

std::vector<int32_t> SkinApp::CollectTargetTrackIndices(int32_t row) {
  return Browser().CollectTargetTrackIndices(row);
}

// Looks for audio discs on a pool task while this thread keeps serving the windows. Returns false
// if a quit arrived meanwhile, but even then it waits for the task and fills discs. Because it
// runs the window loop, other commands can start inside it; callers must guard against that, as
// PlayCd does with its flag.
bool SkinApp::EnumerateAudioCdsPumping(std::vector<CdRom::DiscInfo>* discs) {
  struct Shared {
    std::mutex lock;  // guards discs and done
    std::condition_variable finished;
    std::vector<CdRom::DiscInfo> discs;
    bool done = false;
  };
  // Owned jointly with the task, so the lock and condition stay alive until the task has let go of
  // them too.
  auto shared = std::make_shared<Shared>();
  const auto task = [shared] {
    std::vector<CdRom::DiscInfo> found = CdRom::EnumerateAudioDiscs();
    std::lock_guard<std::mutex> g(shared->lock);
    shared->discs = std::move(found);
    shared->done = true;
    shared->finished.notify_all();
  };
  // When the pool does not take the task, it runs right here; done is then already set and both
  // waits below end at once.
  if (!ThreadPool::Instance().Submit(kEnumerateTaskName, task)) task();
  // Takes the lock itself, so it must not be called with the lock held. The final wait therefore
  // tests the field directly.
  const auto done = [shared] {
    std::lock_guard<std::mutex> g(shared->lock);
    return shared->done;
  };
  zwin::WindowSystem* system = system_ ? system_ : zwin::WindowSystem::Current();
  bool quit = false;
  // The windows keep running meanwhile; a quit met on the way is posted again and waits until
  // the enumeration has ended.
  while (system && !quit && !done()) {
    if (system->PumpOnce()) {
      quit = true;
      break;
    }
    system->PumpUntil(done, kEnumeratePumpMs);
  }
  {
    // Covers a quit or a missing window system, where the loop above ended before the task did. If
    // the task has finished, it passes straight through.
    std::unique_lock<std::mutex> g(shared->lock);
    while (!shared->done)
      clock_->WaitForMs(shared->finished, g, kEnumeratePumpMs, [&] { return shared->done; });
    *discs = std::move(shared->discs);
  }
  return !quit;
}

// Shows the drives in a menu at the cursor. Returns false and leaves chosen untouched when there
// is no menu presenter or nothing was picked.
bool SkinApp::ChooseAudioCd(const std::vector<CdRom::DiscInfo>& discs, CdRom::DiscInfo* chosen) {
  zwin::MenuPresenter* presenter = services_.menus ? services_.menus : PopupMenus();
  if (!presenter) return false;
  zwin::Menu menu;
  for (size_t i = 0; i < discs.size(); ++i) {
    // The drive as the system names it ("sr0"), its letter when it has no name.
    std::u16string drive = CdRom::DriveName(discs[i].drive);
    if (drive.empty()) drive.assign(1, discs[i].drive);
    const std::u16string tracks = LocalizeNumberWide(discs[i].tracks.size());
    menu.Add(
        static_cast<uint32_t>(i + 1),
        LocalizeFormat2(CountKey("msg.cd_label", discs[i].tracks.size()).c_str(), drive, tracks));
  }
  zwin::WindowSystem* system = system_ ? system_ : zwin::WindowSystem::Current();
  const zwin::Point at = system ? system->CursorPos() : zwin::Point{};
  const uint32_t id = presenter->TrackPopup(mainWindow_ ? mainWindow_->Hwnd() : 0, menu, at);
  // Menu ids start at 1 so that 0 can mean no choice: picking the second drive gives id 2 and
  // discs[1].
  if (id < 1 || id > discs.size()) return false;
  *chosen = discs[id - 1];
  return true;
}

// Finds the discs, lets the user choose if there are several, and hands the disc to the browser.
// Returns true only when the browser accepted it.
bool SkinApp::PlayCd() {
  // Its wait runs the window loop, which can bring a second Play CD or a rip: those must not
  // replace the queue under this one.
  if (playCdRunning_ || ripRunning_) return false;
  const FlagScope running(playCdRunning_);
  // Remembers whether this call did the pausing, so that fail resumes playback only then and music
  // the user had paused stays paused.
  const bool paused = player_ && player_->GetState() == 1;
  if (paused) {
    Pause();
    RefreshPlaybackUi();
  }
  const auto fail = [this, paused] {
    if (paused) Play();
    return false;
  };
  zwin::WindowSystem* system = system_ ? system_ : zwin::WindowSystem::Current();
  const zwin::WindowHandle window = mainWindow_ ? mainWindow_->Hwnd() : 0;
  const zwin::CursorShape cursor = system ? system->Cursor() : zwin::CursorShape::Arrow;
  if (system && window) system->SetCursor(window, zwin::CursorShape::Wait);
  std::vector<CdRom::DiscInfo> discs;
  const bool finished = EnumerateAudioCdsPumping(&discs);
  // Restored before any message or menu appears, and also when the search was cut short.
  if (system && window) system->SetCursor(window, cursor);
  if (!finished) return fail();
  if (discs.empty()) {
    dialogs_->ShowMessage(Localize("msg.no_audio_cd"), u"Zelvo", MessageBoxIcon::Information);
    return fail();
  }
  CdRom::DiscInfo disc = discs.front();
  if (discs.size() > 1 && !ChooseAudioCd(discs, &disc)) return fail();
  if (!Browser().PlayAudioCd(disc)) {
    dialogs_->ShowMessage(Localize("msg.no_audio_cd"), u"Zelvo", MessageBoxIcon::Warning);
    return fail();
  }
  return true;
}

// Collects the chosen CD tracks with their tags, asks for a folder, frees the drive and rips under
// a progress window. Returns true if at least one track was written, even when others failed.
bool SkinApp::RipCdTracksToFlac(int32_t row) {
  if (ripRunning_) return false;
  LibraryBrowser& browser = Browser();
  std::vector<CdFlacRipper::TrackJob> jobs;
  MediaLibrary* library = panes_ ? panes_->Library() : nullptr;
  for (const int32_t r : browser.CollectTargetTrackIndices(row)) {
    if (r < 0 || r >= browser.Browse().RowCount()) continue;
    const std::u16string path = browser.BrowsePathAt(r);
    if (!CdRom::IsCdAudioUrl(path)) continue;
    CdFlacRipper::TrackJob job;
    job.url = path;
    // What the library knows of the track (a CD track is kept under its disc's key).
    MediaLibrary::TrackRecord record;
    const std::u16string key = CdRom::ToCdDiscUrl(path, lists_.cd.discId);
    // A track the library does not know is still ripped, only without stored tags.
    if (library && !lists_.cd.discId.empty() && library->FindTrack(key, record))
      job.tags = record.tags;
    jobs.push_back(std::move(job));
  }
  // An empty album takes the CD list's name, unless that is a long generic one.
  std::u16string listName = queue_.sourceKind == PlaylistSource::Cd && !queue_.sourceName.empty()
                                ? queue_.sourceName
                                : lists_.cd.name;
  // The generic name is itself 8 characters long, so a shorter name cannot contain it. "Live 99"
  // is used as the album, while "Audio CD (E:)" is not.
  const bool nameFits =
      !listName.empty() && (listName.size() < kShortCdNameChars ||
                            listName.find(kGenericCdName) == std::u16string::npos);
  for (CdFlacRipper::TrackJob& job : jobs) {
    if (nameFits && job.tags.album->empty())
      AssignSharedText(job.tags.album, std::u16string(listName));
  }
  if (jobs.empty()) {
    dialogs_->ShowMessage(Localize("msg.rip_select_tracks"), u"Zelvo", MessageBoxIcon::Information);
    return false;
  }
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  std::u16string folder;
  {
    const auto modal = ChooserGuard();
    // Playback is stopped only further down, so cancelling the folder choice leaves the music
    // running.
    if (!PromptFolder(owner, &folder) || folder.empty()) return false;
  }
  for (CdFlacRipper::TrackJob& job : jobs) {
    job.outputPath = CdFlacRipper::UniqueOutputPath(folder, CdFlacRipper::OutputFileName(job));
  }
  // The drive must be free: a playing CD track, or anything playing or paused, is stopped.
  if (player_ && player_->Engine()->open.load()) {
    const int32_t state = player_->GetState();
    if (CdRom::IsCdAudioUrl(queue_.CurrentItem()) || state == 1 || state == 2) {
      StopPlayback();
      player_->Close();
    }
  }
  const size_t asked = jobs.size();
  auto ripper = std::make_shared<CdFlacRipper>();
  for (CdFlacRipper::TrackJob& job : jobs) ripper->AddJob(std::move(job));
  auto ripped = std::make_shared<int32_t>(0);
  auto error = std::make_shared<std::string>();
  {
    // The progress window can let other commands in; while the flag is set, PlayCd and a second
    // rip return at once. The scope ends before the result messages.
    const FlagScope running(ripRunning_);
    skinapp::RunBackgroundJobWithProgress(
        owner, Localize("msg.rip_progress_title"), Localize("msg.rip_preparing"),
        [ripper, ripped, error](std::atomic<bool>& cancel, const skinapp::ProgressFn& progress) {
          const auto report = [&progress](const CdFlacRipper::Progress& p) {
            const std::u16string words = FailureTextWide(p.text);
            const char16_t* text = words.empty() ? nullptr : words.c_str();
            // Points into words, which must live until the progress call returns. Null stands for
            // no text.
            if (p.trackCount < 1) {
              progress(0, 0, text);
              return;
            }
            // Finished tracks plus the part of the current one: index 1 at half of 4 tracks gives
            // 1.5 / 4 = 0.375, shown as 375 of 1000.
            const double share = (p.trackIndex + p.fraction) / p.trackCount;
            progress(static_cast<int32_t>(share * kRipBarRange), kRipBarRange, text);
          };
          *ripped = ripper->RipTracks(report, &cancel, error.get());
        });
  }
  if (*ripped <= 0) {
    const std::u16string text = error->empty() ? Localize("msg.rip_fail") : FailureTextWide(*error);
    dialogs_->ShowMessage(text, u"Zelvo", MessageBoxIcon::Warning);
    return false;
  }
  const std::u16string count = LocalizeNumberWide(static_cast<uint64_t>(*ripped));
  // Fewer tracks than asked, such as 3 of 5, brings a warning with both counts and the error
  // instead of the plain success message.
  if (static_cast<size_t>(*ripped) < asked) {
    dialogs_->ShowMessage(
        LocalizeRipPartial(static_cast<uint64_t>(*ripped), asked, FailureTextWide(*error), folder),
        u"Zelvo", MessageBoxIcon::Warning);
  } else {
    dialogs_->ShowMessage(
        LocalizeFormat2(CountKey("msg.rip_ok", static_cast<uint64_t>(*ripped)).c_str(), count,
                        folder),
        u"Zelvo", MessageBoxIcon::Information);
  }
  return true;
}
