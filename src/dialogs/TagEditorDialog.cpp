/*
 * Shows tags in a modal dialog, either one track's fields or a batch's shared ones, and takes the
 * edits back into the held tags. A load fills the controls and keeps a snapshot of their text;
 * collecting compares against it, so an untouched field keeps the value that was read. Save
 * buttons post a message to the dialog instead of saving inside the click. One pointer to the open
 * editor, used on the UI thread, lets a second request reuse that window. A scripted wrapper runs
 * the same dialog from command line arguments and answers its lookup list.
 */
#include "dialogs/TagEditorDialog.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <thread>

#include "dialogs/DialogScript.h"
#include "dialogs/MessageBox.h"
#include "dialogs/TagLookupPickDialog.h"
#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "metadata/Id3Genres.h"
#include "metadata/TagService.h"
#include "platform/fs/FileSystem.h"
#include "platform/window/WindowSystem.h"

namespace {

// Set just before RunModal, which returns only when the dialog is done, so a later Show or
// ShowBatch finds the open editor through it. OnDestroy and the destructor clear it only while it
// still points at that dialog.
TagEditorDialog* g_editor = nullptr;                           // UI thread
// Makes the host for a scripted run. While it is empty, MakeTagEditorDialogScript uses
// TagEditorFileHost; a function that returns null makes the script creation fail.
std::function<std::unique_ptr<TagEditorHost>()> g_scriptHost;  // UI thread

// The single layout's client size and the batch layout's, in dialog units. The template's
// height (354) left an empty band under the last row of buttons (bottom 302): the dialog ends
// the margin of its edges (10) below it.
constexpr int32_t kBaseWidthDu = 360;
constexpr int32_t kBaseHeightDu = 312;
// The last batch row ends at 126, and the same margin of 10 below it gives 136.
constexpr int32_t kBatchHeightDu = 136;

struct ControlSpec {
  int32_t id;
  int32_t x, y, w, h;
};

// Ids shown only in single mode, and the batch mode's places (left, top, right, bottom).
constexpr int32_t kSingleOnly[] = {
    5351,       kTagTitle,       5355,        kTagTrack,   5357,         kTagComment, 5358,
    kTagLyrics, kTagLibraryOnly, kTagWriteV1, kTagRename,  kTagPrevious, kTagNext,    kTagSaveNext,
    kTagLookup, kTagClear,       kTagReload,  kTagAutoFill};
struct BatchPlace {
  int32_t id;
  int32_t left, top, right, bottom;
};
// These hold edges, not sizes, so EnterBatchLayout subtracts to get the width and height. Every
// control a batch needs must be here, because a control in neither this table nor kSingleOnly
// keeps its single-mode place.
constexpr BatchPlace kBatchPlaces[] = {
    {kTagFileLabel, 10, 10, 38, 20}, {kTagFileText, 40, 10, 350, 20},
    {5352, 10, 26, 46, 36},          {kTagArtist, 50, 24, 350, 36},
    {5353, 10, 44, 46, 54},          {kTagAlbum, 50, 42, 350, 54},
    {5354, 10, 62, 46, 72},          {kTagYear, 50, 60, 110, 72},
    {5356, 10, 80, 46, 90},          {kTagGenre, 50, 78, 350, 90},
    {kTagSave, 252, 110, 292, 126},  {kTagClose, 300, 110, 350, 126}};

struct TextKey {
  int32_t id;
  const char* key;
};
// Captions that depend only on the language. The lookup button is left out because its caption
// changes while a search runs, and the file text because it depends on the path or the batch;
// ApplyTexts sets both separately.
constexpr TextKey kTexts[] = {{kTagFileLabel, "dlg.id3.file"},
                              {5351, "dlg.id3.title_field"},
                              {5352, "dlg.id3.artist"},
                              {5353, "dlg.id3.album"},
                              {5354, "dlg.id3.year"},
                              {5355, "dlg.id3.track"},
                              {5356, "dlg.id3.genre"},
                              {5357, "dlg.id3.comment"},
                              {5358, "dlg.id3.lyrics"},
                              {kTagRename, "dlg.id3.rename_track"},
                              {kTagWriteV1, "dlg.id3.write_v1"},
                              {kTagLibraryOnly, "dlg.id3.write_session"},
                              {kTagPrevious, "menu.prev"},
                              {kTagNext, "menu.next"},
                              {kTagClear, "dlg.id3.clear"},
                              {kTagReload, "dlg.id3.reload"},
                              {kTagSave, "dlg.id3.save"},
                              {kTagSaveNext, "dlg.id3.save_next"},
                              {kTagAutoFill, "dlg.id3.auto_fill"},
                              {kTagClose, "dlg.id3.close"}};

// True for a single CD track as well as for a whole disc. Callers use it to rule out writing,
// renaming and the check that the file exists on disk.
bool IsCd(std::u16string_view path) {
  return CdRom::IsCdAudioUrl(path) || CdRom::IsCdDiscUrl(path);
}

std::u16string DisplayName(const std::u16string& path) { return ZipAudio::EntryFileName(path); }

// How long the mode's pick step waits for a lookup (real time, the network's pace).
constexpr auto kPickWait = std::chrono::seconds(30);
// With the 30 second limit this gives at most about 6000 polls.
constexpr auto kPickPoll = std::chrono::milliseconds(5);

// The host of zelvo --dialog tags when the application installed none: the settings and the files.
class TagEditorFileHost final : public TagEditorHost {
 public:
  // Settings are loaded once here, so the dialog sees the same values for the whole run.
  TagEditorFileHost() { SettingsStore().Load(settings_); }
  AppSettings Settings() const override { return settings_; }

 private:
  AppSettings settings_;
};

// Drives the editor from script steps and records what a lookup offered and which row was taken,
// for PrintExtra to print at the end.
class TagEditorScript final : public ScriptedDialog {
 public:
  TagEditorScript(std::unique_ptr<TagEditorHost> host, std::u16string path,
                  std::vector<std::u16string> batch)
      : host_(std::move(host)), dialog_(*host_, std::move(path), std::move(batch)) {}
  // The installed pick function captures this object, so it has to be taken out before the object
  // goes away.
  ~TagEditorScript() override { SetTagLookupPickScript({}); }
  DialogWindow& Dialog() override { return dialog_; }
  // Runs without an owner window. The pointer is set first so that Instance() already finds this
  // dialog while it is being built.
  int Run() override {
    g_editor = &dialog_;
    return dialog_.RunModal(0);
  }
  bool KnowsStep(const std::string& verb) const override { return verb == "pick"; }
  // Takes "row:mode", where row counts from 0 and mode is fill or all. For "2:fill" the colon is
  // at 1, the row parses to 2 and the mode is "fill". The whole text before the colon must be a
  // number, so "2x:fill" is refused, as are "-1:all" and "2:". A refusal puts its reason in why
  // and returns false.
  bool RunStep(const std::string&, const std::string& argument, std::string* why) override {
    const size_t colon = argument.find(':');
    int32_t row = -1;
    const std::string mode = colon == std::string::npos ? "" : argument.substr(colon + 1);
    const auto [end, ec] = std::from_chars(argument.data(), argument.data() + colon, row);
    if (colon == std::string::npos || ec != std::errc() || end != argument.data() + colon ||
        row < 0 || (mode != "fill" && mode != "all")) {
      *why = MakeFailure("console.dialog.takes",
                         {"pick", LocalizeUtf8("console.usage.meta.row") + ":fill|all"});
      return false;
    }
    const bool all = mode == "all";
    // The list may already show (the search was quicker than the steps): answer it in place.
    if (DialogWindow* active = DialogWindow::Active(); active && active->Name() == "pick") {
      auto* list = active->FindAs<DialogList>(kPickListId);
      if (static_cast<size_t>(row) >= list->RowCount()) {
        *why = MakeFailure("console.dialog.no_row");
        return false;
      }
      // The rows are copied before the click below, since the click may close the list and take
      // them with it. Only the first cell of each row is kept.
      for (size_t i = 0; i < list->RowCount(); ++i) offered_.push_back(list->Cells(i)[0]);
      chosen_ = row;
      chosenAll_ = all;
      list->Select(row);
      active->ClickControl(all ? kPickApplyAllId : kDialogOk);
      return true;
    }
    // No list is showing yet, so the answer is left for the lookup to pick up when its results
    // arrive. The row and mode are captured by value because this step will have returned by then.
    SetTagLookupPickScript([this, row, all](const std::vector<TagLookupResult>& results) {
      for (const TagLookupResult& r : results) offered_.push_back(FormatTagLookupRow(r));
      chosen_ = row;
      chosenAll_ = all;
      return std::optional<TagLookupPick>(TagLookupPick{row, all});
    });
    // The answer arrives by message once the search's task is done.
    const auto deadline = std::chrono::steady_clock::now() + kPickWait;
    // Holds the step until no lookup is in flight or the time limit has passed, so that the
    // following steps do not run ahead of the search.
    while (dialog_.LookupInFlight() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(kPickPoll);
    return true;
  }
  // Prints one line per offered row, numbered from 0, then the choice, such as "P chosen 2 all".
  // Without a choice chosen_ stays at -1 and that last line is left out.
  void PrintExtra(std::FILE* out) override {
    for (size_t i = 0; i < offered_.size(); ++i)
      std::fprintf(out, "P %zu %s\n", i, QuoteForPrint(offered_[i]).c_str());
    if (chosen_ >= 0) std::fprintf(out, "P chosen %d %s\n", chosen_, chosenAll_ ? "all" : "fill");
  }

 private:
  // Must stay declared before dialog_, which is built with a reference to *host_. Members are
  // built in this order and destroyed in reverse, so the host outlives the dialog.
  std::unique_ptr<TagEditorHost> host_;
  TagEditorDialog dialog_;
  std::vector<std::u16string> offered_;
  int32_t chosen_ = -1;
  bool chosenAll_ = false;
};

}  // namespace

TagEditorDialog::TagEditorDialog(TagEditorHost& host, std::u16string path,
                                 std::vector<std::u16string> batch)
    : DialogWindow("tags", Localize("dlg.id3.title"), DuX(kBaseWidthDu), DuY(kBaseHeightDu),
                   DialogStyleKind::TagEditor),
      host_(host),
      path_(std::move(path)),
      batch_(!batch.empty()),
      batchPaths_(std::move(batch)) {
  // Reads path_, not the path parameter, which has been moved from by now. The flag set below is a
  // first value from the format alone; UpdateInFileId3Flag narrows it once the controls exist.
  supportLevel_ = TagSupportLevel(path_);
  id3InFile_ = TagFormatOf(path_) == u".mp3";
}

TagEditorDialog::~TagEditorDialog() {
  if (g_editor == this) g_editor = nullptr;
}

TagEditorDialog* TagEditorDialog::Instance() { return g_editor; }

// An empty path means the queue's current track. If an editor is already open it is switched to
// single mode and given the new path, keeping the host it was created with, and 0 is returned at
// once; otherwise the call blocks until the dialog ends.
int TagEditorDialog::Show(TagEditorHost& host, zwin::WindowHandle owner, std::u16string path) {
  if (path.empty()) path = host.QueueCurrentPath();
  const auto message = [&](const char* key) {
    ShowMessageBox(owner, {Localize(key), Localize("dlg.id3.title"), MessageBoxIcon::Information});
  };
  if (path.empty()) {
    message("dlg.id3.need_track");
    return 0;
  }
  if (TagSupportLevel(path) == kTagsNone) {
    message("dlg.id3.unsupported");
    return 0;
  }
  if (TagEditorDialog* open = g_editor) {
    // The mode has to change before LoadPath, since the title, the layout and the enabling that it
    // refreshes all branch on batch_.
    open->batch_ = false;
    open->batchPaths_.clear();
    open->LoadPath(path);
    return 0;
  }
  TagEditorDialog dialog(host, std::move(path), {});
  g_editor = &dialog;
  const int result = dialog.RunModal(owner);
  // No window and no recorded end means the dialog did not get as far as opening, which the user
  // would otherwise not be told. A dialog that was ended normally does not get here.
  if (!dialog.Window() && !dialog.Ended()) {
    ShowMessageBox(
        owner, {Localize("dlg.id3.open_fail"), Localize("dlg.id3.title"), MessageBoxIcon::Error});
  }
  return result;
}

// Drops empty paths and files without tag support and keeps the rest in order; if none remain, a
// message is shown and 0 returned. For example, three paths of which one is unsupported give a
// batch of two. An open editor is switched over in place, with the first kept path as its path_.
int TagEditorDialog::ShowBatch(TagEditorHost& host, zwin::WindowHandle owner,
                               const std::vector<std::u16string>& paths) {
  std::vector<std::u16string> kept;
  for (const std::u16string& p : paths) {
    if (!p.empty() && TagSupportLevel(p) != kTagsNone) kept.push_back(p);
  }
  if (kept.empty()) {
    ShowMessageBox(owner, {Localize("dlg.id3.unsupported"), Localize("dlg.id3.title"),
                           MessageBoxIcon::Information});
    return 0;
  }
  if (TagEditorDialog* open = g_editor) {
    open->batch_ = true;
    open->batchPaths_ = kept;
    open->path_ = kept.front();
    open->SetTitleAndFileLabel();
    open->LoadBatchFields();
    open->UpdateControls();
    return 0;
  }
  // Copied out before the list is moved, because the dialog takes both the first path and the
  // whole batch.
  std::u16string first = kept.front();
  TagEditorDialog dialog(host, std::move(first), std::move(kept));
  g_editor = &dialog;
  return dialog.RunModal(owner);
}

// --- building and texts

void TagEditorDialog::AddControls() {
  DialogEdit::Options line;
  DialogEdit::Options digits;
  // TrackNumberFromControl relies on this length limit to keep the number within 32 bits.
  digits.digitsOnly = true;
  digits.maxChars = kTagTrackDigits;
  DialogEdit::Options multi;
  multi.multiLine = true;
  const auto label = [&](int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    Add(std::make_unique<DialogLabel>(id, Du(x, y, w, h), u""));
  };
  const auto edit = [&](int32_t id, int32_t x, int32_t y, int32_t w, int32_t h,
                        const DialogEdit::Options& o) {
    Add(std::make_unique<DialogEdit>(id, Du(x, y, w, h), u"", o));
  };
  const auto check = [&](int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    Add(std::make_unique<DialogCheck>(id, Du(x, y, w, h), u""));
  };
  const auto button = [&](int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, bool def) {
    Add(std::make_unique<DialogButton>(id, Du(x, y, w, h), u"", def));
  };
  label(kTagFileLabel, 10, 10, 28, 10);
  label(kTagFileText, 40, 10, 310, 10);
  label(5351, 10, 32, 36, 10);
  edit(kTagTitle, 50, 30, 300, 12, line);
  label(5352, 10, 50, 36, 10);
  edit(kTagArtist, 50, 48, 300, 12, line);
  label(5353, 10, 68, 36, 10);
  edit(kTagAlbum, 50, 66, 300, 12, line);
  label(5354, 10, 86, 36, 10);
  edit(kTagYear, 50, 84, 60, 12, line);
  label(5355, 130, 86, 28, 10);
  edit(kTagTrack, 160, 84, 40, 12, digits);
  label(5356, 10, 104, 36, 10);
  auto* genre = Add(std::make_unique<DialogDropDown>(kTagGenre, Du(50, 102, 300, 12),
                                                     DialogDropDown::Mode::Editable));
  // An empty entry comes first so that no genre can be chosen from the list, which puts genre 0 at
  // row 1. The field is editable, so a genre outside the list can still be typed.
  genre->Add(u"");
  for (int i = 0; i < kId3GenreCount; ++i) genre->Add(std::u16string(Id3GenreName(i)));
  label(5357, 10, 122, 36, 10);
  edit(kTagComment, 50, 120, 300, 36, multi);
  label(5358, 10, 162, 36, 10);
  edit(kTagLyrics, 50, 160, 300, 56, multi);
  check(kTagLibraryOnly, 10, 222, 160, 14);
  check(kTagWriteV1, 175, 222, 100, 14);
  check(kTagRename, 10, 238, 220, 14);
  button(kTagPrevious, 10, 260, 40, 16, false);
  button(kTagNext, 54, 260, 40, 16, false);
  button(kTagClear, 108, 260, 40, 16, false);
  button(kTagReload, 162, 260, 52, 16, false);
  button(kTagSave, 228, 260, 40, 16, false);
  button(kTagSaveNext, 272, 260, 78, 16, true);
  button(kTagLookup, 10, 286, 70, 16, false);
  button(kTagAutoFill, 86, 286, 100, 16, false);
  button(kTagClose, 300, 286, 50, 16, false);
}

void TagEditorDialog::ApplyTexts() {
  for (const TextKey& t : kTexts) SetControlText(t.id, Localize(t.key));
  SetControlText(kTagLookup,
                 Localize(lookupRunning_ ? "dlg.id3.lookup_searching" : "dlg.id3.lookup"));
  SetTitleAndFileLabel();
}

void TagEditorDialog::SetTitleAndFileLabel() {
  if (batch_) {
    SetCaption(Localize("dlg.id3.window_title_batch"));
    // The text key is chosen by the number of files, so the wording can follow the count, and the
    // number itself is formatted for the language.
    SetControlText(kTagFileText,
                   LocalizeFormat1(CountKey("dlg.id3.batch_files", batchPaths_.size()).c_str(),
                                   LocalizeNumberWide(batchPaths_.size())));
    return;
  }
  SetCaption(path_.empty() ? std::u16string(Localize("dlg.id3.title"))
                           : LocalizeFormat1("dlg.id3.window_title", DisplayName(path_)));
  SetControlText(kTagFileText,
                 ZipAudio::IsZipAudioUrl(path_) ? ZipAudio::DisplayPath(path_) : path_);
}

// The order matters: controls are made and captioned, the settings and tags are filled in, and
// only after FitCaptions are the rectangles recorded as the single layout. UpdateControls comes
// after that record because in batch mode it moves the controls at once, and those places must not
// be saved as the single ones.
void TagEditorDialog::OnInit() {
  AddControls();
  ApplyTexts();
  const AppSettings settings = host_.Settings();
  // This is only the starting state; UpdateControls below unticks it for a track that cannot be
  // renamed.
  SetCheckState(kTagRename, settings.id3RenameCdTrack ? 1 : 0);
  SetCheckState(kTagWriteV1, settings.id3WriteV1 ? 1 : 0);
  // The condition is constant; the if only limits the config's scope, since it is moved into the
  // service.
  if (TagLookupConfig config{settings.webServices.musicBrainz, settings.webServices.musicStore,
                             settings.webServices.contactUrl};
      true) {
    lookup_ = std::make_unique<TagLookupService>(std::move(config), host_.LookupPool());
  }
  if (batch_) {
    LoadBatchFields();
  } else {
    ReadTags();
  }
  UpdateSaveNext();
  // The single layout as the captions in use need it.
  FitCaptions();
  singleLayout_.clear();
  for (const auto& c : Controls()) singleLayout_.emplace_back(c->Id(), c->Rect());
  baseWidth_ = WindowWidth();
  baseHeight_ = DuY(kBaseHeightDu);
  UpdateControls();
  FocusFirstField();
}

void TagEditorDialog::OnDestroy() {
  // A search still running delivers nothing now; its task keeps the service's state alive.
  if (lookup_) lookup_->Cancel();
  lookupRunning_ = false;
  if (g_editor == this) g_editor = nullptr;
}

void TagEditorDialog::Message(const char* key, MessageBoxIcon icon) {
  MessageText(Localize(key), icon);
}

void TagEditorDialog::MessageText(const std::u16string& text, MessageBoxIcon icon) {
  ShowMessageBox(Window(), {text, Localize("dlg.id3.title"), icon});
}

// --- enabling and layout

void TagEditorDialog::EnterBatchLayout() {
  for (int32_t id : kSingleOnly) {
    if (DialogControl* c = Find(id)) c->SetVisible(false);
  }
  for (const BatchPlace& p : kBatchPlaces) {
    if (DialogControl* c = Find(p.id)) {
      c->SetVisible(true);
      // Turns edges into a size: Save at 252 to 292 by 110 to 126 becomes 40 wide and 16 high.
      c->SetRect(Du(p.left, p.top, p.right - p.left, p.bottom - p.top));
    }
  }
  FindAs<DialogButton>(kTagSave)->SetDefault(true);
  FindAs<DialogButton>(kTagSaveNext)->SetDefault(false);
  // A hidden control must not keep the keyboard focus, so it goes to the artist field, which the
  // batch shows.
  if (Focused() && !Focused()->Visible()) SetFocusTo(Find(kTagArtist));
  SetClientSize(DuX(kBaseWidthDu), DuY(kBatchHeightDu));
  FitCaptions();
  // Tells the next UpdateControls in single mode that LeaveBatchLayout has to undo this.
  relayoutPending_ = true;
}

void TagEditorDialog::LeaveBatchLayout() {
  for (const auto& [id, rect] : singleLayout_) {
    if (DialogControl* c = Find(id)) {
      c->SetRect(rect);
      // The ID3v1 box is not shown here, because its visibility depends on the track and
      // UpdateControls sets it right after this.
      if (id != kTagWriteV1) c->SetVisible(true);
    }
    if (DialogEdit* edit = FieldEdit(id)) edit->SetCue({});
  }
  FindAs<DialogButton>(kTagSave)->SetDefault(false);
  FindAs<DialogButton>(kTagSaveNext)->SetDefault(true);
  SetClientSize(baseWidth_, baseHeight_);
  relayoutPending_ = false;
}

// A format that cannot be written, a CD or a read-only file gives true whatever the box says. That
// lets UpdateControls ask before it has ticked the box for such a track.
bool TagEditorDialog::IsLibraryOnly() const {
  if (!IsTagWritableFormat(path_) || IsCd(path_) || supportLevel_ == kTagsReadOnly) return true;
  return CheckState(kTagLibraryOnly) == 1;
}

// The flag decides whether FillControls, CollectControls and Clear work on the ID3v2 and ID3v1
// sets or on the general tags. It holds only for an mp3 that is outside an archive and not saved
// to the library alone.
void TagEditorDialog::UpdateInFileId3Flag() {
  id3InFile_ = TagFormatOf(path_) == u".mp3" && !ZipAudio::IsZipAudioUrl(path_) && !IsLibraryOnly();
}

// Brings layout, visibility and enabling in line with the current mode and track. It is called
// after each change of path or mode, and can be called again without harm.
void TagEditorDialog::UpdateControls() {
  if (batch_) {
    EnterBatchLayout();
    const bool any = !batchPaths_.empty();
    for (int32_t id : {kTagSave, kTagArtist, kTagAlbum, kTagYear, kTagGenre})
      EnableControl(id, any);
    Repaint();
    return;
  }
  // Comes before the visibility settings below, since leaving the batch layout shows nearly
  // everything again.
  if (relayoutPending_) LeaveBatchLayout();
  const int level = TagSupportLevel(path_);
  const bool readOnly =
      !IsTagWritableFormat(path_) || IsCd(path_) || supportLevel_ == kTagsReadOnly;
  UpdateInFileId3Flag();
  Find(kTagWriteV1)->SetVisible(id3InFile_);
  Find(kTagLibraryOnly)->SetVisible(true);
  Find(kTagAutoFill)->SetVisible(true);
  if (readOnly) {
    SetCheckState(kTagLibraryOnly, 1);
    EnableControl(kTagLibraryOnly, false);
  } else {
    EnableControl(kTagLibraryOnly, true);
  }
  const bool some = level != kTagsNone;
  for (int32_t id : {kTagSave, kTagSaveNext, kTagClear, kTagAutoFill}) EnableControl(id, some);
  EnableControl(kTagWriteV1, id3InFile_ && some);
  // While a search runs the button keeps the state it was given for that, so it is left alone
  // here.
  if (!lookupRunning_) EnableControl(kTagLookup, some);
  // Renaming needs a file of its own on disk, which a CD track, an archive entry and a network
  // stream do not have. The box is unticked as well as disabled, so a tick from the previous track
  // does not carry over.
  const bool noRename = !some || path_.empty() || IsCd(path_) || ZipAudio::IsZipAudioUrl(path_) ||
                        MediaSource::IsNetworkStream(path_);
  if (noRename) SetCheckState(kTagRename, 0);
  EnableControl(kTagRename, !noRename);
  // Relies on the field ids being consecutive from kTagTitle to kTagLyrics. The snapshot in
  // filled_ is indexed by the same range, so a new field id has to fall inside it.
  for (int32_t id = kTagTitle; id <= kTagLyrics; ++id) EnableControl(id, some);
  UpdateSaveNext();
  Repaint();
}

void TagEditorDialog::UpdateSaveNext() {
  if (batch_) return;
  EnableControl(kTagSaveNext, supportLevel_ != kTagsNone);
  UpdateNavigation();
}

// The track's own row if it is in the browse list, otherwise the list's current row. Previous and
// Next therefore still work for a track opened from elsewhere.
int64_t TagEditorDialog::CurrentIndex() {
  const int64_t found = host_.BrowseRowOf(path_);
  return found >= 0 ? found : host_.BrowseCurrentRow();
}

// With five rows, index 0 allows only Next and index 4 only Previous. An empty list, or no current
// row, disables both.
void TagEditorDialog::UpdateNavigation() {
  const int64_t count = host_.BrowseRowCount();
  const int64_t index = count > 0 ? CurrentIndex() : -1;
  EnableControl(kTagPrevious, count > 0 && index > 0);
  EnableControl(kTagNext, count > 0 && index >= 0 && index + 1 < count);
}

// Moves by delta rows in the browse list and loads the track found there. A step past either end,
// or onto an empty path, loads nothing.
void TagEditorDialog::Navigate(int delta) {
  if (batch_) return;
  const int64_t count = host_.BrowseRowCount();
  if (count <= 0) return UpdateNavigation();
  const int64_t target = CurrentIndex() + delta;
  if (target < 0 || target >= count) return UpdateNavigation();
  const std::u16string p = host_.BrowsePathAt(target);
  if (p.empty()) return;
  // Only plain files are checked for existence, since the other kinds of path do not name a file
  // on disk. One that is gone is removed from the lists instead of being selected.
  if (!IsCd(p) && !ZipAudio::IsZipAudioUrl(p) && !MediaSource::IsNetworkStream(p) &&
      !zfs::IsRegularFile(p)) {
    host_.RemoveTrackEverywhere(p);
  } else {
    host_.SelectBrowseRow(target);
  }
  if (host_.BrowseCurrentRow() == target) {
    // The path is asked for again because a removal may have put a different track at this row.
    const std::u16string now = host_.BrowsePathAt(target);
    if (!now.empty()) {
      LoadPath(now);
      FocusFirstField();
      return;
    }
  }
  UpdateNavigation();
}

// Replaces the shown track; an empty path leaves the current one. The path and what is derived
// from it are set first, as the title, the tag reading and the enabling below depend on them.
void TagEditorDialog::LoadPath(const std::u16string& path) {
  if (path.empty()) return;
  path_ = path;
  supportLevel_ = TagSupportLevel(path_);
  id3InFile_ = TagFormatOf(path_) == u".mp3";
  SetTitleAndFileLabel();
  ReadTags();
  UpdateControls();
}

void TagEditorDialog::FocusFirstField() {
  const int32_t id = batch_ ? kTagArtist : kTagTitle;
  // Posted instead of done here, so the focus moves once the current handler is finished.
  // OnMessage checks the control again, as it may have been disabled or hidden in the meantime.
  if (Window() && Find(id)->Enabled()) PostToSelf(WM_APP_TAG_FOCUS_FIELD, id, 0);
}

// --- fields

std::u16string TagEditorDialog::ControlText(int32_t id) const {
  const DialogControl* c = Find(id);
  if (!c) return {};
  if (const auto* dd = dynamic_cast<const DialogDropDown*>(c)) return dd->EditField().Text();
  return c->Text();
}

// The edit that holds an id's text: the control itself, or the inner field of an editable
// drop-down. Null for any other control and for an unknown id.
DialogEdit* TagEditorDialog::FieldEdit(int32_t id) const {
  DialogControl* c = Find(id);
  if (auto* dd = dynamic_cast<DialogDropDown*>(c);
      dd && dd->GetMode() == DialogDropDown::Mode::Editable)
    return &dd->EditField();
  return dynamic_cast<DialogEdit*>(c);
}

void TagEditorDialog::SetField(int32_t id, const std::u16string& text) {
  DialogControl* c = Find(id);
  if (!c) return;
  if (auto* edit = dynamic_cast<DialogEdit*>(c); edit && edit->GetOptions().multiLine) {
    // Multi-line fields show line breaks as typed ones.
    std::u16string t;
    for (size_t i = 0; i < text.size(); ++i) {
      // Adds a CR only where one is missing, so "a\nb\r\nc" becomes "a\r\nb\r\nc" and existing
      // pairs are not doubled. EditedValue reverses this for values that had bare LF breaks.
      if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) t += u'\r';
      t += text[i];
    }
    edit->SetText(std::move(t));
    return;
  }
  c->SetText(text);
}

// Numbers below 1 mean no track number and show as an empty field, which TrackNumberFromControl
// reads back as 0.
void TagEditorDialog::SetTrackNumberText(int32_t number) {
  SetField(kTagTrack, number >= 1 ? Utf8ToWide(std::to_string(number)) : std::u16string());
}

// Leading zeros are accepted, so "007" gives 7, and an empty field gives 0.
int32_t TagEditorDialog::TrackNumberFromControl() const {
  // The field holds at most nine digits, so the value always fits.
  const std::string digits = WideToUtf8(ControlText(kTagTrack).substr(0, kTagTrackDigits));
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)end;
  return ec == std::errc() ? value : 0;
}

// For tags inside an mp3 the choice is made field by field: ID3v2 first, ID3v1 where that is
// empty. With an empty v2 title and a v1 title "Song" the field shows "Song"; a v2 track of 0
// likewise gives way to the v1 number.
void TagEditorDialog::FillControls() {
  Id3TagFields f;
  if (id3InFile_) {
    const Id3TagFields& v1 = tag_.id3v1;
    const Id3TagFields& v2 = tag_.id3v2;
    const auto pick = [](const std::u16string& a, const std::u16string& b) {
      return a.empty() ? b : a;
    };
    f.title = pick(v2.title, v1.title);
    f.artist = pick(v2.artist, v1.artist);
    f.album = pick(v2.album, v1.album);
    f.year = pick(v2.year, v1.year);
    f.comment = pick(v2.comment, v1.comment);
    f.genre = pick(v2.genre, v1.genre);
    f.lyrics = pick(v2.lyrics, v1.lyrics);
    f.track = v2.track >= 1 ? v2.track : v1.track;
  } else {
    f.title = *tags_.title;
    f.artist = *tags_.artist;
    f.album = *tags_.album;
    f.year = *tags_.year;
    f.comment = tags_.comment;
    f.genre = *tags_.genre;
    f.lyrics = tags_.lyrics;
    f.track = tags_.trackNumber;
  }
  SetField(kTagTitle, f.title);
  SetField(kTagArtist, f.artist);
  SetField(kTagAlbum, f.album);
  SetField(kTagYear, f.year);
  SetField(kTagComment, f.comment);
  SetField(kTagLyrics, f.lyrics);
  SetTrackNumberText(f.track);
  SetField(kTagGenre, f.genre);
  // The snapshot is taken from the controls, not from f, because a control may hold the text in
  // another form, such as CR LF for LF. Comparing with f would make such a field look edited.
  for (int32_t id = kTagTitle; id <= kTagLyrics; ++id)
    filled_[static_cast<size_t>(id - kTagTitle)] = ControlText(id);
  Repaint();
}

// Valid only for ids from kTagTitle to kTagLyrics. Text changed and then typed back to what it was
// counts as not edited.
bool TagEditorDialog::FieldEdited(int32_t id) const {
  return ControlText(id) != filled_[static_cast<size_t>(id - kTagTitle)];
}

// For an old value "a\nb" the field shows "a\r\nb"; typing c at the end gives "a\r\nbc", returned
// as "a\nbc". If old has no line break, or has a CR LF anywhere, the text is returned as shown.
std::u16string TagEditorDialog::EditedValue(int32_t id, const std::u16string& old) const {
  std::u16string text = ControlText(id);
  // The edit shows line breaks as CR LF: a value that had bare LF breaks keeps them.
  if (old.find(u'\n') == std::u16string::npos || old.find(u"\r\n") != std::u16string::npos)
    return text;
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) out += text[i];
  return out;
}

void TagEditorDialog::CollectControls() {
  // Text still being composed must be in the fields before any of them is read or compared.
  CancelImeComposition();
  // A field the user left as it was filled keeps its value as read, byte for byte.
  const int32_t track = TrackNumberFromControl();
  if (id3InFile_) {
    Id3TagFields& v2 = tag_.id3v2;
    Id3TagFields& v1 = tag_.id3v1;
    // Each field's value as the editor shows it: the ID3v2 set, which the load filled from the
    // trailer where it had no value, so the tag a save writes carries every field the file held.
    const auto take = [&](int32_t id, std::u16string Id3TagFields::*field) {
      // Writes the edit into the v2 set as well as returning the value. This is why lyrics are
      // taken too, although ID3v1 has no place for them and nothing below copies them.
      if (FieldEdited(id)) v2.*field = EditedValue(id, v2.*field);
      return v2.*field;
    };
    Id3TagFields now;
    now.title = take(kTagTitle, &Id3TagFields::title);
    now.artist = take(kTagArtist, &Id3TagFields::artist);
    now.album = take(kTagAlbum, &Id3TagFields::album);
    now.year = take(kTagYear, &Id3TagFields::year);
    now.comment = take(kTagComment, &Id3TagFields::comment);
    now.lyrics = take(kTagLyrics, &Id3TagFields::lyrics);
    now.genre = take(kTagGenre, &Id3TagFields::genre);
    if (FieldEdited(kTagTrack)) v2.track = track;
    v2.present = true;
    if (CheckState(kTagWriteV1) == 1) {
      v1.title = now.title;
      v1.artist = now.artist;
      v1.album = now.album;
      v1.year = now.year;
      v1.comment = now.comment;
      v1.genre = now.genre;
      // An edited number is copied even when it is 0, so emptying the field clears it in both
      // tags. If it was not edited and v2 has none, v1 keeps its own: v2 at 0 and v1 at 7 leaves
      // 7.
      v1.track = FieldEdited(kTagTrack) || v2.track >= 1 ? v2.track : v1.track;
      v1.present = true;
    } else {
      // With the box unticked, the trailer's values are dropped from the held tags.
      v1 = Id3TagFields{};
    }
    return;
  }
  const auto take = [&](int32_t id, SharedText& field) {
    if (FieldEdited(id)) AssignSharedText(field, EditedValue(id, std::u16string(*field)));
  };
  take(kTagTitle, tags_.title);
  take(kTagArtist, tags_.artist);
  take(kTagAlbum, tags_.album);
  take(kTagYear, tags_.year);
  take(kTagGenre, tags_.genre);
  if (FieldEdited(kTagComment)) tags_.comment = EditedValue(kTagComment, tags_.comment);
  if (FieldEdited(kTagLyrics)) tags_.lyrics = EditedValue(kTagLyrics, tags_.lyrics);
  if (FieldEdited(kTagTrack)) tags_.trackNumber = track;
}

// Despite the name, it commits the text being composed into each edit and editable drop-down, so
// the last typed characters are not lost.
void TagEditorDialog::CancelImeComposition() {
  for (const auto& c : Controls()) {
    if (auto* edit = dynamic_cast<DialogEdit*>(c.get())) edit->CommitComposition(*this);
    if (auto* dd = dynamic_cast<DialogDropDown*>(c.get());
        dd && dd->GetMode() == DialogDropDown::Mode::Editable)
      dd->EditField().CommitComposition(*this);
  }
}

// Also moves the focus off an edit or drop-down, to Save if it is visible and otherwise to Save
// Next. Focus on any other kind of control stays where it is.
void TagEditorDialog::CommitFocusedEdit() {
  CancelImeComposition();
  DialogControl* f = Focused();
  if (!f || (f->Kind() != ControlKind::Edit && f->Kind() != ControlKind::DropDown)) return;
  DialogControl* save = Find(kTagSave);
  if (!save || !save->Visible()) save = Find(kTagSaveNext);
  if (save) SetFocusTo(save);
}

// Empties the held tags and then refills the controls from them, which also renews the snapshot.
// The empty fields thus count as unedited, and collecting them keeps the empty values. No file is
// touched here.
void TagEditorDialog::Clear() {
  if (id3InFile_) {
    tag_.id3v2 = Id3TagFields{};
    tag_.id3v2.present = true;
    tag_.id3v1 = Id3TagFields{};
    tag_.id3v1.present = CheckState(kTagWriteV1) == 1;
  } else {
    tags_ = TrackTags{};
  }
  FillControls();
}

// --- commands

void TagEditorDialog::RequestSave(bool next) {
  if (savePending_) return;
  CancelImeComposition();
  savePending_ = true;
  PostToSelf(next ? WM_APP_TAG_SAVE_SINGLE : WM_APP_TAG_SAVE_BATCH, 0, 0);
}

void TagEditorDialog::OnCommand(int32_t id, DialogNotify code) {
  if (code != DialogNotify::Clicked) return;
  switch (id) {
    case kTagClose:
      End(kDialogCancel);
      break;
    case kTagClear:
      Clear();
      break;
    case kTagReload:
      ReadTags();
      UpdateControls();
      break;
    case kTagSave:
      RequestSave(false);
      break;
    case kTagSaveNext:
      if (!batch_) RequestSave(true);
      break;
    case kTagPrevious:
      Navigate(-1);
      break;
    case kTagNext:
      Navigate(+1);
      break;
    case kTagLibraryOnly:
      UpdateInFileId3Flag();
      UpdateControls();
      break;
    case kTagLookup:
      StartLookup();
      break;
    case kTagAutoFill:
      AutoFill();
      break;
    default:
      break;
  }
}

// Handles what the dialog posted to itself. Both save messages clear savePending_ before calling
// Save, so a save that fails can be requested again.
void TagEditorDialog::OnMessage(uint32_t message, uint64_t wParam, int64_t /*lParam*/) {
  switch (message) {
    case WM_APP_TAG_FOCUS_FIELD: {
      DialogControl* c = Find(static_cast<int32_t>(wParam));
      if (!c || !c->Enabled() || !c->Visible()) return;
      SetFocusTo(c);
      if (auto* edit = dynamic_cast<DialogEdit*>(c)) edit->SelectAll();
      Repaint();
      break;
    }
    case WM_APP_TAG_SAVE_BATCH:
      if (!savePending_) return;
      savePending_ = false;
      Save();
      break;
    case WM_APP_TAG_SAVE_SINGLE: {
      if (!savePending_) return;
      savePending_ = false;
      if (!Save()) return;
      // Copied after Save, so the comparison below sees only what Navigate changed. If the path is
      // still the same, for instance at the last row, the focus returns to the first field of this
      // track.
      const std::u16string saved = path_;
      Navigate(+1);
      if (path_ == saved) FocusFirstField();
      break;
    }
    case WM_APP_TAG_LOOKUP_DONE:
      OnLookupDone(wParam);
      break;
    default:
      break;
  }
}

void SetTagEditorScriptHost(std::function<std::unique_ptr<TagEditorHost>()> make) {
  g_scriptHost = std::move(make);
}

// Any argument other than "--batch" is a file, and the switch may stand anywhere among them.
// Without it exactly one file is needed, with it at least one; otherwise the usage goes to stderr
// and null is returned.
std::unique_ptr<ScriptedDialog> MakeTagEditorDialogScript(const std::vector<std::string>& args) {
  std::vector<std::u16string> files;
  bool batch = false;
  for (const std::string& a : args) {
    if (a == "--batch") {
      batch = true;
    } else {
      files.push_back(PathFromBytes(a));
    }
  }
  if (files.empty() || (!batch && files.size() != 1)) {
    const std::string file = LocalizeUtf8("console.usage.meta.file");
    std::fprintf(
        stderr, "zelvo: --dialog: %s\n",
        LocalizeUtf8("console.dialog.args", {"tags", file + "|--batch " + file + "..."}).c_str());
    return nullptr;
  }
  std::unique_ptr<TagEditorHost> host =
      g_scriptHost ? g_scriptHost() : std::make_unique<TagEditorFileHost>();
  if (!host) return nullptr;
  // Copied first because the whole list may be moved in the same call below, where the order in
  // which arguments are evaluated is not fixed.
  std::u16string first = files.front();
  return std::make_unique<TagEditorScript>(
      std::move(host), std::move(first), batch ? std::move(files) : std::vector<std::u16string>{});
}
