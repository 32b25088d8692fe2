#pragma once
// The settings dialog: a page list on the left, a scroll host on the right that shows one page's
// groups compacted into one column, and a footer of buttons. Every page's controls live on one
// tall canvas (SettingsPages.h) and move into the host; showing a page lays its groups out again
// from the top. OK collects every value into a copy of the application's settings and hands it to
// the host (SettingsDialogHost::ApplySettings), which applies and saves it; Cancel and the close
// box forget everything. Choosing another language re-labels the dialog at once as a preview; the
// application's language changes only at OK. The command buttons act at once
// (SettingsCommands.cpp). One dialog at a time; UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/CaptionFit.h"
#include "dialogs/DialogPageList.h"
#include "dialogs/DialogScrollHost.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/SettingsPages.h"
#include "foundation/FontScheme.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"

class MediaLibrary;
class ScriptedDialog;

// What the dialog needs of the running application; the application controller implements it,
// tests and the --dialog mode have their own.
class SettingsDialogHost {
 public:
  virtual ~SettingsDialogHost() = default;
  // The application's settings now.
  virtual const AppSettings& CurrentSettings() = 0;
  // OK: adopts the settings, applies them and saves them.
  virtual void ApplySettings(const AppSettings& settings) = 0;
  // Why the last ApplySettings could not save the settings (they apply for this run all the
  // same); empty when they were saved.
  virtual std::u16string SaveError() { return {}; }
  // The window the dialog shows over (0: none).
  virtual zwin::WindowHandle OwnerWindow() { return 0; }
  // Playback runs (its thread, or playing or paused): the rate list then offers the standard
  // rates instead of probing the device.
  virtual bool PlaybackActive() { return false; }
  // The endpoint id of the output device (empty: the system default).
  virtual std::u16string OutputDeviceId() { return {}; }
  // After a cover cache was cleared: the current cover and the list covers leave memory.
  virtual void DropCoversInMemory() {}
  // After the lyrics cache was cleared: the lyrics service forgets what it holds.
  virtual void DropLyricsInMemory() {}
  // Clears the session and starts the program again; reports its own failures.
  virtual void ClearSessionAndRelaunch() {}
  // The desktop entry the media overlay needs, and the audio file associations; false with a
  // reason.
  virtual bool RegisterDesktopEntry(std::string* error) = 0;
  virtual bool RegisterFileTypes(std::string* error) = 0;
  // The media library whose folders the library page edits; with create it is opened (its
  // database made) when there is none yet. Null: none.
  virtual MediaLibrary* Library(bool /*create*/) { return nullptr; }
  // A full rescan of the library's folders, run by its worker.
  virtual void RescanLibrary() {}
};

class SettingsDialog final : public DialogWindow {
 public:
  SettingsDialog(SettingsDialogHost& host, int page);
  ~SettingsDialog() override;

  // Opens the dialog on a page (negative: 0; 4 or more: 0) over the host's owner and returns how
  // it ended; when it is open already, shows that page (4 or more keep the current one), raises
  // it and returns 0.
  static int Show(SettingsDialogHost& host, int page);
  // The open dialog, null when none.
  static SettingsDialog* Open();

  // --- pages
  void ShowPage(int page);
  int CurrentPage() const { return page_; }
  DialogScrollHost* ScrollHost() const { return host_; }
  DialogPageList* PageList() const { return pageList_; }
  // Scrolls the page (clamped to its range).
  void ScrollTo(int32_t position);

  // --- texts: the preview's table first, else the application's.
  std::u16string LookupText(const char* key) const;
  // The language the dialog shows: the preview's code, else the application's.
  std::string ShownLanguage() const;
  bool PreviewOn() const { return previewOn_; }
  void EndLanguagePreview();
  // The dialog keeps the kit's font for every language (its fallbacks cover CJK); nothing to
  // make here, kept for the order of the steps.
  void ApplyUiFont() {}
  void ApplyTexts();
  void LayoutFooterButtons();
  void FillLanguageCombo(const std::string& code);

  // --- values
  void LoadFromSettings(const AppSettings& settings);
  AppSettings CollectSettings() const;
  bool IsChecked(int32_t id) const { return CheckState(id) == 1; }

 protected:
  void OnInit() override;
  void OnCommand(int32_t id, DialogNotify code) override;
  void OnTimer(uint64_t id) override;
  void OnCancel() override;
  void OnDestroy() override;
  void PaintBackground(DialogCanvas& canvas) const override;
  bool OnWheel(DialogControl* under, const zwin::MouseEvent& event) override;

 private:
  // Fits the captions of a page placed in the scroll host's content; a page wider than the
  // host's view widens the dialog.
  void FitPageWidth(std::vector<CaptionFitItem>& placed);
  struct Placed {
    DialogControl* control;
    DialogRect rect;  // where the canvas puts it, content pixels
  };

  void BuildControls();
  void BuildScrollHost();
  void FillPageList();
  int32_t MeasureButtonWidth(int32_t id, int32_t minimum, int32_t fallback) const;
  void OnLanguageSelected();
  void UpdateSeekCrossfadeEnable();
  void SetDsdModeRadio(int32_t id);
  void FillValueList(int32_t id, const std::vector<int32_t>& values,
                     std::u16string (*text)(int32_t), int32_t selectValue);
  void FillKeyedList(int32_t id, const std::vector<SettingsListItem>& items, int32_t value,
                     bool keepSelection);
  void FillDsdPcmRateCombo(int32_t rate);
  void FillShortcutText();
  // The selected item's value of a drop-down; false without a selection.
  bool SelectedValue(int32_t id, int32_t* value) const;
  void Ok();
  // The command buttons (SettingsCommands.cpp).
  void RunCommand(int32_t id);
  bool Ask(const char* key, bool warning);
  void Tell(bool ok, const char* okKey, const char* failKey);
  void PackLogs();
  // The library page: its folder list from the library, a folder added or removed, the list
  // given to the library (Rescan asks for a scan also when the list is the library's), and the
  // status line.
  void FillLibraryFolders();
  void AddLibraryFolder();
  void RemoveLibraryFolder();
  void ApplyLibraryFolders(bool rescan);
  void RefreshLibraryStatus();
  // The skin font group: the working copy's schemes in the list (select: the row to select), a
  // new scheme named in the name prompt, the selected one renamed or deleted after a question.
  void FillFontSchemes(int32_t select);
  bool AskSchemeName(const char* titleKey, std::u16string* name);
  void NewFontScheme();
  void RenameFontScheme();
  void DeleteFontScheme();

  SettingsDialogHost& app_;
  int requestedPage_ = 0;
  int page_ = 0;
  DialogPageList* pageList_ = nullptr;
  DialogScrollHost* host_ = nullptr;
  int32_t pageListWidth_ = 0;
  int32_t footerHeight_ = 0;
  std::vector<Placed> saved_;  // every control of the canvas, as the canvas places it
  bool previewOn_ = false;
  std::string previewCode_;
  LocaleTable previewTable_;
  std::vector<std::string> languageCodes_;  // of the language list's rows
  std::vector<SkinFontScheme> fontSchemes_;
};

// zelvo --dialog settings runs the dialog with the host this makes (the application installs
// one that goes through its own settings road); without one, a host that reads and writes
// settings.json alone.
void SetSettingsDialogScriptHost(std::function<std::unique_ptr<SettingsDialogHost>()> make);
std::unique_ptr<ScriptedDialog> MakeSettingsDialogScript();

class SettingsStore;
// The message of a settings save that failed: the file named, and that the settings apply for
// this run only.
std::u16string SettingsSaveErrorText(const SettingsStore& store);
