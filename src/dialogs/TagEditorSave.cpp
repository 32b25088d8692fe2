// The tag editor's reading, saving and renaming.
#include <fmt/format.h>

#include <array>
#include <iterator>
#include <optional>

#include "dialogs/MessageBox.h"
#include "dialogs/ProgressWindow.h"
#include "dialogs/TagEditorDialog.h"
#include "dialogs/TagFileNames.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "metadata/TagService.h"
#include "platform/fs/FileSystem.h"

namespace {

bool IsCd(std::u16string_view path) {
  return CdRom::IsCdAudioUrl(path) || CdRom::IsCdDiscUrl(path);
}

std::u16string Number(size_t n) { return LocalizeNumberWide(n); }

// The tags of a batch file: CD tracks from the library, the rest from the file (lyrics included
// when a save writes them back).
bool ReadBatchTags(TagEditorHost& host, const std::u16string& path, TrackTags& out,
                   bool withLyrics) {
  if (IsCd(path)) return host.ReadTrackTags(path, out);
  return ReadFileTagsOrNone(path, out, nullptr, withLyrics);
}

// The four fields of batch mode and where each lives in the tags.
struct BatchField {
  int32_t id;
  SharedText TrackTags::*field;
};
// The order here is shared by the four-slot arrays of the batch code: batchLoaded_ and the local
// shared, differs and typed are all indexed by position in this table, so a field added here needs
// them made longer too.
constexpr BatchField kBatchFields[] = {{kTagArtist, &TrackTags::artist},
                                       {kTagAlbum, &TrackTags::album},
                                       {kTagYear, &TrackTags::year},
                                       {kTagGenre, &TrackTags::genre}};

}  // namespace

bool TagEditorHost::ReadTrackTags(const std::u16string& path, TrackTags& out) {
  if (IsCd(path)) return false;
  return ReadFileTagsOrNone(path, out, nullptr, false);
}

// Chooses where the edited values live. An .mp3 file outside a ZIP is loaded into tag_ with
// id3InFile_ set; CD tracks, ZIP members and other formats go into tags_ with the flag off. Later
// steps pick the writer and the title by that flag.
void TagEditorDialog::ReadTags() {
  supportLevel_ = TagSupportLevel(path_);
  id3InFile_ = TagFormatOf(path_) == u".mp3";
  if (IsCd(path_)) {
    id3InFile_ = false;
    SetCheckState(kTagLibraryOnly, 1);
    TrackTags t;
    if (!host_.ReadTrackTags(path_, t))
      return Message("dlg.id3.read_fail", MessageBoxIcon::Warning);
    tags_ = std::move(t);
  } else if (ZipAudio::IsZipAudioUrl(path_) || !id3InFile_) {
    id3InFile_ = false;
    std::string error;
    tags_ = TrackTags{};
    // A file without tags opens with empty fields; only a read that failed is told.
    const bool ok = ReadFileTagsOrNone(path_, tags_, &error, true);
    // Asked before the failure is told: stored library tags stand in for the file's, so a failed
    // read then needs no warning. The override has filled the controls itself, hence the plain
    // return.
    if (LoadLibraryOverride()) return;
    if (!ok) {
      MessageText(error.empty() ? std::u16string(Localize("dlg.id3.read_fail")) : Utf8ToWide(error),
                  MessageBoxIcon::Warning);
    }
  } else {
    const bool ok = tag_.Load(path_, true);
    if (LoadLibraryOverride()) return;
    if (!ok) Message("dlg.id3.read_fail", MessageBoxIcon::Warning);
  }
  FillControls();
  UpdateSaveNext();
}

// Sets the library-only box on when the library holds stored tags or the format cannot be written,
// off otherwise. Only stored tags return true, and they have then replaced tags_ and filled the
// controls; false tells ReadTags to go on with what the file gave.
bool TagEditorDialog::LoadLibraryOverride() {
  TrackTags t;
  const bool stored = host_.ReadTagsForEditor(path_, t);
  if (stored || !IsTagWritableFormat(path_)) {
    SetCheckState(kTagLibraryOnly, 1);
    if (!stored) return false;
    tags_ = std::move(t);
    id3InFile_ = false;
    FillControls();
    UpdateSaveNext();
    return true;
  }
  SetCheckState(kTagLibraryOnly, 0);
  return false;
}

void TagEditorDialog::LoadBatchFields() {
  // A field shows the value every readable file shares; where they differ it stays empty with
  // the keep hint, and the files keep their own values unless the user types one.
  std::array<std::u16string, 4> shared;
  // Comparing with the first readable file is enough, since all agree exactly when all equal the
  // first. Artists A, A, B set the flag at the third file, and it stays set.
  std::array<bool, 4> differs{};
  bool first = true;
  for (const std::u16string& p : batchPaths_) {
    if (TagSupportLevel(p) == kTagsNone) continue;
    TrackTags t;
    if (!ReadBatchTags(host_, p, t, false)) continue;
    for (size_t i = 0; i < std::size(kBatchFields); ++i) {
      const std::u16string& value = *(t.*kBatchFields[i].field);
      if (first) {
        shared[i] = value;
      } else if (value != shared[i]) {
        differs[i] = true;
      }
    }
    if (first) path_ = p;
    first = false;
  }
  const std::u16string keep(Localize("dlg.id3.batch_keep"));
  for (size_t i = 0; i < std::size(kBatchFields); ++i) {
    // SaveBatch compares with the text kept here, so a differing field left alone is empty on both
    // sides and counts as unchanged.
    batchLoaded_[i] = differs[i] ? std::u16string() : shared[i];
    SetField(kBatchFields[i].id, batchLoaded_[i]);
    if (DialogEdit* edit = FieldEdit(kBatchFields[i].id))
      edit->SetCue(differs[i] ? keep : std::u16string());
  }
  Repaint();
}

bool TagEditorDialog::Save() { return batch_ ? SaveBatch() : SaveSingle(); }

// Saves one track to the library or to its file; the library-only box or a CD path picks the
// library. False comes with a message already shown.
bool TagEditorDialog::SaveSingle() {
  if (supportLevel_ == kTagsNone) {
    Message("dlg.id3.view_only", MessageBoxIcon::Information);
    return false;
  }
  CommitFocusedEdit();
  UpdateInFileId3Flag();
  CollectControls();
  if (IsLibraryOnly() || IsCd(path_)) {
    if (!host_.StoreTagsInLibrary(path_, tags_)) {
      Message("dlg.id3.save_fail", MessageBoxIcon::Warning);
      return false;
    }
    host_.OnTrackTagsWritten(path_, true, false);
    return true;
  }
  // The player lets go of the file before it is rewritten. From here the host is told on each way
  // out: ReopenAfterTagWrite on failure, OnTrackTagsWritten on success.
  host_.ReleaseTrackForTagWrite(path_);
  std::string error;
  bool ok = false;
  if (ZipAudio::IsZipAudioUrl(path_) || !id3InFile_) {
    ok = WriteFileTags(path_, tags_, &error);
  } else {
    ok = tag_.Save();
    error = tag_.error;
  }
  if (!ok) {
    host_.ReopenAfterTagWrite(true);
    MessageText(error.empty() ? std::u16string(Localize("dlg.id3.save_fail")) : Utf8ToWide(error),
                MessageBoxIcon::Warning);
    return false;
  }
  if (ZipAudio::IsZipAudioUrl(path_)) {
    host_.OnTrackTagsWritten(path_, true, true);
    return true;
  }
  // Renamed before the host is told, so that OnTrackTagsWritten gets the new path from path_. The
  // result is ignored because the tags are already in the file.
  RenameFileAfterSave();
  host_.OnTrackTagsWritten(path_, true, true);
  return true;
}

// Does nothing unless the rename box is checked and the path is neither a CD, a ZIP member nor a
// stream. True also covers having nothing to do; false means the rename failed, and path_ then
// still names the old file.
bool TagEditorDialog::RenameFileAfterSave() {
  if (!Window() || CheckState(kTagRename) != 1 || path_.empty() || IsCd(path_) ||
      ZipAudio::IsZipAudioUrl(path_) || MediaSource::IsNetworkStream(path_))
    return true;
  const std::u16string title = id3InFile_ ? tag_.id3v2.title : *tags_.title;
  const std::u16string file = zfs::LastComponent(path_);
  const size_t dot = file.rfind(u'.');
  const std::u16string extension = dot == std::u16string::npos ? u"" : file.substr(dot);
  const std::u16string stem = dot == std::u16string::npos ? file : file.substr(0, dot);
  const std::u16string name = FitFileStem(SanitizeFileName(title), extension);
  // A title that leaves no usable name, such as one of only dots, renames nothing. A stem that
  // already matches must stop here, since the file's own name would count as taken and Song.mp3
  // would become Song (2).mp3.
  if (name.empty() || SamePath(stem, name)) return true;
  const std::u16string folder = zfs::ParentPath(path_);
  const std::u16string renamed = RenameToFreeFileName(path_, folder, name, extension);
  if (renamed.empty()) {
    Message("dlg.id3.rename_fail", MessageBoxIcon::Warning);
    return false;
  }
  const std::u16string old = path_;
  path_ = renamed;
  if (id3InFile_) tag_.Load(renamed, true);
  host_.RenameTrackPath(old, renamed);
  SetTitleAndFileLabel();
  return true;
}

// Handles each file on its own, with its own release of the player. True when at least one file
// was saved, even if others failed or the user cancelled; a cancel with nothing saved returns
// false without a message.
bool TagEditorDialog::SaveBatch() {
  if (batchPaths_.empty()) return false;
  CommitFocusedEdit();
  // Only what the user changed is written; an emptied shared field clears it in every file.
  std::array<std::optional<std::u16string>, 4> typed;
  for (size_t i = 0; i < std::size(kBatchFields); ++i) {
    std::u16string text = ControlText(kBatchFields[i].id);
    if (text != batchLoaded_[i]) typed[i] = std::move(text);
  }
  ProgressWindow progress;
  const bool shown = progress.Create(Window(), Localize("dlg.id3.batch_progress_title"),
                                     Localize("msg.rip_preparing"));
  if (!shown) Message("msg.rip_progress_fail", MessageBoxIcon::Warning);
  const size_t count = batchPaths_.size();
  const int32_t total = static_cast<int32_t>(count);
  size_t saved = 0;
  size_t failed = 0;
  bool cancelled = false;
  for (size_t k = 0; k < count && !cancelled; ++k) {
    const std::u16string& file = batchPaths_[k];
    if (shown) {
      const std::u16string status =
          LocalizeFormat2("dlg.id3.batch_progress_status", Number(k + 1), Number(count));
      progress.Update(static_cast<int32_t>(k), total, status.c_str());
      // Messages are pumped before and after each file, so Cancel takes effect between files and
      // not in the middle of a write.
      if (!progress.PumpMessages()) {
        cancelled = true;
        break;
      }
    }
    bool ok = false;
    TrackTags t;
    // Each file's tags are read again and only the typed fields replaced. With just the artist
    // changed, the title and album go back as they were read.
    if (TagSupportLevel(file) != kTagsNone && ReadBatchTags(host_, file, t, true)) {
      for (size_t i = 0; i < std::size(kBatchFields); ++i) {
        if (typed[i]) AssignSharedText(t.*kBatchFields[i].field, std::u16string(*typed[i]));
      }
      if (IsCd(file) || !IsTagWritableFormat(file)) {
        ok = host_.StoreTagsInLibrary(file, t);
        if (ok) host_.OnTrackTagsWritten(file, false, false);
      } else {
        host_.ReleaseTrackForTagWrite(file);
        ok = WriteFileTags(file, t, nullptr);
        if (ok) {
          host_.OnTrackTagsWritten(file, false, true);
        } else {
          host_.ReopenAfterTagWrite(true);
        }
      }
    }
    ++(ok ? saved : failed);
    if (shown) {
      progress.Update(static_cast<int32_t>(k + 1), total, nullptr);
      if (!progress.PumpMessages()) cancelled = true;
    }
  }
  if (shown) progress.Close(Window());
  if (cancelled) {
    if (saved == 0) return false;
    MessageText(LocalizeFormat1(CountKey("dlg.id3.batch_cancelled", saved).c_str(), Number(saved)),
                MessageBoxIcon::Information);
    return true;
  }
  if (saved == 0) {
    Message("dlg.id3.save_fail", MessageBoxIcon::Warning);
    return false;
  }
  if (failed > 0) {
    MessageText(LocalizeFormat2(CountKey("dlg.id3.batch_partial_fail", saved).c_str(),
                                Number(saved), Number(failed)),
                MessageBoxIcon::Warning);
  }
  return true;
}
