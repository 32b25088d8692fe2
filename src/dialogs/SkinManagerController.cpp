/*
 * Drives the list of skins from two sources: rows built from the host at once, and catalogue
 * entries merged in when a background load ends. StartCatalogFetch hands the pool a task that
 * fills a mailbox and then posts a message; OnCatalogMessage empties the mailbox on the UI thread
 * and OnCatalogLoaded applies the result. A generation number ties result, message and controller
 * together, so an outdated load changes nothing. The button handlers share the rows, the selection
 * and one busy flag, and act on the selected row or a chosen package.
 */
#include "dialogs/SkinManagerController.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "dialogs/SkinPackageInstall.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "skin/SkinFolders.h"
#include "skin/SkinManifest.h"
#include "skin/SkinPackageSource.h"

namespace {

// Must match the code text DownloadSkin gives back, since OnDownload picks its message by
// comparing the two.
constexpr char kNotZipCode[] = "not_zip";

// Marks the controller busy for a scope.
class BusyScope {
 public:
  // Scopes do not nest: the destructor stores false, not the earlier value, so each handler tests
  // the flag before making one.
  explicit BusyScope(bool* busy) : busy_(busy) { *busy_ = true; }
  ~BusyScope() { *busy_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool* busy_;
};

// Progress is reported in 32-bit values, so larger byte counts stick at the top: 3000000000
// becomes 2147483647.
int32_t ClampToInt32(uint64_t value) {
  return static_cast<int32_t>(std::min<uint64_t>(value, INT32_MAX));
}

// What the download job leaves for the UI once it has returned.
struct DownloadOutcome {
  bool ok = false;
  // Kept apart from ok, because a cancelled download also returns false but must not bring up a
  // failure message.
  bool cancelled = false;
  std::string code;
};

// The file name of a path without its extension.
std::u16string FileStem(const std::u16string& path) {
  std::u16string name = zfs::LastComponent(path);
  // Only the last extension goes: "my.skin.zip" gives "my.skin", while ".zip" gives an empty name,
  // which OnInstallLocal refuses.
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  return name;
}

}  // namespace

CatalogLoadResult LoadCatalogForManager(const std::string& catalogBase,
                                        SkinCatalog::CatalogLoadHandle* handle,
                                        uint64_t generation) {
  CatalogLoadResult r;
  r.generation = generation;
  SkinCatalog catalog(catalogBase);
  r.ok = catalog.Load(&r.error, handle, &r.fromNetwork);
  // Read after Load has returned, so a cancel that came too late to stop the load still turns its
  // success into a cancelled result. Without a handle nothing counts as cancelled.
  r.cancelled = handle && handle->cancel.load(std::memory_order_acquire);
  if (r.cancelled) {
    r.ok = false;
    r.error.clear();
  }
  r.entries = catalog.TakeEntries();
  return r;
}

SkinManagerController::SkinManagerController(SkinManagerHost& host, SkinManagerView& view,
                                             std::string catalogBase, ThreadPool* pool,
                                             FetchMode mode)
    : host_(host), view_(view), catalogBase_(std::move(catalogBase)), pool_(pool), mode_(mode) {}

// There is no wait for the task: it owns copies or shared references of all it uses and may
// outlive the controller.
SkinManagerController::~SkinManagerController() { StopCatalogFetch(); }

// The window has to be stored before the fetch starts, because the task takes its own copy of it.
void SkinManagerController::Open(MessageTargetRef window) {
  window_ = std::move(window);
  Refresh({});
  StartCatalogFetch();
}

SkinManagerButtons SkinManagerController::Buttons() const {
  return SkinButtonsFor(rows_, selected_, host_.LoadedSkinId());
}

int SkinManagerController::FindRow(std::u16string_view id) const {
  // Ids match without regard to case and the first match wins; -1 also serves as "no selection" in
  // selected_.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (EqualsNoCase(rows_[i].id, id)) return static_cast<int>(i);
  return -1;
}

void SkinManagerController::SelectLoadedSkin() { selected_ = FindRow(host_.LoadedSkinId()); }

void SkinManagerController::Refresh(const std::u16string& selectId) {
  rows_ = BuildLocalSkinRows(host_);
  // The rows were just rebuilt from the host alone, so the kept catalogue is merged again without
  // a new fetch. The flag is tested rather than the list, as a loaded catalogue may be empty.
  if (catalogLoaded_) MergeCatalogRows(&rows_, catalogue_, host_.UserFolder());
  SelectLoadedSkin();
  if (!selectId.empty()) {
    const int row = FindRow(selectId);
    // An id that is not in the list leaves the loaded skin selected.
    if (row >= 0) selected_ = row;
  }
  ++listRevision_;
}

void SkinManagerController::Select(int row) {
  selected_ = row >= 0 && static_cast<size_t>(row) < rows_.size() ? row : -1;
}

void SkinManagerController::StartCatalogFetch() {
  // Each fetch gets its own handle and mailbox: a cancelled handle stays cancelled, and an earlier
  // task can then write only to the mailbox it was given.
  handle_ = std::make_shared<SkinCatalog::CatalogLoadHandle>();
  const uint64_t generation = ++generation_;
  status_ = Localize("dlg.skin_manager.catalog_connecting");
  fetching_ = true;
  dots_ = 0;
  auto mailbox = std::make_shared<Mailbox>();
  mailbox_ = mailbox;
  // The captures leave out the controller itself, so the task never touches its members from the
  // pool thread.
  auto task = [window = window_, handle = handle_, generation, base = catalogBase_, mailbox] {
    CatalogLoadResult result = LoadCatalogForManager(base, handle.get(), generation);
    {
      // The result is stored before the message is posted, so the handler finds it there.
      std::lock_guard<std::mutex> lock(mailbox->mutex);
      mailbox->result = std::move(result);
    }
    // A window that is gone drops the result with the mailbox.
    PostToWindow(window, WM_APP_SKIN_CATALOG_DONE, generation, 0);
  };
  ThreadPool& pool = pool_ ? *pool_ : ThreadPool::Instance();
  // Inline mode never submits. When the pool refuses the task, the load likewise runs here and
  // blocks until it ends; it uses the members, as the task may have been moved from.
  if (mode_ == FetchMode::Inline || !pool.Submit(kLoadTaskName, std::move(task))) {
    OnCatalogLoaded(LoadCatalogForManager(catalogBase_, handle_.get(), generation));
  }
}

void SkinManagerController::OnCatalogMessage(uint64_t generation) {
  if (!mailbox_) return;
  std::optional<CatalogLoadResult> result;
  {
    std::lock_guard<std::mutex> lock(mailbox_->mutex);
    // A late message must not consume a newer result: if message 1 arrives while the mailbox holds
    // result 2, that result stays for message 2.
    if (!mailbox_->result || mailbox_->result->generation != generation) return;
    result = std::move(mailbox_->result);
    // Moving out of an optional leaves it engaged, so it is emptied explicitly; a repeated message
    // then finds nothing.
    mailbox_->result.reset();
  }
  OnCatalogLoaded(std::move(*result));
}

void SkinManagerController::OnCatalogLoaded(CatalogLoadResult result) {
  if (result.generation != generation_) return;  // an older fetch, or one stopped meanwhile
  if (result.cancelled) {
    status_.clear();
  } else if (result.ok) {
    catalogue_ = std::move(result.entries);
    catalogLoaded_ = true;
    MergeCatalogRows(&rows_, catalogue_, host_.UserFolder());
    SelectLoadedSkin();  // the list is filled again, with the loaded skin selected
    ++listRevision_;
    status_ = Localize(result.fromNetwork ? "dlg.skin_manager.catalog_ready"
                                          : "dlg.skin_manager.catalog_cached");
  } else {
    // A failure changes only the status; the rows and an earlier catalogue stay as they are.
    status_ = result.error.empty() ? std::u16string(Localize("dlg.skin_manager.catalog_fail"))
                                   : result.error;
  }
  FinishFetchUi();
}

void SkinManagerController::FinishFetchUi() {
  fetching_ = false;
  dots_ = 0;
}

void SkinManagerController::StopCatalogFetch() {
  fetching_ = false;
  if (handle_) handle_->Cancel();
  // Covers a result that was finished before the cancel: it carries, say, 1 while the controller
  // is now at 2, and OnCatalogLoaded drops it.
  ++generation_;
}

void SkinManagerController::OnFetchTimer() {
  // A tick arriving after the fetch ended would otherwise overwrite the final status.
  if (!fetching_) return;
  // Runs 1, 2, 3, 0 and round again, as a fetch starts at 0.
  dots_ = (dots_ + 1) % kDotCycle;
  status_ = CatalogFetchDotsText(dots_);
}

void SkinManagerController::OnUse() {
  if (busy_) return;
  const BusyScope busy(&busy_);
  if (selected_ < 0 || static_cast<size_t>(selected_) >= rows_.size()) return;
  const SkinManagerRow& row = rows_[static_cast<size_t>(selected_)];
  if (!row.installed) return;
  bool shown = false;
  // The general message appears only if ApplySkin fails and leaves shown false.
  if (!host_.ApplySkin(row.id, &shown) && !shown) {
    view_.ShowMessage(Localize("msg.skin_switch_fail"), MessageBoxIcon::Warning);
  }
}

void SkinManagerController::OnDownload() {
  if (busy_) return;
  const BusyScope busy(&busy_);
  if (selected_ < 0 || static_cast<size_t>(selected_) >= rows_.size()) return;
  // A copy, because a catalogue result arriving while the progress window runs can change rows_
  // and invalidate a reference.
  const SkinManagerRow row = rows_[static_cast<size_t>(selected_)];
  const bool update = CanUpdateRow(row);
  if (!update && !CanDownloadRow(row)) return;
  const bool wasLoaded = EqualsNoCase(row.id, host_.LoadedSkinId());
  const std::u16string caption = Localize("dlg.skin_manager.title");
  const std::u16string base =
      Localize(update ? "dlg.skin_manager.updating" : "dlg.skin_manager.downloading");
  const std::u16string folder = host_.UserFolder();
  const uint64_t expected = row.sizeBytes;
  // The job's by-value captures are const, so it reports back through this shared object. It
  // captures locals only, not the controller.
  auto outcome = std::make_shared<DownloadOutcome>();
  const SkinCatalog catalog(catalogBase_);
  const skinapp::BackgroundJob job = [=](std::atomic<bool>& cancel,
                                         const skinapp::ProgressFn& progress) {
    std::u16string shown = base;
    progress(0, ClampToInt32(expected), shown.c_str());
    outcome->ok = catalog.DownloadSkin(
        row.id, row.downloadUrl, folder, &outcome->code, &cancel,
        [&](uint64_t done, uint64_t total) {
          // When the server gives no length, the catalogue's size stands in; if that is 0 too, the
          // total stays unknown.
          if (total == 0) total = expected;
          const std::u16string text = SkinDownloadProgressText(base, done, total);
          // Stays null while the text is unchanged, so new text is passed only when it differs
          // from the last.
          const char16_t* changed = nullptr;
          if (text != shown) {
            shown = text;
            changed = shown.c_str();
          }
          progress(ClampToInt32(done), ClampToInt32(total), changed);
        },
        expected);
    outcome->cancelled = cancel.load(std::memory_order_acquire);
  };
  if (!view_.RunJob(caption, base, job) || outcome->cancelled) return;
  if (!outcome->ok) {
    view_.ShowMessage(Localize(outcome->code == kNotZipCode ? "dlg.skin_manager.not_skin_zip"
                                                            : "dlg.skin_manager.download_fail"),
                      MessageBoxIcon::Error);
    return;
  }
  // The list may have been refilled while the progress window ran: find the row again.
  const int index = FindRow(row.id);
  if (index >= 0) {
    MarkRowDownloaded(&rows_[static_cast<size_t>(index)], host_);
    ++listRevision_;
  }
  bool shown = false;
  // Only an update of the skin that was loaded before the job is applied again; a first download
  // is not switched to.
  if (update && wasLoaded) host_.ApplySkin(row.id, &shown);
}

void SkinManagerController::OnInstallLocal() {
  if (busy_) return;
  const BusyScope busy(&busy_);
  const auto fail = [this](const char* key) {
    view_.ShowMessage(Localize(key), MessageBoxIcon::Error);
  };
  std::u16string path;
  switch (view_.ChooseSkinZip(&path)) {
    case SkinManagerView::Choice::Failed:
      fail("dlg.skin_manager.install_fail");
      return;
    case SkinManagerView::Choice::Cancelled:
      return;
    case SkinManagerView::Choice::Chosen:
      break;
  }
  if (path.empty()) return;
  if (!zfs::IsRegularFile(path) || !IsZipPath(path) || !ZipHoldsSkin(path)) {
    fail("dlg.skin_manager.not_skin_zip");
    return;
  }
  SkinManifestInfo info;
  // A package whose manifest cannot be read skips the version checks and goes on to the install.
  if (ReadSkinManifest(path, &info)) {
    const std::u16string engine = Utf8ToWide(std::to_string(kSkinEngineVersion));
    if (info.engineMin > kSkinEngineVersion) {
      view_.ShowMessage(LocalizeFormat2("msg.skin_engine_too_new",
                                        Utf8ToWide(std::to_string(info.engineMin)), engine),
                        MessageBoxIcon::Error);
      return;
    }
    // An engineMax of 0 sets no upper limit. Were the engine version 3, a maximum of 2 would be
    // refused, while 0 or 3 would pass.
    if (info.engineMax > 0 && info.engineMax < kSkinEngineVersion) {
      view_.ShowMessage(LocalizeFormat2("msg.skin_engine_too_old",
                                        Utf8ToWide(std::to_string(info.engineMax)), engine),
                        MessageBoxIcon::Error);
      return;
    }
  }
  // The id names files in the user folder: one that could leave it is refused.
  const std::u16string id = FileStem(path);
  if (id.empty() || !IsSafeSkinId(id)) {
    fail("dlg.skin_manager.install_fail");
    return;
  }
  switch (InstallSkinPackageFile(host_.UserFolder(), id, path)) {
    case SkinInstallResult::Installed:
      // Rebuilds the list and selects the new skin in place of the loaded one.
      Refresh(id);
      return;
    case SkinInstallResult::NotSkin:
      fail("dlg.skin_manager.not_skin_zip");
      return;
    case SkinInstallResult::Failed:
    case SkinInstallResult::NotSkinStuck:
      fail("dlg.skin_manager.install_fail");
      return;
  }
}

void SkinManagerController::OnDelete() {
  if (busy_) return;
  const BusyScope busy(&busy_);
  if (selected_ < 0 || static_cast<size_t>(selected_) >= rows_.size()) return;
  const SkinManagerRow row = rows_[static_cast<size_t>(selected_)];
  const std::u16string folder = host_.UserFolder();
  // The row may be out of date, so the folder is asked again; the loaded skin is never deleted.
  if (!row.userInstalled || !IsUserInstalledSkin(folder, row.id) ||
      EqualsNoCase(row.id, host_.LoadedSkinId())) {
    return;
  }
  const std::u16string name = row.title.empty() ? row.id : row.title;
  if (!view_.Confirm(LocalizeFormat1("dlg.skin_manager.delete_confirm", name))) return;
  if (!DeleteSkinPackage(folder, row.id)) {
    view_.ShowMessage(Localize("dlg.skin_manager.delete_fail"), MessageBoxIcon::Error);
    return;
  }
  Refresh({});
}
