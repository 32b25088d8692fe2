/*
 * Drives the skin manager window around a SkinManagerController: user input goes to the
 * controller, and Sync then copies its rows, selection, status and button states back into the
 * controls. Background catalogue results arrive through a hidden inbox window, whose handler
 * passes the message to the controller and calls Sync. OnInit has to add the controls and create
 * the inbox before controller_.Open, because Open is given the inbox as its target. While the
 * controller is fetching, one timer calls it and another moves the progress bar. The last part
 * wraps the same dialog for scripted runs.
 */
#include "dialogs/SkinManagerDialog.h"

#include "dialogs/ChooserParent.h"
#include "dialogs/DialogScript.h"
#include "dialogs/MessageBox.h"
#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/SessionState.h"
#include "foundation/SettingsStore.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "media/SessionStore.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"
#include "skin/SkinFolders.h"

namespace {

constexpr uint64_t kFetchTimer = 1;
constexpr uint64_t kMarqueeTimer = 2;
constexpr int32_t kMarqueeRange = 100;
constexpr int32_t kMarqueeStep = 4;
constexpr char kInboxClass[] = "ZelvoSkinCatalogInbox";
constexpr char kSelectIdStep[] = "select-id";

// The order has to match the cells that SkinRowCells returns, since headings and cells are paired
// by position alone.
const char* const kColumnKeys[kSkinManagerColumns] = {
    "dlg.skin_manager.col_name", "dlg.skin_manager.col_version", "dlg.skin_manager.col_design",
    "dlg.skin_manager.col_size", "dlg.skin_manager.col_author",  "dlg.skin_manager.col_source",
    "dlg.skin_manager.col_local"};

// The layout is computed for the area below the caption, so each rectangle is moved down by the
// caption's height; x and the size stay as they are.
DialogRect Place(const SkinManagerRect& r) { return {r.x, kDialogCaptionHeight + r.y, r.w, r.h}; }

}  // namespace

// A hidden window the catalogue task posts its message to: the dialog window itself takes no
// posted messages. It hands the message to the dialog while both exist.
class SkinManagerDialog::Inbox final : public zwin::WindowHandler {
 public:
  explicit Inbox(SkinManagerDialog* dialog) : dialog_(dialog) {}
  // After this a message that is still queued finds no dialog and is ignored. The handler is
  // shared with the window system and may outlive the dialog, so the raw pointer has to be
  // cleared.
  void Detach() { dialog_ = nullptr; }
  int64_t OnMessage(zwin::WindowHandle, uint32_t message, uint64_t wParam, int64_t) override {
    if (dialog_ && message == WM_APP_SKIN_CATALOG_DONE) {
      dialog_->controller_.OnCatalogMessage(wParam);
      dialog_->Sync();
    }
    return 0;
  }

 private:
  SkinManagerDialog* dialog_;
};

SkinManagerDialog::SkinManagerDialog(SkinManagerHost& host, std::string catalogBase,
                                     SkinManagerController::FetchMode mode, ThreadPool* pool)
    : DialogWindow("skins", Localize("dlg.skin_manager.title"), kSkinManagerMinWidth,
                   kSkinManagerMinHeight),
      controller_(host, *this, std::move(catalogBase), pool, mode) {}

// The request is stopped and the inbox detached before its window is destroyed, so nothing that
// happens during the teardown can call back into a half-destroyed dialog. The window system or the
// inbox window may already be gone, hence the checks before Destroy.
SkinManagerDialog::~SkinManagerDialog() {
  controller_.StopCatalogFetch();
  if (inbox_) inbox_->Detach();
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (system && inboxWindow_ && system->IsWindow(inboxWindow_)) system->Destroy(inboxWindow_);
}

void SkinManagerDialog::OnInit() {
  const SkinManagerLayout l = ComputeSkinManagerLayout(kSkinManagerMinWidth, kSkinManagerMinHeight);
  auto* list = Add(std::make_unique<DialogList>(kSkinListId, Place(l.list), true));
  std::vector<DialogList::Column> columns;
  // Columns start with width 0; FillList gives them their widths.
  for (const char* key : kColumnKeys) columns.push_back({Localize(key), 0});
  list->SetColumns(std::move(columns));
  Add(std::make_unique<DialogLabel>(kSkinStatusId, Place(l.status), u""));
  auto* progress = Add(std::make_unique<DialogProgress>(kSkinProgressId, Place(l.progress)));
  progress->SetRange(kMarqueeRange);
  // Sync compares Visible() with Fetching(), so the bar has to start hidden: the change to visible
  // is what starts the timers.
  progress->SetVisible(false);
  Add(std::make_unique<DialogButton>(kSkinDownloadId, Place(l.download),
                                     Localize("dlg.skin_manager.download")));
  Add(std::make_unique<DialogButton>(kSkinUseId, Place(l.use), Localize("dlg.skin_manager.use")));
  Add(std::make_unique<DialogButton>(kSkinInstallLocalId, Place(l.installLocal),
                                     Localize("dlg.skin_manager.install_local")));
  Add(std::make_unique<DialogButton>(kSkinDeleteId, Place(l.remove),
                                     Localize("dlg.skin_manager.delete")));
  auto* close = Add(std::make_unique<DialogButton>(kSkinCloseId, Place(l.close),
                                                   Localize("dlg.skin_manager.close"), true));

  // Without a window system the target stays default-constructed and no inbox exists; the
  // controller is opened all the same.
  MessageTargetRef target;
  if (zwin::WindowSystem* system = zwin::WindowSystem::Current()) {
    system->RegisterClass({kInboxClass, false});
    zwin::WindowParams params;
    params.className = kInboxClass;
    params.rect = {0, 0, 1, 1};
    inbox_ = std::make_shared<Inbox>(this);
    inboxWindow_ = system->Create(params, inbox_);
    target = system->Find(inboxWindow_);
  }
  // Open comes before the first Sync so that the controls are filled from what the controller
  // holds once it is open.
  controller_.Open(target);
  Sync();
  SetFocusTo(close);
}

// Rebuilds all the rows from the controller, then sets the column widths in two steps: equal
// shares of the row width first, and a fit to the texts if one of those shares is too narrow.
void SkinManagerDialog::FillList() {
  auto* list = FindAs<DialogList>(kSkinListId);
  if (!list) return;
  list->Clear();
  const std::vector<SkinManagerRow>& rows = controller_.Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto cells = SkinRowCells(rows[i]);
    // The row's value is its index in controller_.Rows(). List positions and controller indexes
    // must stay the same, because Sync and OnCommand pass selections between the two without
    // converting them.
    list->AddRow(std::vector<std::u16string>(cells.begin(), cells.end()), static_cast<int64_t>(i));
  }
  std::array<int, kSkinManagerColumns> widths{};
  // When the row is narrower than the number of columns this returns false and the columns keep
  // the widths they had.
  if (SkinManagerColumnWidths(list->RowRect(0).w, &widths)) {
    std::vector<DialogList::Column> columns = list->Columns();
    for (size_t i = 0; i < columns.size() && i < widths.size(); ++i) columns[i].width = widths[i];
    list->SetColumns(std::move(columns));
  }
  // Shares of the width that cut a title or a name give way to what the texts need.
  const std::vector<int32_t> needs = list->ColumnNeeds();
  for (size_t i = 0; i < needs.size(); ++i) {
    if (needs[i] > list->Columns()[i].width) {
      // One column that is too narrow is enough to refit the whole list, so the search ends there.
      list->FitColumns();
      break;
    }
  }
  listFilled_ = true;
}

// Call this after anything that may have changed the controller. It can be repeated at no risk to
// the user's place in the list: rows are rebuilt only for a new list revision, and the selection
// and texts are set only where they differ.
void SkinManagerDialog::Sync() {
  auto* list = FindAs<DialogList>(kSkinListId);
  if (!list) return;
  // listFilled_ forces the first fill, which the revision alone would miss if the controller still
  // reported 0, the starting value of shownRevision_.
  if (!listFilled_ || shownRevision_ != controller_.ListRevision()) {
    shownRevision_ = controller_.ListRevision();
    FillList();
  }
  // This follows the refill because FillList clears the list, and the controller's selection then
  // has to be put back.
  if (list->Selected() != controller_.Selected()) list->Select(controller_.Selected());

  DialogControl* status = Find(kSkinStatusId);
  if (status && status->Text() != controller_.Status())
    SetControlText(kSkinStatusId, controller_.Status());

  auto* progress = FindAs<DialogProgress>(kSkinProgressId);
  // The bar's visibility doubles as the record of whether the timers run. They are therefore
  // started or stopped once per change of Fetching(), and a Sync in the middle of a fetch does not
  // restart them.
  if (progress && progress->Visible() != controller_.Fetching()) {
    progress->SetVisible(controller_.Fetching());
    if (controller_.Fetching()) {
      SetTimer(kFetchTimer, SkinManagerController::kFetchTimerMs);
      SetTimer(kMarqueeTimer, SkinManagerController::kMarqueeStepMs);
    } else {
      KillTimer(kFetchTimer);
      KillTimer(kMarqueeTimer);
      progress->SetPosition(0);
    }
  }

  const SkinManagerButtons b = controller_.Buttons();
  const std::u16string downloadText =
      Localize(b.downloadIsUpdate ? "dlg.skin_manager.update" : "dlg.skin_manager.download");
  if (Find(kSkinDownloadId)->Text() != downloadText) SetControlText(kSkinDownloadId, downloadText);
  EnableControl(kSkinDownloadId, b.download);
  EnableControl(kSkinUseId, b.use);
  EnableControl(kSkinDeleteId, b.remove);
  Repaint();
}

// Selection changes in the list go to the controller at once. Buttons act only on Clicked, and
// each action is followed by one Sync, since it may have changed rows, status or buttons.
void SkinManagerDialog::OnCommand(int32_t id, DialogNotify code) {
  if (id == kSkinListId) {
    if (code == DialogNotify::SelChange) {
      controller_.Select(FindAs<DialogList>(kSkinListId)->Selected());
      Sync();
    }
    return;
  }
  if (code != DialogNotify::Clicked) return;
  switch (id) {
    case kSkinDownloadId:
      controller_.OnDownload();
      break;
    case kSkinUseId:
      controller_.OnUse();
      break;
    case kSkinInstallLocalId:
      controller_.OnInstallLocal();
      break;
    case kSkinDeleteId:
      controller_.OnDelete();
      break;
    case kSkinCloseId:
      Close(kDialogOk);
      // Returns without the final Sync, because Close has already ended the dialog.
      return;
    default:
      return;
  }
  Sync();
}

void SkinManagerDialog::OnTimer(uint64_t id) {
  if (id == kFetchTimer) {
    controller_.OnFetchTimer();
    Sync();
  } else if (id == kMarqueeTimer) {
    if (auto* progress = FindAs<DialogProgress>(kSkinProgressId)) {
      // The position runs 0, 4, 8 up to 100 and then back to 0: the modulus is 104, so (100 + 4) %
      // 104 is 0 and the full bar is still shown for one step.
      marquee_ = (marquee_ + kMarqueeStep) % (kMarqueeRange + kMarqueeStep);
      progress->SetPosition(marquee_);
      Repaint();
    }
  }
}

void SkinManagerDialog::OnCancel() { Close(kDialogCancel); }

// Both ways out, the Close button and cancelling, come through here and differ only in the result.
void SkinManagerDialog::Close(int result) {
  // Closing ends a catalogue request at once; a result still on its way is dropped.
  controller_.StopCatalogFetch();
  // No Sync follows, so the timers that it would stop at the end of a fetch are stopped here.
  KillTimer(kFetchTimer);
  KillTimer(kMarqueeTimer);
  End(result);
}

// Covers a window that goes away without Close. StopCatalogFetch is called here, in Close and in
// the destructor, so it must tolerate being repeated. The inbox window itself is left for the
// destructor to destroy.
void SkinManagerDialog::OnDestroy() {
  controller_.StopCatalogFetch();
  if (inbox_) inbox_->Detach();
}

void SkinManagerDialog::ShowMessage(const std::u16string& text, MessageBoxIcon icon) {
  ShowMessageBox(Window(), {text, Localize("dlg.skin_manager.title"), icon});
}

bool SkinManagerDialog::Confirm(const std::u16string& text) {
  return ShowMessageBox(Window(), {text, Localize("dlg.skin_manager.title"),
                                   MessageBoxIcon::Question, MessageBoxButtons::YesNo}) ==
         kMessageBoxYes;
}

SkinManagerView::Choice SkinManagerDialog::ChooseSkinZip(std::u16string* path) {
  // A choice supplied by a script takes the place of the file prompt, so a scripted run does not
  // wait for a user.
  if (std::optional<std::u16string> scripted = TakeScriptedChoice()) {
    *path = std::move(*scripted);
    return Choice::Chosen;
  }
  return PromptSkinZipFile(Window(), path) ? Choice::Chosen : Choice::Cancelled;
}

bool SkinManagerDialog::RunJob(const std::u16string& caption, const std::u16string& status,
                               const skinapp::BackgroundJob& job) {
  return skinapp::RunBackgroundJobWithProgress(Window(), caption, status, job);
}

int ShowSkinManagerDialog(zwin::WindowHandle owner, SkinManagerHost& host,
                          const std::string& catalogBase) {
  // The dialog lives on the stack for the length of RunModal, so host has to stay valid until this
  // returns.
  SkinManagerDialog dialog(host, catalogBase);
  return dialog.RunModal(owner);
}

namespace {

// The skin folders as the program uses them; the loaded skin is the session's. Use only
// remembers the choice (there are no skin windows here).
class ScriptHost final : public SkinManagerHost {
 public:
  ScriptHost() {
    SessionState session;
    // If no session can be loaded, loaded_ stays empty.
    if (SessionStore().Load(session)) loaded_ = Utf8ToWide(session.skinId);
  }
  std::vector<std::u16string> AvailableSkins() override { return ListAvailableSkins(folders_); }
  std::u16string SkinPath(std::u16string_view id) override { return ResolveSkinPath(folders_, id); }
  std::u16string LoadedSkinId() override { return loaded_; }
  // Accepts an id in any case but stores it as the skin folders spell it. An id that is not
  // available returns false with *shown cleared, which leaves telling the user to the caller.
  bool ApplySkin(const std::u16string& id, bool* shown) override {
    *shown = false;
    for (const std::u16string& s : AvailableSkins()) {
      if (EqualsNoCase(s, id)) {
        loaded_ = s;
        return true;
      }
    }
    return false;
  }
  std::u16string UserFolder() override { return folders_.user; }

 private:
  SkinFolders folders_ = DefaultSkinFolders();
  std::u16string loaded_;
};

std::string CatalogBaseFromSettings() {
  AppSettings settings;
  SettingsStore().Load(settings);
  return settings.webServices.skinCatalog;
}

class SkinManagerScript final : public ScriptedDialog {
 public:
  SkinManagerScript()
      : dialog_(host_, CatalogBaseFromSettings(), SkinManagerController::FetchMode::Inline) {}
  DialogWindow& Dialog() override { return dialog_; }
  // "select-id:ID": the row of that skin id (any case) is selected as a click would.
  bool KnowsStep(const std::string& verb) const override { return verb == kSelectIdStep; }
  // Finds the first row with that id and selects it by position, which relies on FillList adding
  // rows in the controller's order. An unknown id fails with a message in *why.
  bool RunStep(const std::string&, const std::string& argument, std::string* why) override {
    const std::u16string id = Utf8ToWide(argument);
    const std::vector<SkinManagerRow>& rows = dialog_.Controller().Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!EqualsNoCase(rows[i].id, id)) continue;
      auto* list = dialog_.FindAs<DialogList>(kSkinListId);
      list->Select(static_cast<int32_t>(i));
      // SelChange is the code on which OnCommand hands the list's selection to the controller;
      // setting it in the list is only the first half.
      dialog_.Notify(*list, DialogNotify::SelChange);
      return true;
    }
    *why = MakeFailure("console.dialog.no_skin", {argument});
    return false;
  }
  // The skin the dialog's Use left loaded.
  void PrintExtra(std::FILE* out) override {
    std::fprintf(out, "L %s\n", QuoteForPrint(host_.LoadedSkinId()).c_str());
  }

 private:
  // Declared before dialog_ because members are constructed in this order and destroyed in
  // reverse: the dialog is built with a reference to the host, which must outlive it.
  ScriptHost host_;
  SkinManagerDialog dialog_;
};

}  // namespace

std::unique_ptr<ScriptedDialog> MakeSkinManagerDialogScript() {
  return std::make_unique<SkinManagerScript>();
}
