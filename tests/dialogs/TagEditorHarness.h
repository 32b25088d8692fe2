/*
 * Runs the modal tag editor from a timetable and keeps what it did for the test to check
 * afterwards. RunEditor puts the steps on a ModalScene, opens the dialog, and each step reaches it
 * through TagEditorDialog::Instance(). Inside a step, Type, Press and FieldText work the controls
 * as a user would. The editor calls back into RecordingHost, whose public fields are both the
 * input set before the run and the record read after it. A BoxRecorder has to exist before the
 * run, since it answers message boxes that would otherwise wait for a user.
 */
#pragma once
// The tag editor's tests: a host that records what the editor asks of the application, small
// generated MP3 and FLAC files, and a run of the editor on the headless window system.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ProgressTestScene.h"
#include "dialogs/MessageBox.h"
#include "dialogs/TagEditorDialog.h"
#include "lib/text/Utf.h"
#include "metadata/TagService.h"
#include "platform/window/VirtualKeys.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace tagedit {

class RecordingHost : public TagEditorHost {
 public:
  AppSettings settings;
  std::vector<std::u16string> rows;  // the track list
  int64_t current = -1;
  std::map<std::u16string, TrackTags> library;  // tags stored in the library
  std::vector<std::u16string> written;          // OnTrackTagsWritten
  std::vector<std::u16string> released;
  std::vector<std::pair<std::u16string, std::u16string>> renamed;
  std::u16string queueCurrent;
  std::function<void()> onWritten;
  // Borrowed: the test that sets it keeps the pool alive. It stays null for tests without an
  // online lookup.
  ThreadPool* pool = nullptr;

  AppSettings Settings() const override { return settings; }
  std::u16string QueueCurrentPath() const override { return queueCurrent; }
  ThreadPool* LookupPool() override { return pool; }
  // An unknown path returns false and leaves out untouched; tags stored by StoreTagsInLibrary are
  // found again in a later run with the same host.
  bool ReadTagsForEditor(const std::u16string& path, TrackTags& out) override {
    const auto it = library.find(path);
    if (it == library.end()) return false;
    out = it->second;
    return true;
  }
  bool StoreTagsInLibrary(const std::u16string& path, const TrackTags& tags) override {
    library[path] = tags;
    return true;
  }
  void ReleaseTrackForTagWrite(const std::u16string& path) override { released.push_back(path); }
  // The path is recorded before the callback runs, so onWritten already sees this file in written.
  void OnTrackTagsWritten(const std::u16string& path, bool, bool) override {
    written.push_back(path);
    if (onWritten) onWritten();
  }
  // The rows follow the rename, so BrowseRowOf still finds the track under its new path.
  void RenameTrackPath(const std::u16string& from, const std::u16string& to) override {
    renamed.emplace_back(from, to);
    for (auto& r : rows) {
      if (r == from) r = to;
    }
  }
  int64_t BrowseRowCount() override { return static_cast<int64_t>(rows.size()); }
  int64_t BrowseCurrentRow() override { return current; }
  int64_t BrowseRowOf(const std::u16string& path) override {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == path) return static_cast<int64_t>(i);
    }
    return -1;
  }
  std::u16string BrowsePathAt(int64_t row) override {
    return row >= 0 && row < BrowseRowCount() ? rows[static_cast<size_t>(row)] : u"";
  }
  void SelectBrowseRow(int64_t row) override { current = row; }
};

struct Box {
  MessageBoxIcon icon;
  std::u16string text;
};

// Records the message boxes of a scope (answered OK).
class BoxRecorder {
 public:
  // The script holds this, and the destructor clears it without restoring an earlier one, so use
  // one recorder at a time and keep it in place.
  BoxRecorder() {
    SetMessageBoxScript([this](const MessageBoxRequest& r) -> std::optional<int> {
      boxes.push_back({r.icon, r.text});
      return kMessageBoxOk;
    });
  }
  ~BoxRecorder() { SetMessageBoxScript({}); }
  std::vector<Box> boxes;
};

inline std::string Mp3WithTitle(const std::string& title, const std::string& v1 = "") {
  std::string bytes =
      tagtest::Id3Tag(tagtest::Frame("TIT2", tagtest::Latin1Text(title))) + tagtest::Mp3Audio(4);
  if (!v1.empty()) bytes += tagtest::Id3v1(v1, "old", 1);
  return bytes;
}

inline std::string FlacWith(const std::vector<std::string>& comments) {
  return tagtest::FlacFile(
      {{0, tagtest::StreamInfoBody()}, {4, tagtest::VorbisCommentBody("test", comments)}},
      tagtest::FlacAudio());
}

inline void Press(DialogWindow& d, uint32_t vk) {
  zwin::KeyEvent key;
  key.virtualKey = vk;
  d.HandleKey(key);
  key.down = false;
  d.HandleKey(key);
}

// Selecting everything first makes the text replace the old content, and an empty text clear the
// field. The id must name an edit or a drop-down, as the last cast is unchecked.
inline void Type(DialogWindow& d, int32_t id, const std::u16string& text) {
  DialogControl* c = d.Find(id);
  if (auto* dd = dynamic_cast<DialogDropDown*>(c)) {
    d.SetFocusTo(dd);
    dd->EditField().SelectAll();
  } else {
    d.SetFocusTo(c);
    static_cast<DialogEdit*>(c)->SelectAll();
  }
  zwin::TextInputEvent input;
  input.text = text;
  d.HandleText(input);
}

inline std::u16string FieldText(const DialogWindow& d, int32_t id) {
  const DialogControl* c = d.Find(id);
  if (const auto* dd = dynamic_cast<const DialogDropDown*>(c)) return dd->EditField().Text();
  return c->Text();
}

// Opens the editor (batch when paths has more than one entry or batch is set), runs the steps at
// the given virtual times, and closes it after the last.
inline int RunEditor(RecordingHost& host, const std::vector<std::u16string>& paths,
                     std::vector<std::pair<uint32_t, std::function<void(TagEditorDialog&)>>> steps,
                     bool batch = false) {
  ztest::ModalScene scene;
  uint32_t last = 0;
  for (auto& [ms, fn] : steps) {
    scene.At(ms, [fn = std::move(fn)] {
      // With no editor open the step is skipped silently, so a test's captured values keep their
      // initial state.
      if (TagEditorDialog* d = TagEditorDialog::Instance()) fn(*d);
    });
    last = std::max(last, ms);
  }
  // Steps at 5 and 25 ms put the close at 45 ms, after both.
  scene.At(last + 20, [] {
    if (TagEditorDialog* d = TagEditorDialog::Instance()) d->End(kDialogCancel);
  });
  if (batch || paths.size() > 1) return TagEditorDialog::ShowBatch(host, scene.Main(), paths);
  return TagEditorDialog::Show(host, scene.Main(), paths.empty() ? u"" : paths[0]);
}

}  // namespace tagedit
