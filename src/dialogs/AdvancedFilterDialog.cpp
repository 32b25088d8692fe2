/*
 * Lets the user pick filter values through one check-box drop-down per dimension and writes them
 * into a LibraryFilter. A single table drives this: it ties a dimension to its control ids, its
 * choices and, by member pointer, its list in the filter. The dialog turns the lists into ticks
 * when it initialises, changes just the ticks while it is open, and redraws a drop-down from them
 * after a change. The lists are rewritten when OK is clicked, so Cancel leaves the filter as it
 * was. A scripted variant runs the same dialog on its own copy and prints the result.
 */
#include "dialogs/AdvancedFilterDialog.h"

#include <algorithm>
#include <cstdio>

#include "dialogs/DialogScript.h"
#include "dialogs/DialogWindow.h"
#include "foundation/Localization.h"
#include "lib/text/TerminalText.h"
#include "media/SessionStore.h"

namespace {

constexpr int32_t kResetId = 5916;
// The "all" row comes first, so choice c sits on row c + 1.
constexpr int32_t kAllRow = 0;
// With the table's seven dimensions the last drop-down starts at 10 + 22 * 6 = 142 and ends at
// 156, above the buttons at 166; an eighth would start at 164 and run into them.
constexpr int32_t kRowPitchDu = 22;
constexpr int32_t kFirstRowDu = 10;
constexpr char16_t kCjkSeparator[] = u"、";
constexpr char16_t kSeparator[] = u", ";

std::vector<FilterChoice> Choices(const char* prefix, std::initializer_list<const char*> values) {
  // The label keys are the prefix and the value; they live as long as the table.
  static std::vector<std::unique_ptr<std::string>> keys;
  std::vector<FilterChoice> out;
  for (const char* v : values) {
    // Each key gets a heap string of its own, because the choice is handed the bare pointer:
    // growing the vector moves the unique_ptrs but not the strings, so earlier c_str() results
    // stay valid.
    keys.push_back(std::make_unique<std::string>(std::string(prefix) + v));
    out.push_back({v, keys.back()->c_str()});
  }
  return out;
}

class AdvancedFilterDialog final : public DialogWindow {
 public:
  // filter may be null: then nothing starts ticked and OK writes nothing. Otherwise it must
  // outlive the dialog, which keeps the pointer.
  explicit AdvancedFilterDialog(LibraryFilter* filter)
      : DialogWindow("filter", Localize("library.advanced_filter.title"), DuX(284), DuY(188)),
        filter_(filter) {}

  // The ticks of each dimension, one per choice.
  std::vector<std::vector<bool>> ticks;

 protected:
  void OnInit() override {
    const auto& dims = AdvancedFilterDimensions();
    ticks.assign(dims.size(), {});
    for (size_t d = 0; d < dims.size(); ++d) {
      const FilterDimension& dim = dims[d];
      const int32_t y = kFirstRowDu + kRowPitchDu * static_cast<int32_t>(d);
      Add(std::make_unique<DialogLabel>(dim.labelId, Du(10, y + 2, 60, 10),
                                        Localize(dim.labelKey)));
      auto* combo = Add(std::make_unique<DialogDropDown>(dim.comboId, Du(75, y, 199, 14),
                                                         DialogDropDown::Mode::CheckRows));
      // A choice is ticked when the filter's list holds its value exactly.
      const std::vector<std::string>& current =
          filter_ ? filter_->*dim.list : std::vector<std::string>{};
      ticks[d].resize(dim.choices.size());
      combo->Add(Localize("library.advanced_filter.all"));
      for (size_t c = 0; c < dim.choices.size(); ++c) {
        ticks[d][c] =
            std::find(current.begin(), current.end(), dim.choices[c].value) != current.end();
        combo->Add(Localize(dim.choices[c].labelKey));
      }
      combo->Select(kAllRow);
      Refresh(d);
    }
    Add(std::make_unique<DialogButton>(kResetId, Du(10, 166, 60, 14),
                                       Localize("library.advanced_filter.reset")));
    Add(std::make_unique<DialogButton>(kDialogOk, Du(150, 166, 60, 14), Localize("dlg.settings.ok"),
                                       true));
    Add(std::make_unique<DialogButton>(kDialogCancel, Du(214, 166, 60, 14),
                                       Localize("dlg.settings.cancel")));
  }

  void OnCommand(int32_t id, DialogNotify code) override {
    if (code == DialogNotify::Clicked) {
      if (id == kDialogOk) {
        Collect();
        End(kDialogOk);
      } else if (id == kDialogCancel) {
        End(kDialogCancel);
      } else if (id == kResetId) {
        for (size_t d = 0; d < ticks.size(); ++d) {
          std::fill(ticks[d].begin(), ticks[d].end(), false);
          if (auto* combo = Combo(d)) combo->Select(kAllRow);
          Refresh(d);
        }
      }
      return;
    }
    if (code != DialogNotify::RowToggled) return;
    const auto& dims = AdvancedFilterDimensions();
    for (size_t d = 0; d < dims.size(); ++d) {
      if (dims[d].comboId != id) continue;
      const int32_t row = Combo(d)->LastRow();
      // Row 0 clears the whole dimension; another row flips its own tick. In the gender list, row
      // 3 flips ticks[0][2], the value "mf". A row outside the list changes no tick.
      if (row == kAllRow) {
        std::fill(ticks[d].begin(), ticks[d].end(), false);
      } else if (row > 0 && static_cast<size_t>(row) <= ticks[d].size()) {
        ticks[d][static_cast<size_t>(row - 1)] = !ticks[d][static_cast<size_t>(row - 1)];
      }
      Refresh(d);
    }
  }

 private:
  DialogDropDown* Combo(size_t d) const {
    return FindAs<DialogDropDown>(AdvancedFilterDimensions()[d].comboId);
  }

  // The rows' boxes and the face follow the ticks.
  void Refresh(size_t d) {
    DialogDropDown* combo = Combo(d);
    if (!combo) return;
    const FilterDimension& dim = AdvancedFilterDimensions()[d];
    std::vector<std::u16string> labels;
    for (size_t c = 0; c < ticks[d].size(); ++c) {
      combo->At(c + 1).checked = ticks[d][c];
      if (ticks[d][c]) labels.push_back(Localize(dim.choices[c].labelKey));
    }
    // The "all" box is checked exactly when no choice is. Ticking every choice leaves it
    // unchecked, and OK then stores all the values instead of none.
    combo->At(kAllRow).checked = labels.empty();
    combo->SetFaceText(AdvancedFilterSummary(labels, ActiveLanguageCode()));
    Repaint();
  }

  // Each list becomes the ticked values in table order.
  void Collect() {
    if (!filter_) return;
    const auto& dims = AdvancedFilterDimensions();
    for (size_t d = 0; d < dims.size(); ++d) {
      std::vector<std::string>& out = filter_->*dims[d].list;
      // Clearing first drops values that match no choice, since those never got a tick. A list
      // holding "flac", "mp3" comes back as "mp3", "flac".
      out.clear();
      for (size_t c = 0; c < ticks[d].size(); ++c) {
        if (ticks[d][c]) out.push_back(dims[d].choices[c].value);
      }
    }
  }

  LibraryFilter* filter_;
};

// The dialog on the session's play filter; the result's lists are printed, the session is not
// written.
class FilterScript final : public ScriptedDialog {
 public:
  FilterScript() : dialog_(&filter_) {
    SessionState s;
    // When no session loads, the filter keeps its defaults. The dialog was given just the address
    // and reads the lists later, in OnInit, so filling them here is in time.
    if (SessionStore().Load(s)) filter_ = s.libraryPlayFilter;
  }
  DialogWindow& Dialog() override { return dialog_; }
  void PrintExtra(std::FILE* out) override {
    for (const FilterDimension& dim : AdvancedFilterDimensions()) {
      std::string values;
      // Joined with commas, so pop and rock give "F genre pop,rock"; an empty list prints as "-".
      for (const std::string& v : filter_.*dim.list) values += (values.empty() ? "" : ",") + v;
      std::fprintf(out, "F %s %s\n", dim.name, values.empty() ? "-" : TerminalText(values).c_str());
    }
  }

 private:
  LibraryFilter filter_;
  AdvancedFilterDialog dialog_;
};

}  // namespace

// Built on the first call and then shared. The order of entries sets the dialog's rows and the
// printed lines. A choice's value is compared exactly with the filter's strings, so renaming one
// leaves filters that hold the old name unticked.
const std::vector<FilterDimension>& AdvancedFilterDimensions() {
  static const std::vector<FilterDimension> table = {
      {"gender", 5902, "library.adv.gender", 5903,
       Choices("library.artist_gender.", {"m", "f", "mf", "unknown"}), &LibraryFilter::gender},
      {"kind", 5910, "library.adv.kind", 5911,
       Choices("library.artist_kind.", {"solo", "group", "unknown"}), &LibraryFilter::kind},
      {"genre", 5904, "library.adv.genre", 5905,
       Choices("library.adv.genre.",
               {"pop", "rock", "electronic", "hiphop", "rnb", "jazz", "classical", "folk",
                "country", "metal", "soundtrack", "blues", "other", "unknown"}),
       &LibraryFilter::genre},
      {"decade", 5906, "library.adv.decade", 5907,
       Choices("library.adv.decade.",
               {"1960s", "1970s", "1980s", "1990s", "2000s", "2010s", "2020s", "unknown"}),
       &LibraryFilter::decade},
      {"rating", 5908, "library.adv.rating", 5909,
       Choices("library.adv.rating.", {"5", "4plus", "3plus", "rated", "unrated"}),
       &LibraryFilter::rating},
      {"filetype", 5912, "library.adv.filetype", 5913,
       Choices("library.filetype.", {"mp3", "flac", "wav", "ape", "dsd", "aac", "ogg", "wma",
                                     "aiff", "wv", "cdda", "other", "unknown"}),
       &LibraryFilter::fileType},
      {"bitrate", 5914, "library.adv.bitrate", 5915,
       Choices("library.bitrate.",
               {"lossless", "dsd", "320", "256", "192", "128", "below", "unknown"}),
       &LibraryFilter::bitrate},
  };
  return table;
}

std::u16string AdvancedFilterSummary(const std::vector<std::u16string>& labels,
                                     const std::string& languageCode) {
  if (labels.empty()) return Localize("library.advanced_filter.all");
  // A prefix test, so "zh-TW" counts as well as "zh": labels A and B join as "A、B" there and as
  // "A, B" in other languages.
  const bool cjk = languageCode.rfind("zh", 0) == 0 || languageCode.rfind("ja", 0) == 0;
  std::u16string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i) out += cjk ? kCjkSeparator : kSeparator;
    out += labels[i];
  }
  return out;
}

int RunAdvancedFilterDialog(zwin::WindowHandle owner, LibraryFilter* filter) {
  AdvancedFilterDialog dialog(filter);
  return dialog.RunModal(owner);
}

std::unique_ptr<ScriptedDialog> MakeAdvancedFilterDialogScript() {
  return std::make_unique<FilterScript>();
}
