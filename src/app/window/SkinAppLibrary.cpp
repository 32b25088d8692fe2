// The media library from the window: opened (made) when the settings give it folders, its scans
// reported to the main window, and the panes rebuilt when a scan changed it.

#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "browser/TrackDisplayCache.h"
#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "platform/fs/FileSystem.h"
#include "platform/window/WindowSystem.h"
#include "windows/MainSkinWindow.h"

MediaLibrary* SkinApp::LibraryForFolders(bool create) {
  if (!panes_) Browser();  // the settings dialog alone (zelvo --dialog): panes without a window
  if (!panes_) return nullptr;
  // Opened also when its database was made since the start.
  MediaLibrary* library = panes_->OpenLibrary(create);
  if (library && library != notifiedLibrary_ && system_ && mainWindow_ && mainWindow_->Hwnd()) {
    // The worker's progress and its done message go to the main window, which repaints the
    // panes and rebuilds their rows after a change.
    library->SetNotifyWindow(system_->Find(mainWindow_->Hwnd()), WM_APP_LIBRARY_PROGRESS,
                             WM_APP_LIBRARY_CHANGED);
    notifiedLibrary_ = library;
  }
  return library;
}

bool SkinApp::RescanLibrary() {
  MediaLibrary* library = LibraryForFolders(false);
  if (!library || !library->HasFolders()) return false;
  // A library read as it is scans once it opens for writing.
  if (library->IsReadOnly()) {
    library->TryWritableInBackground();
  } else {
    library->RequestFullRescan();
  }
  RepaintPaneWindows();
  return true;
}

void SkinApp::TellUntoldScanFailure() {
  MediaLibrary* library = panes_ ? LibraryForFolders(false) : nullptr;
  if (!library) return;
  const std::string failure = library->TakeUntoldScanFailure();
  if (!failure.empty())
    ShowError(LocalizeFormat1("msg.library_scan_not_saved", FailureTextWide(failure)));
}

void SkinApp::NoticeLibraryWrittenElsewhere() {
  if (!panes_ || shutDown_) return;
  // A library another process of the program made or changed (a console scan meanwhile): the
  // window opens it, or reads it again, and shows what it holds.
  if (MediaLibrary* library = panes_->Library()) {
    // A library read as it is (a full disk) tries to open for writing on its worker; once it
    // does, its scan's done message shows what it holds.
    if (library->IsReadOnly()) {
      library->TryWritableInBackground();
      return;
    }
    if (!library->TakeWrittenElsewhere()) return;
  } else {
    const std::u16string file = MediaLibrary::DefaultDatabasePath();
    if (!zfs::IsRegularFile(file)) return;
    const int64_t written = zfs::FileLastWriteTime(file);
    if (written == unopenedLibraryTime_) return;
    unopenedLibraryTime_ = written;
    if (!LibraryForFolders(false)) return;
  }
  OnLibraryChanged();
}

void SkinApp::OnLibraryChanged() {
  if (!panes_ || !panes_->Library()) return;
  // Rows resolved while the scan had staged their tracks without tags show the tags now, in
  // every view and in the queue pane.
  panes_->Displays().InvalidateAll();
  // A scan that could not save what it found is told once; so is a damaged library that was
  // kept aside meanwhile.
  TellUntoldScanFailure();
  TellUnreadableStores();
  LibraryBrowser& b = Browser();
  if (b.ViewMode() != kViewPlaylists) {
    b.RebuildLibraryPaneRows(true);
    b.NotifyPlaylistChanged();
  }
  RepaintPaneWindows();
}
