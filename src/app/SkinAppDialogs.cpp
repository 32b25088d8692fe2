// The application's commands that ask the user through the choosers and the progress window.
#include <algorithm>
#include <string>
#include <vector>

#include "app/PathIntake.h"
#include "app/SkinApp.h"
#include "dialogs/BackgroundJob.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/PromptDialogs.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/SettingsStore.h"
#include "library/M3u.h"
#include "lib/text/Utf.h"
#include "windows/MainSkinWindow.h"

namespace {

// The dialogs speak the interface language: load it when nothing did yet.
void EnsureUiTexts() {
  // Kept across calls, so the probe runs once per process. It is set before the load, so settings
  // that change nothing are not read again at the next command.
  static bool checked = false;
  if (checked) return;
  checked = true;
  constexpr char kProbe[] = "dlg.settings.cancel";
  // A text that comes back equal to its key counts as no language loaded; any other answer leaves
  // the current language alone.
  if (std::u16string(Localize(kProbe)) != Utf8ToWide(kProbe)) return;
  SettingsStore store;
  AppSettings settings;
  store.Load(settings);
  SetUiLanguage(settings.uiLanguage);
}

// Every audio file below the folder on a background job with the progress window; false when
// the user cancelled or nothing was found.
bool ScanAudioFolder(zwin::WindowHandle owner, const std::u16string& folder,
                     std::vector<std::u16string>* out) {
  // Shared with the job's closure, so the list lives until the last of the two lets go of it.
  auto results = std::make_shared<std::vector<std::u16string>>();
  const bool completed = skinapp::RunBackgroundJobWithProgress(
      owner, Localize("msg.import_progress_title"), Localize("msg.rip_preparing"),
      [results, folder](std::atomic<bool>& cancel, const skinapp::ProgressFn& progress) {
        CollectAudioFilesDeep({folder}, *results, cancel, [&progress](size_t found) {
          const std::u16string text =
              LocalizeFormat1("msg.import_scanning", Utf8ToWide(std::to_string(found)));
          // The total stays unknown until the walk ends, so the bar gets zero of zero and only the
          // text carries the running count.
          progress(0, 0, text.c_str());
        });
      });
  // A cancelled scan may already have collected files; they are dropped, so a partial folder never
  // reaches the queue.
  if (!completed) {
    out->clear();
    return false;
  }
  *out = std::move(*results);
  return !out->empty();
}

}  // namespace

// The new entries are queued first, then playback starts at the first of them. A negative index
// from OpenFiles means there is nothing to play.
bool SkinApp::OpenAndPlay(const std::vector<std::u16string>& paths) {
  const int32_t first = OpenFiles(paths);
  if (first < 0) return false;
  PlayAtIndex(first, 1);
  return true;
}

bool SkinApp::OpenFilesCommand() {
  EnsureUiTexts();
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  std::vector<std::u16string> paths;
  if (!RunOutOfProcessFilePicker(owner, "open", &paths)) return false;
  // The result is ignored: once files were picked the command counts as done, unlike the URL and
  // M3U commands, which return whether playback was started.
  OpenAndPlay(paths);
  return true;
}

bool SkinApp::OpenFolderCommand() {
  EnsureUiTexts();
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  std::u16string folder;
  if (!PromptFolder(owner, &folder)) return false;
  std::vector<std::u16string> paths;
  if (!ScanAudioFolder(owner, folder, &paths)) return false;
  OpenAndPlay(paths);
  return true;
}

bool SkinApp::OpenUrlCommand() {
  EnsureUiTexts();
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  // The prompt opens with the most recent URL filled in; the history keeps the newest entry at the
  // front.
  std::u16string url = urlHistory_.empty() ? std::u16string() : urlHistory_.front();
  UrlPromptDialogArgs args;
  args.value = &url;
  args.history = &urlHistory_;
  if (ShowUrlPrompt(owner, args) != kPromptOk || url.empty()) return false;
  // Erasing before inserting moves a known URL to the front without a duplicate: a, b, c with b
  // entered becomes b, a, c. This happens before opening, so a URL that fails to open is
  // remembered too.
  std::erase(urlHistory_, url);
  urlHistory_.insert(urlHistory_.begin(), url);
  return OpenAndPlay({url});
}

bool SkinApp::ImportM3uCommand() {
  EnsureUiTexts();
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  std::u16string list;
  if (!PromptImportM3uFile(owner, &list)) return false;
  auto read = std::make_shared<M3uParseResult>();
  const bool completed = skinapp::RunBackgroundJobWithProgress(
      owner, Localize("msg.import_progress_title"), Localize("msg.rip_preparing"),
      [read, list](std::atomic<bool>&, const skinapp::ProgressFn& progress) {
        progress(0, 0, nullptr);
        *read = ReadM3u(list);
      });
  // A cancelled read and a list without entries both end here, leaving the queue as it was.
  if (!completed || read->items.empty()) return false;
  std::vector<std::u16string> paths;
  paths.reserve(read->items.size());
  for (const M3uItem& item : read->items) paths.push_back(item.path);
  return OpenAndPlay(paths);
}

bool SkinApp::ExportM3u8Command() {
  EnsureUiTexts();
  // Checked before the chooser opens, so an empty queue never asks for a file name.
  if (Queue().items.empty()) return false;
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  std::u16string path;
  if (!PromptExportM3u8File(owner, u"playlist.m3u8", &path)) return false;
  std::vector<M3uItem> items;
  items.reserve(Queue().items.size());
  // Only the path is known from the queue; the other fields get an empty value and -1.
  for (const std::u16string& p : Queue().items) items.push_back({p, {}, -1});
  std::u16string error;
  if (WriteM3u(path, items, &error)) return true;
  // The reason for the failure goes to the log only, and only when it is running; the caller just
  // gets false.
  if (RuntimeLog::Instance().IsStarted()) {
    RuntimeLog::Instance().WriteLine("m3u export failed (" + WideToUtf8(error) + "): " +
                                     WideToUtf8(path));
  }
  return false;
}
