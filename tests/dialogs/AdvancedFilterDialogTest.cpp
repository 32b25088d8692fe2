// The advanced filter dialog on the headless window system: ticks in table order, the "all" row,
// Reset with OK and Cancel, dropped unknown values and the face's separator by language.
#include "dialogs/AdvancedFilterDialog.h"

#include <gtest/gtest.h>

#include <functional>

#include "ProgressTestScene.h"
#include "dialogs/DialogWindow.h"
#include "foundation/Localization.h"

namespace {

constexpr int32_t kGenre = 5905;
constexpr int32_t kDecade = 5907;
// Rows of the genre list: 0 "all", then the table from "pop".
constexpr size_t kPopRow = 1;
// Rock lies after pop in the table, so a test can click the two in the opposite order to the one
// it expects back.
constexpr size_t kRockRow = 2;

// Both the active window and the found control are dereferenced unchecked, so call this only from
// a user step, while the dialog is open and has a drop-down with this id.
DialogDropDown& Combo(int32_t id) { return *DialogWindow::Active()->FindAs<DialogDropDown>(id); }
void Tick(int32_t id, size_t row) { Combo(id).ClickRow(row, *DialogWindow::Active()); }
void Click(int32_t id) { DialogWindow::Active()->ClickControl(id); }

// Runs the dialog on filter with the user's steps at 10 ms.
int RunOn(LibraryFilter& filter, std::function<void()> user) {
  // The step has to be scheduled before the dialog runs, because the call below returns only once
  // the dialog has ended. Each user step therefore finishes with a click on OK or Cancel; the
  // tests expect 1 for OK and 2 for Cancel.
  ztest::ModalScene scene;
  scene.At(10, std::move(user));
  return RunAdvancedFilterDialog(scene.Main(), &filter);
}

}  // namespace

TEST(AdvancedFilterDialog, TicksAreStoredInTableOrderAtOk) {
  SetUiLanguage("en-US");
  LibraryFilter filter;
  filter.decade = {"1980s", "1950s"};  // 1950s is no choice: dropped at OK
  bool listStaysOpen = false;
  EXPECT_EQ(RunOn(filter,
                  [&] {
                    // Rock is ticked before pop, yet the stored list must read pop, rock: the
                    // order comes from the table and not from the clicks.
                    Tick(kGenre, kRockRow);
                    Tick(kGenre, kPopRow);
                    // Read before the OK click, since Combo needs the open dialog; the result is
                    // kept in a local and checked after the run.
                    listStaysOpen = Combo(kGenre).Open();
                    Click(kDialogOk);
                  }),
            1);
  EXPECT_TRUE(listStaysOpen);
  EXPECT_EQ(filter.genre, (std::vector<std::string>{"pop", "rock"}));
  EXPECT_EQ(filter.decade, std::vector<std::string>{"1980s"});
  EXPECT_TRUE(filter.gender.empty());
}

TEST(AdvancedFilterDialog, TheAllRowAndResetClearAndCancelKeepsTheFilter) {
  SetUiLanguage("en-US");
  LibraryFilter filter;
  filter.genre = {"jazz", "metal"};
  filter.rating = {"5"};
  std::u16string faceBefore;
  std::u16string faceAfterAll;
  bool allRowTicked = false;
  EXPECT_EQ(RunOn(filter,
                  [&] {
                    // The filter holds the keys jazz and metal, while the face shows their labels,
                    // joined as "Jazz, Metal".
                    faceBefore = Combo(kGenre).Text();
                    Tick(kGenre, 0);  // "all"
                    allRowTicked = Combo(kGenre).At(0).checked;
                    faceAfterAll = Combo(kGenre).Text();
                    Click(kDialogOk);
                  }),
            1);
  EXPECT_TRUE(allRowTicked);
  EXPECT_EQ(faceBefore, u"Jazz, Metal");
  EXPECT_EQ(faceAfterAll, u"All");
  EXPECT_TRUE(filter.genre.empty());
  EXPECT_EQ(filter.rating, std::vector<std::string>{"5"});

  // The run before emptied genre, so it is filled again; rating still holds 5. Reset thus has two
  // fields to clear, and Cancel must bring neither change into the filter.
  filter.genre = {"jazz"};
  EXPECT_EQ(RunOn(filter,
                  [&] {
                    Click(5916);
                    Click(kDialogCancel);
                  }),
            2);
  EXPECT_EQ(filter.genre, std::vector<std::string>{"jazz"});
  EXPECT_EQ(filter.rating, std::vector<std::string>{"5"});

  EXPECT_EQ(RunOn(filter,
                  [&] {
                    // The same Reset click as in the run before, now confirmed: only OK carries
                    // the cleared choices into the filter.
                    Click(5916);
                    Click(kDialogOk);
                  }),
            1);
  EXPECT_TRUE(filter.IsEmpty());
}

TEST(AdvancedFilterDialog, TheFaceJoinsLabelsByLanguage) {
  struct Case {
    const char* language;
    std::u16string joined;
  };
  const Case cases[] = {{"ja-JP", u"ロック、ポップ"},
                        {"zh-CN", u"ロック、ポップ"},
                        {"en-US", u"ロック, ポップ"},
                        {"de-DE", u"ロック, ポップ"}};
  // The language is passed in, so the separator can be checked without switching the interface;
  // the labels are joined just as given.
  for (const Case& c : cases)
    EXPECT_EQ(AdvancedFilterSummary({u"ロック", u"ポップ"}, c.language), c.joined) << c.language;
  SetUiLanguage("en-US");
  EXPECT_EQ(AdvancedFilterSummary({}, "en-US"), u"All");

  // In the dialog: the face of a Japanese interface.
  SetUiLanguage("ja-JP");
  LibraryFilter filter;
  filter.decade = {"1990s", "1970s"};
  std::vector<DialogControl::RowText> rows;
  bool shown = false;
  RunOn(filter, [&] {
    rows = Combo(kDecade).RowsForPrint();
    shown = !rows.empty() && rows[2].checked && rows[4].checked && !rows[0].checked;
    Click(kDialogCancel);
  });
  EXPECT_TRUE(shown);
  // The interface language outlives the test, so English is put back for whatever runs next in
  // this process.
  SetUiLanguage("en-US");
}
