// Audio CDs: the play-CD command (the discs found on a pool task while the windows keep running,
// a menu of the drives when several hold one) and the rip of chosen CD tracks to FLAC under a
// progress window.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/PaneHost.h"
#include "app/ScopedAppWindowDisable.h"
#include "app/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/BackgroundJob.h"
#include "dialogs/ChooserParent.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "media/CdFlacRipper.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "platform/window/Menu.h"
#include "platform/window/WindowSystem.h"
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
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void SkinApp::LookupCdMetadata() {}

std::vector<int32_t> SkinApp::CollectTargetTrackIndices(int32_t row) {
  return Browser().CollectTargetTrackIndices(row);
}

bool SkinApp::EnumerateAudioCdsPumping(std::vector<CdRom::DiscInfo>* discs) {
  struct Shared {
    std::mutex lock;  // guards discs and done
    std::condition_variable finished;
    std::vector<CdRom::DiscInfo> discs;
    bool done = false;
  };
  auto shared = std::make_shared<Shared>();
  const auto task = [shared] {
    std::vector<CdRom::DiscInfo> found = CdRom::EnumerateAudioDiscs();
    std::lock_guard<std::mutex> g(shared->lock);
    shared->discs = std::move(found);
    shared->done = true;
    shared->finished.notify_all();
  };
  if (!ThreadPool::Instance().Submit(kEnumerateTaskName, task)) task();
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
    std::unique_lock<std::mutex> g(shared->lock);
    while (!shared->done)
      clock_->WaitForMs(shared->finished, g, kEnumeratePumpMs, [&] { return shared->done; });
    *discs = std::move(shared->discs);
  }
  return !quit;
}

bool SkinApp::ChooseAudioCd(const std::vector<CdRom::DiscInfo>& discs, CdRom::DiscInfo* chosen) {
  zwin::MenuPresenter* presenter = services_.menus ? services_.menus : PopupMenus();
  if (!presenter) return false;
  zwin::Menu menu;
  for (size_t i = 0; i < discs.size(); ++i) {
    const std::u16string letter(1, discs[i].drive);
    const std::u16string tracks = Utf8ToWide(std::to_string(discs[i].tracks.size()));
    menu.Add(static_cast<uint32_t>(i + 1), LocalizeFormat2("msg.cd_label", letter, tracks));
  }
  zwin::WindowSystem* system = system_ ? system_ : zwin::WindowSystem::Current();
  const zwin::Point at = system ? system->CursorPos() : zwin::Point{};
  const uint32_t id = presenter->TrackPopup(mainWindow_ ? mainWindow_->Hwnd() : 0, menu, at);
  if (id < 1 || id > discs.size()) return false;
  *chosen = discs[id - 1];
  return true;
}

bool SkinApp::PlayCd() {
  // Its wait runs the window loop, which can bring a second Play CD or a rip: those must not
  // replace the queue under this one.
  if (playCdRunning_ || ripRunning_) return false;
  const FlagScope running(playCdRunning_);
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
    if (library && !lists_.cd.discId.empty() && library->FindTrack(key, record))
      job.tags = record.tags;
    jobs.push_back(std::move(job));
  }
  // An empty album takes the CD list's name, unless that is a long generic one.
  std::u16string listName = queue_.sourceKind == PlaylistSource::Cd && !queue_.sourceName.empty()
                                ? queue_.sourceName
                                : lists_.cd.name;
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
    const FlagScope running(ripRunning_);
    skinapp::RunBackgroundJobWithProgress(
        owner, Localize("msg.rip_progress_title"), Localize("msg.rip_preparing"),
        [ripper, ripped, error](std::atomic<bool>& cancel, const skinapp::ProgressFn& progress) {
          const auto report = [&progress](const CdFlacRipper::Progress& p) {
            const char16_t* text = p.text.empty() ? nullptr : p.text.c_str();
            if (p.trackCount < 1) {
              progress(0, 0, text);
              return;
            }
            const double share = (p.trackIndex + p.fraction) / p.trackCount;
            progress(static_cast<int32_t>(share * kRipBarRange), kRipBarRange, text);
          };
          *ripped = ripper->RipTracks(report, &cancel, error.get());
        });
  }
  if (*ripped <= 0) {
    const std::u16string text = error->empty() ? Localize("msg.rip_fail") : Utf8ToWide(*error);
    dialogs_->ShowMessage(text, u"Zelvo", MessageBoxIcon::Warning);
    return false;
  }
  const std::u16string count = Utf8ToWide(std::to_string(*ripped));
  if (static_cast<size_t>(*ripped) < asked) {
    dialogs_->ShowMessage(
        LocalizeRipPartial(count, Utf8ToWide(std::to_string(asked)), Utf8ToWide(*error), folder),
        u"Zelvo", MessageBoxIcon::Warning);
  } else {
    dialogs_->ShowMessage(LocalizeFormat2("msg.rip_ok", count, folder), u"Zelvo",
                          MessageBoxIcon::Information);
  }
  return true;
}
