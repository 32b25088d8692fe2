#pragma once
// The skin manager's behaviour behind its window: the list of installed and catalogue skins, the
// background catalogue fetch (a pool task that answers the window by WM_APP_SKIN_CATALOG_DONE),
// and what Use, Download or Update, Install local skin and Delete do. The window shows what this
// object holds and asks its view for message boxes, the package chooser and the progress window.
// UI thread, except the fetch task, which shares only its load handle and its result mailbox.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/AppDialogs.h"
#include "dialogs/BackgroundJob.h"
#include "dialogs/SkinCatalog.h"
#include "dialogs/SkinManagerModel.h"
#include "platform/window/MessageTarget.h"

class ThreadPool;

// What a catalogue fetch hands to the dialog.
struct CatalogLoadResult {
  bool ok = false;
  bool cancelled = false;  // then ok is false and the error empty
  bool fromNetwork = false;
  std::u16string error;
  std::vector<SkinCatalogEntry> entries;
  uint64_t generation = 0;
};

// The window's side of the skin manager.
class SkinManagerView {
 public:
  enum class Choice { Chosen, Cancelled, Failed };
  virtual ~SkinManagerView() = default;
  // A message box with the dialog's caption.
  virtual void ShowMessage(const std::u16string& text, MessageBoxIcon icon) = 0;
  // A Yes/No question (No the default); true for Yes.
  virtual bool Confirm(const std::u16string& text) = 0;
  // The skin package chooser.
  virtual Choice ChooseSkinZip(std::u16string* path) = 0;
  // Runs the job with the progress window; true when it ran to its end without a cancel.
  virtual bool RunJob(const std::u16string& caption, const std::u16string& status,
                      const skinapp::BackgroundJob& job) = 0;
};

class SkinManagerController {
 public:
  static constexpr char kLoadTaskName[] = "SkinManagerDialog::LoadCatalog";
  static constexpr int kFetchTimerMs = 400;
  static constexpr int kMarqueeStepMs = 30;
  static constexpr int kDotCycle = 4;

  // Where the catalogue fetch runs: a pool task that answers by message, or at once on the UI
  // thread (a scripted run, whose records must not depend on how fast the network is).
  enum class FetchMode { Background, Inline };

  // catalogBase: the catalogue's base address (empty: no network). pool: where the fetch runs
  // (the process's pool when null).
  SkinManagerController(SkinManagerHost& host, SkinManagerView& view, std::string catalogBase,
                        ThreadPool* pool = nullptr, FetchMode mode = FetchMode::Background);
  ~SkinManagerController();
  SkinManagerController(const SkinManagerController&) = delete;
  SkinManagerController& operator=(const SkinManagerController&) = delete;

  // The installed skins at once, then the catalogue fetch, whose result is posted to window.
  void Open(MessageTargetRef window);
  void StartCatalogFetch();
  // WM_APP_SKIN_CATALOG_DONE: wParam is the generation of the fetch that finished.
  void OnCatalogMessage(uint64_t generation);
  void OnCatalogLoaded(CatalogLoadResult result);
  // Cancels the running fetch (its request ends at once) and drops any result still on its way.
  void StopCatalogFetch();
  // The status animation, every kFetchTimerMs while fetching.
  void OnFetchTimer();

  void Select(int row);
  // The buttons' work. Each is ignored while another one runs (its progress window, chooser or
  // question keeps the window loop going).
  void OnUse();
  void OnDownload();
  void OnInstallLocal();
  void OnDelete();

  // --- what the window shows
  const std::vector<SkinManagerRow>& Rows() const { return rows_; }
  int Selected() const { return selected_; }
  SkinManagerButtons Buttons() const;
  const std::u16string& Status() const { return status_; }
  bool Fetching() const { return fetching_; }
  bool CatalogLoaded() const { return catalogLoaded_; }
  uint64_t Generation() const { return generation_; }
  // Grows whenever the rows or their cells change, so the window refills its list only then.
  uint64_t ListRevision() const { return listRevision_; }

 private:
  struct Mailbox {
    std::mutex mutex;  // guards result
    std::optional<CatalogLoadResult> result;
  };

  void Refresh(const std::u16string& selectId);
  void SelectLoadedSkin();
  int FindRow(std::u16string_view id) const;
  void FinishFetchUi();

  SkinManagerHost& host_;
  SkinManagerView& view_;
  std::string catalogBase_;
  ThreadPool* pool_;
  FetchMode mode_;
  MessageTargetRef window_;

  std::vector<SkinManagerRow> rows_;
  int selected_ = -1;
  std::vector<SkinCatalogEntry> catalogue_;  // the last loaded entries, kept across refreshes
  bool catalogLoaded_ = false;
  SkinCatalog::LoadHandlePtr handle_;
  std::shared_ptr<Mailbox> mailbox_;
  uint64_t generation_ = 0;
  bool fetching_ = false;
  int dots_ = 0;
  std::u16string status_;
  uint64_t listRevision_ = 0;
  // A button's work is running (a progress window, a chooser or a question pumps the loop):
  // further button work waits for it.
  bool busy_ = false;
};

// Loads the catalogue as the fetch task does: the cancel of the handle makes a cancelled result.
CatalogLoadResult LoadCatalogForManager(const std::string& catalogBase,
                                        SkinCatalog::CatalogLoadHandle* handle,
                                        uint64_t generation);
