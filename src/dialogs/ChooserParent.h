#pragma once
// The player's side of the choosers: each chooser runs in a zelvo-chooser child process (the only
// program that links GTK), transient for the player's window. The parent makes the result file,
// starts the child, keeps its own windows running in the window loop until the child ends (a
// pidfd watched by the loop; the owner window meanwhile takes no input, paints, and stays under
// the chooser, another program's modal window for it), then reads the answer. A child that cannot
// reach the display, dies by a signal or is killed counts as a cancel with a log line; so does a
// wait that ends because the owner window went away or the program quits (the child is then
// killed). There is no chooser inside the player: a child that cannot be started is a failure with
// a log line. UI thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/ChooserArgs.h"
#include "platform/window/WindowTypes.h"

class ChooserService {
 public:
  virtual ~ChooserService() = default;

  // Shows the chooser the request names (its owner and out fields are filled here) for the owner
  // window (0: none) and waits; the chosen paths in the chooser's order. False with no paths on
  // a cancel or a failure.
  virtual bool Choose(zwin::WindowHandle owner, const ChooserRequest& request,
                      std::vector<std::u16string>* paths) = 0;

  // The process-wide service: the child process unless a test installed another.
  static ChooserService& Instance();
  // Installs a service (nullptr restores the child process). The caller keeps ownership.
  static void SetInstance(ChooserService* service);
};

// The real service: starts program (default: zelvo-chooser beside the executable). Each chooser
// opens on the folder the last one was left in (kept in lastFolderFile, default the data
// folder's chooser-folder.txt), else the home folder; the child's stderr goes to the runtime log.
// A folder chooser's answer is taken only when it is a folder that was there when the chooser
// was started (CheckChosenFolder); otherwise it counts as a cancel with a log line.
class ChildChooserService final : public ChooserService {
 public:
  ChildChooserService() = default;
  explicit ChildChooserService(std::u16string program, std::u16string lastFolderFile = {})
      : program_(std::move(program)), lastFolderFile_(std::move(lastFolderFile)) {}

  bool Choose(zwin::WindowHandle owner, const ChooserRequest& request,
              std::vector<std::u16string>* paths) override;

  // The exit code the last run ended with: the child's code, 128 + the signal when it was
  // killed, -1 when none ran.
  int LastExitCode() const { return lastExit_; }

 private:
  std::u16string program_;
  std::u16string lastFolderFile_;
  int lastExit_ = -1;
};

// The data folder's file that keeps the folder the last chooser was left in.
std::u16string LastChooserFolderFile();
// The folder the file names when it is still a folder; empty otherwise.
std::string LastChooserFolder(const std::u16string& file);

// The X11 window id of a window of the current window system (0 when there is none).
uint64_t NativeOwnerId(zwin::WindowHandle window);

// The choosers by what they are for (ChooserService::Instance()).
// Open, add or insert (mode "open" when empty): several audio files.
bool RunOutOfProcessFilePicker(zwin::WindowHandle owner, std::string_view mode,
                               std::vector<std::u16string>* paths);
bool PromptImportM3uFile(zwin::WindowHandle owner, std::u16string* path);
// The suggested name is the name field's first text; the answer ends in ".m3u8" when the typed
// name had no extension, and an existing file was confirmed by the user.
bool PromptExportM3u8File(zwin::WindowHandle owner, std::u16string_view suggestedName,
                          std::u16string* path);
bool PromptFolder(zwin::WindowHandle owner, std::u16string* path);
// A folder for the media library, titled with the settings' add text in that language; a
// scripted choice (zelvo --dialog's choose:PATH) answers first.
bool PromptLibraryFolder(zwin::WindowHandle owner, const std::string& language,
                         std::u16string* path);
bool PromptImageFile(zwin::WindowHandle owner, std::u16string* path);
bool PromptSkinZipFile(zwin::WindowHandle owner, std::u16string* path);

// The program started as a chooser ("zelvo --pick-audio-files ..."): it becomes zelvo-chooser
// with the same arguments, never touching the running player; *exitCode is 2 when that could
// not start. False for a normal start.
bool RunFilePickerChildMode(int argc, char** argv, int* exitCode);

// One runtime log line "filedlg <stage> WS=..MB Priv=..MB GDI=0 USER=0" when the log runs.
void LogFileDialogResources(const char* stage);
