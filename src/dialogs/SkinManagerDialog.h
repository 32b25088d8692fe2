#pragma once
// The skin manager dialog: the installed skins together with the online catalogue's (fetched in
// the background while the list is already usable), with Download or Update, Use, Install local
// skin, Delete and Close. It shows what its SkinManagerController holds and gives the controller
// its message boxes, the package chooser and the progress window. UI thread.

#include <memory>
#include <string>

#include "dialogs/DialogWindow.h"
#include "dialogs/SkinManagerController.h"

class ScriptedDialog;
class ThreadPool;

inline constexpr int32_t kSkinListId = 5820;
inline constexpr int32_t kSkinDownloadId = 5821;
inline constexpr int32_t kSkinUseId = 5822;
inline constexpr int32_t kSkinInstallLocalId = 5823;
inline constexpr int32_t kSkinDeleteId = 5824;
inline constexpr int32_t kSkinStatusId = 5825;
inline constexpr int32_t kSkinProgressId = 5826;
inline constexpr int32_t kSkinCloseId = 1;

class SkinManagerDialog final : public DialogWindow, private SkinManagerView {
 public:
  SkinManagerDialog(
      SkinManagerHost& host, std::string catalogBase,
      SkinManagerController::FetchMode mode = SkinManagerController::FetchMode::Background,
      ThreadPool* pool = nullptr);
  ~SkinManagerDialog() override;

  SkinManagerController& Controller() { return controller_; }
  // Brings the controls in line with the controller (texts and states only where they changed).
  void Sync();

 protected:
  void OnInit() override;
  void OnCommand(int32_t id, DialogNotify code) override;
  void OnTimer(uint64_t id) override;
  void OnCancel() override;
  void OnDestroy() override;

 private:
  class Inbox;

  // --- SkinManagerView
  void ShowMessage(const std::u16string& text, MessageBoxIcon icon) override;
  bool Confirm(const std::u16string& text) override;
  Choice ChooseSkinZip(std::u16string* path) override;
  bool RunJob(const std::u16string& caption, const std::u16string& status,
              const skinapp::BackgroundJob& job) override;

  void FillList();
  void Close(int result);

  SkinManagerController controller_;
  std::shared_ptr<Inbox> inbox_;
  zwin::WindowHandle inboxWindow_ = 0;
  uint64_t shownRevision_ = 0;
  bool listFilled_ = false;
  int32_t marquee_ = 0;
};

// Opens the dialog modally over owner with the application's windows disabled; returns when it
// is closed.
int ShowSkinManagerDialog(zwin::WindowHandle owner, SkinManagerHost& host,
                          const std::string& catalogBase);

std::unique_ptr<ScriptedDialog> MakeSkinManagerDialogScript();
