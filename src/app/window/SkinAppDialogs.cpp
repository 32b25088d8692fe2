// The application's commands that ask the user through the choosers and the progress window.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/intake/PathIntake.h"
#include "app/session/SessionWiring.h"
#include "app/window/PaneHost.h"
#include "app/window/ScopedAppWindowDisable.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/BackgroundJob.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/ProgressWindow.h"
#include "dialogs/PromptDialogs.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/M3u.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "windows/MainSkinWindow.h"

namespace {

// M3U files of this size or more are read behind the progress window.
constexpr uintmax_t kBackgroundM3uBytes = 32768;

// Every audio file below the folder on a background job with the progress window; false when
// the user cancelled or nothing was found.
bool ScanAudioFolder(zwin::WindowHandle owner, const std::u16string& folder,
                     std::vector<std::u16string>* out) {
  auto results = std::make_shared<std::vector<std::u16string>>();
  const bool completed = skinapp::RunBackgroundJobWithProgress(
      owner, Localize("msg.import_progress_title"), Localize("msg.rip_preparing"),
      [results, folder](std::atomic<bool>& cancel, const skinapp::ProgressFn& progress) {
        CollectAudioFilesDeep({folder}, *results, cancel, [&progress](size_t found) {
          const std::u16string text = Utf8ToWide(LocalizeCountUtf8("msg.import_scanning", found));
          progress(0, 0, text.c_str());
        });
      });
  if (!completed) {
    out->clear();
    return false;
  }
  *out = std::move(*results);
  return !out->empty();
}

}  // namespace

std::vector<zwin::WindowHandle> SkinApp::DialogModalWindows() const {
  std::vector<zwin::WindowHandle> windows{mainWindow_ ? mainWindow_->Hwnd() : 0};
  for (const zwin::WindowHandle w : SatelliteWindowHandles()) windows.push_back(w);
  if (dialogs_) {
    windows.push_back(dialogs_->EqDialogWindow());
    windows.push_back(dialogs_->TagEditorWindow());
    windows.push_back(dialogs_->SettingsWindow());
  }
  return windows;
}

std::unique_ptr<ScopedAppWindowDisable> SkinApp::ChooserGuard() {
  SetDialogAppWindows([this] { return DialogModalWindows(); });
  if (!system_) return nullptr;
  return std::make_unique<ScopedAppWindowDisable>(*system_, DialogModalWindows());
}

bool SkinApp::OpenAndPlay(const std::vector<std::u16string>& paths) {
  const int32_t first = OpenFiles(paths);
  if (first < 0) return false;
  PlayAtIndex(first, 1);
  return true;
}

bool SkinApp::OpenChosenPaths(const std::vector<std::u16string>& paths) {
  if (!session_ || !session_->intake) return OpenAndPlay(paths);
  if (session_->opening) {
    // One batch at a time: the chosen paths open after the one opening, as if chosen then.
    RuntimeLog::Instance().Printf("intake: %zu chosen path(s) wait for the batch opening",
                                  paths.size());
    session_->intake->QueueWaitingPaths(IntakeRoad::OpenChooser, paths);
    return true;
  }
  // Loose files join the temporary list (bringing it back when another list plays), archives
  // become ZIP lists.
  session_->opening = true;
  LoadDecoderLibrariesAhead();
  const int32_t index = session_->intake->Media().OpenFilesWithProgress(paths, true);
  session_->opening = false;
  if (index < 0 || IntakeClosing()) return false;
  PlayAtIndex(index, 1);
  SaveSession();
  return true;
}

bool SkinApp::OpenFilesCommand() {
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  std::vector<std::u16string> paths;
  {
    const auto modal = ChooserGuard();
    if (!RunOutOfProcessFilePicker(owner, "open", &paths)) return false;
  }
  OpenChosenPaths(paths);
  return true;
}

bool SkinApp::PickAndScanFolder(std::vector<std::u16string>* out) {
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  std::u16string folder;
  {
    const auto modal = ChooserGuard();
    if (!PromptFolder(owner, &folder)) return false;
  }
  return ScanAudioFolder(owner, folder, out);
}

bool SkinApp::OpenFolderCommand() {
  std::vector<std::u16string> paths;
  if (!PickAndScanFolder(&paths)) return false;
  OpenChosenPaths(paths);
  return true;
}

bool SkinApp::ImportM3uCommand() {
  LibraryBrowser& browser = Browser();
  if (!browser.Playlists()) panes_->OpenUserData();  // panes without a window
  if (browser.ViewMode() != kViewPlaylists) return false;
  EndLibraryInlineEdit();
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  std::u16string list;
  {
    const auto modal = ChooserGuard();
    if (!PromptImportM3uFile(owner, &list)) return false;
  }
  // The new list's first frame names its rows' artists and probes their lengths: the catalogue
  // and FFmpeg load on the pool while the list is read, not in that frame.
  LoadArtistCatalogAhead();
  LoadDecoderLibrariesAhead();
  // Large files are read, resolved and stored off the UI thread behind the progress window.
  const std::shared_ptr<LibraryBrowser::M3uImport> import = browser.PrepareM3uImport(list);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(std::filesystem::path(PathToBytes(list)), ec);
  if (!ec && size >= kBackgroundM3uBytes) {
    const bool completed = skinapp::RunBackgroundJobWithProgress(
        owner, Localize("msg.import_progress_title"), Localize("msg.rip_preparing"),
        [import, reading = std::u16string(Localize("msg.import_parsing_m3u_one")),
         saving = std::u16string(Localize("msg.import_saving"))](
            std::atomic<bool>& cancel, const skinapp::ProgressFn& progress) {
          progress(0, 0, reading.c_str());
          LibraryBrowser::ReadM3uImport(*import, &cancel);
          if (cancel.load()) return;
          progress(0, 0, saving.c_str());
          LibraryBrowser::WriteM3uImport(*import, &cancel);
          progress(1, 1, saving.c_str());
        });
    if (!completed) {
      LibraryBrowser::AbandonM3uImport(*import);
      return false;
    }
  } else {
    LibraryBrowser::ReadM3uImport(*import, nullptr);
    LibraryBrowser::WriteM3uImport(*import, nullptr);
  }
  return browser.FinishM3uImport(*import);
}

bool SkinApp::ExportM3u8Command() {
  LibraryBrowser& browser = Browser();
  if (!browser.Playlists()) panes_->OpenUserData();
  std::u16string name;
  PathList tracks;
  if (!browser.ExportableSelectedList(&name, &tracks)) return false;
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  std::u16string path;
  {
    const auto modal = ChooserGuard();
    if (!PromptExportM3u8File(owner, LibraryBrowser::SuggestedM3uFileName(name), &path))
      return false;
  }
  path = LibraryBrowser::WithM3uExtension(std::move(path));
  std::u16string error;
  if (WriteM3u(path, browser.M3uExportItems(tracks), &error)) return true;
  if (RuntimeLog::Instance().IsStarted()) {
    RuntimeLog::Instance().WriteLine("m3u export failed (" + WideToUtf8(error) +
                                     "): " + WideToUtf8(path));
  }
  dialogs_->ShowMessage(Localize("msg.m3u_export_fail"), Localize("menu.pl_save_as_m3u8"),
                        MessageBoxIcon::Warning);
  return false;
}
