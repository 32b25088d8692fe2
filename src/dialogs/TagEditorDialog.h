#pragma once
// The tag editor: edits the title, artist, album, year, track, genre, comment and lyrics of one
// track, or the shared artist, album, year and genre of several tracks at once. In single mode it
// walks through the track list (previous, next, save and next), fills its fields from what is
// known about the file or from an online lookup, can keep an edit in the library only, write an
// ID3v1 trailer too, and rename the file after its title. Saving goes through the file's tag
// writer with the player letting go of the file meanwhile; batch saves run behind a progress
// window with Cancel. Saving never closes the editor. One editor at a time; UI thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/AppDialogs.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/TagEditorHost.h"
#include "metadata/Id3v2Tag.h"
#include "media/TrackTags.h"
#include "services/TagLookup.h"

class ScriptedDialog;

// Controls.
inline constexpr int32_t kTagFileLabel = 5350;
inline constexpr int32_t kTagFileText = 5300;
inline constexpr int32_t kTagTitle = 5320;
inline constexpr int32_t kTagArtist = 5321;
inline constexpr int32_t kTagAlbum = 5322;
inline constexpr int32_t kTagYear = 5323;
inline constexpr int32_t kTagTrack = 5324;
inline constexpr int32_t kTagGenre = 5325;
inline constexpr int32_t kTagComment = 5326;
inline constexpr int32_t kTagLyrics = 5327;
inline constexpr int32_t kTagClear = 5333;
inline constexpr int32_t kTagReload = 5334;
inline constexpr int32_t kTagSave = 5335;
inline constexpr int32_t kTagClose = 5336;
inline constexpr int32_t kTagSaveNext = 5337;
inline constexpr int32_t kTagPrevious = 5338;
inline constexpr int32_t kTagNext = 5339;
inline constexpr int32_t kTagRename = 5340;
inline constexpr int32_t kTagWriteV1 = 5341;
inline constexpr int32_t kTagLibraryOnly = 5342;
inline constexpr int32_t kTagLookup = 5343;
inline constexpr int32_t kTagAutoFill = 5344;
// The track field takes this many digits at most (typed or pasted), so its number always fits.
inline constexpr size_t kTagTrackDigits = 9;

// The leading track number of a file stem ("03 - Title" → 3): up to three digits, then a run of
// separators (- . _ · – — －) and spaces holding at least one separator, then more text; 0 when
// there is none.
int32_t ParseLeadingTrackNumber(std::u16string_view text);
// The value of a decoder tag (ASCII case ignored), repaired where it is GBK read as Latin-1.
std::u16string FindMetadataValue(const std::vector<TrackInfoTag>& tags, std::string_view key);
// What the automatic fill proposes for a track: its library row, its file's tags, the player's
// description when it plays, and its file name.
TrackTags BuildAutoFillTags(TagEditorHost& host, const std::u16string& path);

class TagEditorDialog final : public DialogWindow {
 public:
  TagEditorDialog(TagEditorHost& host, std::u16string path, std::vector<std::u16string> batch);
  ~TagEditorDialog() override;

  // Opens the editor on one track (empty: the play queue's current one) or, when it is open,
  // loads the track into it. The dialog's result; 0 when it did not open.
  static int Show(TagEditorHost& host, zwin::WindowHandle owner, std::u16string path);
  // Opens the editor on the tracks that have tags (batch mode).
  static int ShowBatch(TagEditorHost& host, zwin::WindowHandle owner,
                       const std::vector<std::u16string>& paths);
  // The open editor; null while none is open.
  static TagEditorDialog* Instance();

  // A UI-language change while open.
  void ApplyTexts();
  void UpdateControls();
  // Takes a running input-method composition into its field.
  void CancelImeComposition();

  bool Save();
  const std::u16string& Path() const { return path_; }
  bool Batch() const { return batch_; }
  bool SavePending() const { return savePending_; }
  bool LookupRunning() const { return lookupRunning_; }
  // Search tasks still queued or running.
  int32_t LookupInFlight() const { return lookup_ ? lookup_->InFlight() : 0; }
  uint64_t LookupGeneration() const { return lookupGeneration_; }
  // The online lookup's answer for a generation (the message's handler).
  void OnLookupDone(uint64_t generation);

 protected:
  void OnInit() override;
  void OnCommand(int32_t id, DialogNotify code) override;
  void OnMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
  void OnDestroy() override;

 private:
  void AddControls();
  void Message(const char* key, MessageBoxIcon icon);
  void MessageText(const std::u16string& text, MessageBoxIcon icon);
  void SetTitleAndFileLabel();
  std::u16string ControlText(int32_t id) const;
  void SetField(int32_t id, const std::u16string& text);
  // The edit of a field (a drop-down's own edit for the genre); null for other controls.
  DialogEdit* FieldEdit(int32_t id) const;
  void SetTrackNumberText(int32_t number);
  int32_t TrackNumberFromControl() const;
  bool IsLibraryOnly() const;
  void UpdateInFileId3Flag();
  void FillControls();
  // Whether the field's text differs from what FillControls put there.
  bool FieldEdited(int32_t id) const;
  // The edited text of a field whose value was old (line breaks as old had them).
  std::u16string EditedValue(int32_t id, const std::u16string& old) const;
  void CollectControls();
  void CommitFocusedEdit();
  void RequestSave(bool next);
  void Clear();
  void Navigate(int delta);
  void UpdateNavigation();
  void UpdateSaveNext();
  void FocusFirstField();
  void LoadPath(const std::u16string& path);
  void EnterBatchLayout();
  void LeaveBatchLayout();
  int64_t CurrentIndex();
  // Reading and saving.
  void ReadTags();
  bool LoadLibraryOverride();
  void LoadBatchFields();
  bool SaveSingle();
  bool SaveBatch();
  bool RenameFileAfterSave();
  // Suggestions.
  void AutoFill();
  void StartLookup();
  void ApplyLookupResult(const TagLookupResult& c, bool applyAll);

  TagEditorHost& host_;
  Id3v2Tag tag_;
  TrackTags tags_;
  // The text each field (kTagTitle to kTagLyrics) was filled with: a field still showing it is
  // saved with its value as read.
  std::array<std::u16string, kTagLyrics - kTagTitle + 1> filled_;
  int supportLevel_ = 0;
  bool id3InFile_ = false;
  std::u16string path_;
  bool batch_ = false;
  std::vector<std::u16string> batchPaths_;
  // The batch fields (artist, album, year, genre) as loaded: the text shown, which the files
  // share, or empty with the keep hint where they differ. Save writes only the changed ones.
  std::array<std::u16string, 4> batchLoaded_;
  std::vector<std::pair<int32_t, DialogRect>> singleLayout_;
  bool relayoutPending_ = false;
  int32_t baseWidth_ = 0;
  int32_t baseHeight_ = 0;
  bool savePending_ = false;
  std::unique_ptr<TagLookupService> lookup_;
  uint64_t lookupGeneration_ = 0;
  bool lookupRunning_ = false;
};

// The host of zelvo --dialog tags, made when the dialog is: the application's, so a save takes the
// window's route (tags that no file can hold go to the media library). Without one the editor
// reads and writes the files alone.
void SetTagEditorScriptHost(std::function<std::unique_ptr<TagEditorHost>()> make);

// zelvo --dialog tags FILE | --dialog tags --batch FILE…
// Its own step pick:ROW:fill|all waits for a running online lookup and answers its pick list with
// that row; after R it prints "P <row> <text>" for each row the list offered and
// "P chosen <row> fill|all" for the answer taken.
std::unique_ptr<ScriptedDialog> MakeTagEditorDialogScript(const std::vector<std::string>& args);
