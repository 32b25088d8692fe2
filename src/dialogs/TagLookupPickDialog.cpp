/*
 * Offers the candidates of a tag lookup in a modal list, or asks an installed script instead, and
 * hands back one candidate with an apply-all flag. Both routes are reduced to the same pair, a row
 * and an ending id, which PickTagLookupResult checks in one place before it copies the candidate
 * out.
 */
#include "dialogs/TagLookupPickDialog.h"

#include "dialogs/DialogWindow.h"
#include "foundation/Localization.h"

namespace {

TagLookupPickScript g_script;  // UI thread

class TagLookupPickDialog final : public DialogWindow {
 public:
  explicit TagLookupPickDialog(const std::vector<TagLookupResult>& results)
      : DialogWindow("pick", Localize("dlg.id3.lookup_pick_title"), DuX(400), DuY(230)),
        results_(results) {}
  int32_t Chosen() const { return chosen_; }

 protected:
  void OnInit() override {
    Add(std::make_unique<DialogLabel>(kPickHintId, Du(10, 8, 380, 20),
                                      Localize("dlg.id3.lookup_hint"), DialogLabel::Align::Left,
                                      true));
    auto* list = Add(std::make_unique<DialogList>(kPickListId, Du(10, 30, 380, 160), false));
    for (const TagLookupResult& r : results_) list->AddRow({FormatTagLookupRow(r)});
    // With the first row selected, the default button has a row to take without a click in the
    // list.
    if (!results_.empty()) list->Select(0);
    Add(std::make_unique<DialogButton>(kPickApplyAllId, Du(140, 200, 80, 16),
                                       Localize("dlg.id3.lookup_apply_all")));
    Add(std::make_unique<DialogButton>(kDialogOk, Du(230, 200, 80, 16),
                                       Localize("dlg.id3.lookup_apply"), true));
    Add(std::make_unique<DialogButton>(kDialogCancel, Du(320, 200, 70, 16),
                                       Localize("dlg.id3.close")));
    SetFocusTo(list);
  }
  void OnCommand(int32_t id, DialogNotify code) override {
    // A double click in the list is turned into the OK button, so it fills empty fields and never
    // applies all.
    if (id == kPickListId && code == DialogNotify::DoubleClick)
      id = kDialogOk;
    else if (code != DialogNotify::Clicked)
      return;
    if (id == kDialogCancel) return End(kDialogCancel);
    if (id != kDialogOk && id != kPickApplyAllId) return;
    const int32_t row = FindAs<DialogList>(kPickListId)->Selected();
    if (row < 0) return;  // nothing picked: the list stays
    chosen_ = row;
    End(id);
  }

 private:
  // Refers to the caller's vector, which has to outlive the dialog.
  const std::vector<TagLookupResult>& results_;
  // Stays -1 unless a row was taken, so a cancelled list reports no row.
  int32_t chosen_ = -1;
};

}  // namespace

void SetTagLookupPickScript(TagLookupPickScript script) { g_script = std::move(script); }

bool PickTagLookupResult(zwin::WindowHandle owner, const std::vector<TagLookupResult>& results,
                         TagLookupResult& out, bool& applyAll) {
  applyAll = false;
  if (results.empty()) return false;
  int32_t row = -1;
  int result = kDialogCancel;
  if (g_script) {
    if (const std::optional<TagLookupPick> pick = g_script(results)) {
      row = pick->row;
      result = pick->applyAll ? kPickApplyAllId : kDialogOk;
    }
  } else {
    TagLookupPickDialog dialog(results);
    result = dialog.RunModal(owner);
    row = dialog.Chosen();
  }
  // A script may name any row, so the range is checked for both routes: with 3 candidates, 0 to 2
  // pass, while -1 and 3 return false and leave out as it was.
  if ((result != kDialogOk && result != kPickApplyAllId) || row < 0 ||
      static_cast<size_t>(row) >= results.size())
    return false;
  out = results[static_cast<size_t>(row)];
  applyAll = result == kPickApplyAllId;
  return true;
}
