// The settings dialog on the headless window system: opening and pages, the scroll host, the
// wheel, the language preview, the footer, and moving every value between the settings and the
// controls.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "ProgressTestScene.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/FileDialogs.h"
#include "dialogs/MessageBox.h"
#include "dialogs/PromptDialogs.h"
#include "dialogs/SettingsDialog.h"
#include "foundation/AppDataDir.h"
#include "foundation/SettingsStore.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "platform/sys/ShellOpen.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"

namespace settings_dialog_test {

namespace {

// The tests work on the dialog from inside its modal loop: RunSettings schedules a callback, Show
// enters the loop, and the callback clicks, picks and reads controls before the dialog ends.
// FakeHost supplies the settings to load and collects what OK hands back, so most value tests
// compare the two. The drop-down helpers address rows by their stored value rather than by
// position. Tests of status, rate and shortcut texts call the builders directly. The language,
// message box script, chooser and shell calls are process-wide and are put back after use.
class FakeHost final : public SettingsDialogHost {
 public:
  AppSettings settings;
  // One entry per ApplySettings call: empty after Cancel, exactly one after OK.
  std::vector<AppSettings> applied;
  bool playing = true;  // the rate list offers the standard rates without probing
  int coverDrops = 0;
  int lyricsDrops = 0;
  int relaunches = 0;
  int registered = 0;
  int associated = 0;

  const AppSettings& CurrentSettings() override { return settings; }
  void ApplySettings(const AppSettings& s) override { applied.push_back(s); }
  bool PlaybackActive() override { return playing; }
  void DropCoversInMemory() override { ++coverDrops; }
  void DropLyricsInMemory() override { ++lyricsDrops; }
  void ClearSessionAndRelaunch() override { ++relaunches; }
  bool RegisterDesktopEntry(std::string*) override { return ++registered > 0; }
  bool RegisterFileTypes(std::string*) override { return ++associated > 0; }
  // The library page: a library on the test's data folder, made when asked to.
  std::unique_ptr<MediaLibrary> library;
  int rescans = 0;
  MediaLibrary* Library(bool create) override {
    // Without create the result may be null, and the dialog has to cope with that. Once made, the
    // library lives as long as the host, so a dialog opened later finds the folders saved earlier.
    if (!library && create) {
      library = std::make_unique<MediaLibrary>();
      std::lock_guard<std::mutex> lock(library->Mutex());
      if (!library->Open()) library.reset();
    }
    // The host keeps ownership; the caller gets a plain pointer.
    return library.get();
  }
  void RescanLibrary() override { ++rescans; }
};

// The folder chooser's answers, in turn (none left: cancelled).
class ScriptedFolders final : public ChooserService {
 public:
  std::deque<std::u16string> answers;
  std::vector<ChooserRequest> asked;
  bool Choose(zwin::WindowHandle, const ChooserRequest& request,
              std::vector<std::u16string>* paths) override {
    // Recorded before the answer is looked up, so cancelled requests count as well.
    asked.push_back(request);
    if (answers.empty()) return false;
    paths->assign(1, answers.front());
    answers.pop_front();
    return true;
  }
};

// Reads the first cell of each row, which holds the folder's path. If the control is missing or is
// no list, the result is empty.
std::vector<std::u16string> FolderRows(SettingsDialog& d) {
  std::vector<std::u16string> rows;
  const auto* list = d.FindAs<DialogList>(kSetLibraryFolders);
  for (size_t i = 0; list && i < list->RowCount(); ++i) rows.push_back(list->Cells(i).front());
  return rows;
}

// Runs the dialog on a page; act works on it inside its modal loop, then it ends with Cancel
// unless act ended it. The dialog's result.
int RunSettings(ztest::ModalScene& scene, FakeHost& host, int page,
                const std::function<void(SettingsDialog&)>& act) {
  // Scheduled before Show, which blocks in the modal loop until the dialog ends. If no dialog is
  // open, act does not run.
  scene.At(10, [&] {
    SettingsDialog* d = SettingsDialog::Open();
    if (!d) return;
    act(*d);
    if (!d->Ended()) d->End(kDialogCancel);
  });
  return SettingsDialog::Show(host, page);
}

// The id must name a drop-down of the dialog: the pointer is dereferenced without a check.
DialogDropDown& List(SettingsDialog& d, int32_t id) { return *d.FindAs<DialogDropDown>(id); }

// Gives the value stored with the selected row, or -1 when no row is selected.
int32_t SelectedData(SettingsDialog& d, int32_t id) {
  DialogDropDown& l = List(d, id);
  return l.Selected() < 0 ? -1 : static_cast<int32_t>(l.At(static_cast<size_t>(l.Selected())).data);
}

// Chooses a row by its stored value through focus and a click, so the dialog reacts as it does to
// a user. The value must be one the list offers, because the row found is used unchecked.
void Pick(SettingsDialog& d, int32_t id, int64_t data) {
  DialogDropDown& l = List(d, id);
  d.SetFocusTo(&l);
  l.ClickRow(static_cast<size_t>(l.FindData(data)), d);
}

// The point is in the window's client coordinates. A notch of the wheel is 120; a negative delta
// scrolls down.
zwin::MouseEvent WheelAt(zwin::Point p, int32_t delta) {
  zwin::MouseEvent e;
  e.kind = zwin::MouseKind::Wheel;
  e.client = p;
  e.wheelDelta = delta;
  return e;
}

// Sets the process-wide language for one scope. The end sets zh-CN, not the language found before,
// so scopes must not be nested.
struct LanguageScope {
  explicit LanguageScope(const char* code) { SetUiLanguage(code); }
  ~LanguageScope() { SetUiLanguage("zh-CN"); }
};

}  // namespace

// A second Show on an open dialog only switches the page and returns 0 at once, without a modal
// loop of its own.
TEST(SettingsDialog, ShowWhileOpenSwitchesThePageAndOpensNoSecondDialog) {
  ztest::ModalScene scene;
  FakeHost host;
  struct Case {
    int open;
    int again;
    int pageFirst;
    int pageAfter;
  };
  // The fields are the page asked for first, the page asked for while open, and the page seen
  // after each. Numbers outside the pages fall back to the first: 9 and then 7 both give 0, while
  // -3 gives 0 and the valid 3 that follows gives 3.
  const Case cases[] = {{2, 1, 2, 1}, {9, 7, 0, 0}, {-3, 3, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    // No case expects -1, so a callback that did not run shows up as a failure.
    int first = -1;
    int after = -1;
    DialogWindow* active = nullptr;
    RunSettings(scene, host, c.open, [&](SettingsDialog& d) {
      first = d.CurrentPage();
      active = DialogWindow::Active();
      EXPECT_EQ(SettingsDialog::Show(host, c.again), 0);
      EXPECT_EQ(DialogWindow::Active(), active);
      after = d.CurrentPage();
      // The selection in the page list must follow a switch that did not come from a click on it.
      EXPECT_EQ(d.PageList()->Selected(), after);
    });
    EXPECT_EQ(first, c.pageFirst);
    EXPECT_EQ(after, c.pageAfter);
    // The closed dialog is no longer registered as open, so the next case starts with a fresh one.
    EXPECT_EQ(SettingsDialog::Open(), nullptr);
  }
}

// Recomputes the layout from the page table and the control rectangles, walking each page from top
// to bottom.
TEST(SettingsDialog, EachPageIsOneColumnOfCompactedGroupsFromTheTop) {
  ztest::ModalScene scene;
  FakeHost host;
  // The group's caption takes the space above its first control and the pad lies below its last.
  // Both go through DuY, as control positions are in converted units.
  const int32_t captionGap = DialogWindow::DuY(12);
  const int32_t pad = DialogWindow::DuY(8);
  RunSettings(scene, host, 0, [&](SettingsDialog& d) {
    for (int page = 0; page < kSettingsPageCount; ++page) {
      SCOPED_TRACE(page);
      // Scrolls down before the switch, so that position 0 afterwards shows that changing the page
      // resets the scroll.
      d.ScrollTo(1000);
      d.ShowPage(page);
      EXPECT_EQ(d.ScrollHost()->Position(), 0);
      // The first group starts at 8; from then on closeGroup moves this to 10 below the group just
      // finished.
      int32_t expectedTop = 8;
      const DialogGroupBox* group = nullptr;
      int32_t firstTop = 0;
      int32_t lastBottom = 0;
      // Checks the group whose controls have all been seen. It runs when the next group box turns
      // up and once more after the loop for the last group, and does nothing while there is no
      // group yet.
      const auto closeGroup = [&] {
        if (!group) return;
        EXPECT_EQ(firstTop, group->Rect().y + captionGap) << group->Id();
        EXPECT_EQ(group->Rect().y + group->Rect().h, lastBottom + pad) << group->Id();
        expectedTop = group->Rect().y + group->Rect().h + 10;
      };
      // The table's order matters: a group box comes first and its controls follow until the next
      // group box.
      for (const int32_t id : SettingsPageTable()[static_cast<size_t>(page)].ids) {
        const DialogControl* c = d.Find(id);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->Visible());
        if (const auto* g = dynamic_cast<const DialogGroupBox*>(c)) {
          closeGroup();
          EXPECT_EQ(g->Rect().y, expectedTop) << id;
          group = g;
          // Starting from the extremes, the first control sets both the top and the bottom.
          firstTop = INT32_MAX;
          lastBottom = 0;
          continue;
        }
        // Controls may stand side by side or differ in height, so the group's content is measured
        // by its smallest top and largest bottom.
        firstTop = std::min(firstTop, c->Rect().y);
        lastBottom = std::max(lastBottom, c->Rect().y + c->Rect().h);
      }
      closeGroup();
      // Controls of the other pages hide; the content ends a pad below the last group.
      for (int other = 0; other < kSettingsPageCount; ++other) {
        if (other == page) continue;
        for (const int32_t id : SettingsPageTable()[static_cast<size_t>(other)].ids)
          EXPECT_FALSE(d.Find(id)->Visible()) << id;
      }
      // expectedTop already includes the gap of 10 for a group that does not follow, so it is
      // taken off before the pad of 8 is added. A last group ending at 300 leaves 310 and gives a
      // height of 308.
      EXPECT_EQ(d.ScrollHost()->ContentHeight(), expectedTop - 10 + 8);
    }
  });
}

// Sends wheel events one after another to a page that is taller than the view; each expected
// position builds on the step before it.
TEST(SettingsDialog, TheWheelScrollsWholeNotchesWithinTheEndsAndShortPagesDoNotScroll) {
  ztest::ModalScene scene;
  FakeHost host;
  RunSettings(scene, host, 3, [&](SettingsDialog& d) {
    DialogScrollHost& h = *d.ScrollHost();
    ASSERT_TRUE(h.CanScroll());
    const DialogRect v = h.ViewRect();
    // One point lies in the middle of the scrolled view, the other on the OK button in the footer.
    // The wheel scrolls the page from both.
    const zwin::Point inside{v.x + v.w / 2, v.y + v.h / 2};
    const zwin::Point okButton{d.WindowRectOf(*d.Find(kDialogOk)).x + 5,
                               d.WindowRectOf(*d.Find(kDialogOk)).y + 5};
    struct Step {
      zwin::Point at;
      int32_t delta;
      int32_t position;
    };
    const int32_t end = h.MaxPosition();
    // Leaves room for the first notches: the steps reach 96 and would be cut short on a page that
    // ends earlier.
    ASSERT_GT(end, 100);
    // A full notch moves 48, and what is left of a delta is dropped, not saved up. If the -119
    // were kept, the -130 step would make two notches and end at 144 instead of 96. Large deltas
    // are held at the ends: 1200 is ten notches up from 48 and stops at 0.
    const Step steps[] = {
        {inside, -119, 0},   {inside, -120, 48},        {okButton, -130, 96}, {inside, 60, 96},
        {inside, 120, 48},   {inside, 1200, 0},         {inside, 600, 0},     {inside, -12000, end},
        {inside, -120, end}, {okButton, 120, end - 48},
    };
    for (const Step& s : steps) {
      d.HandleMouse(WheelAt(s.at, s.delta));
      EXPECT_EQ(h.Position(), s.position) << s.delta;
    }
    // A page shorter than the view: nothing scrolls, from the top.
    d.ShowPage(2);
    EXPECT_FALSE(h.CanScroll());
    d.HandleMouse(WheelAt(inside, -120));
    // The position is 0 although the page before was scrolled almost to its end.
    EXPECT_EQ(h.Position(), 0);
  });
}

// Checks both ways to a control: by id, where the page scrolls until the control is in view, and
// by a raw press at a point on the window.
TEST(SettingsDialog, ClicksReachControlsThroughTheScrolledHost) {
  ztest::TempDir data;
  ztest::ScopedEnv appData("LOCALAPPDATA", data.Str().c_str());
  std::vector<std::vector<std::string>> spawned;
  // Replaces the launch of programs with a recorder that reports success, so the test starts no
  // file manager.
  zsys::SetShellCalls({[&](const std::vector<std::string>& argv) {
                         spawned.push_back(argv);
                         return true;
                       },
                       {}});
  ztest::ModalScene scene;
  FakeHost host;
  RunSettings(scene, host, 0, [&](SettingsDialog& d) {
    // The open-data button sits below the view until the page scrolls to it.
    const DialogControl& open = *d.Find(kSetOpenDataFolder);
    const DialogRect view = d.ScrollHost()->ViewRect();
    // The precondition for the rest: the button's lower edge lies below the view, so the click
    // cannot work without scrolling.
    EXPECT_GT(d.WindowRectOf(open).y + open.Rect().h, view.y + view.h);
    ASSERT_TRUE(d.ClickControl(kSetOpenDataFolder));
    EXPECT_GT(d.ScrollHost()->Position(), 0);
    // A press where a control shows scrolled lands on that control.
    const DialogRect r = d.WindowRectOf(*d.Find(kSetNetworkLyrics));
    // The rectangle was taken after the scroll, so it shows where the control is now. A hit test
    // that ignored the scroll position would find another control here.
    zwin::MouseEvent e;
    e.button = zwin::MouseButton::Left;
    e.client = {r.x + 5, r.y + r.h / 2};
    e.kind = zwin::MouseKind::Down;
    d.HandleMouse(e);
    // The release at the same point completes the click; the press alone is only its first half.
    e.kind = zwin::MouseKind::Up;
    d.HandleMouse(e);
    // A click flips the box, so the default settings must have had it checked for this to end
    // unchecked.
    EXPECT_FALSE(d.IsChecked(kSetNetworkLyrics));
  });
  // Later tests must not reach the recorder, whose vector is local to this test.
  zsys::SetShellCalls({});
  // The data folder went to the desktop's opener as a file URI.
  ASSERT_EQ(spawned.size(), 1u);
  // The opener gets the program and its argument as two separate strings, not as one command line.
  EXPECT_EQ(spawned[0],
            (std::vector<std::string>{"xdg-open", zsys::FileUri(GetAppDataDir(false))}));
}

// The preview belongs to the dialog: it changes the dialog's own texts while the rest of the
// application keeps its language.
TEST(SettingsDialog, TheLanguagePreviewRelabelsTheDialogAndCancelKeepsTheApplications) {
  LanguageScope english("en-US");
  ztest::ModalScene scene;
  FakeHost host;
  // The saved language matches the active one, so the dialog starts without a preview.
  host.settings.uiLanguage = "en-US";
  const int result = RunSettings(scene, host, 2, [&](SettingsDialog& d) {
    EXPECT_EQ(d.Caption(), u"Settings");
    Pick(d, kSetLanguage, 1);  // 简体中文
    // The preview is on while the picked language differs from the saved one, and goes off again
    // when the saved one is picked.
    EXPECT_TRUE(d.PreviewOn());
    EXPECT_EQ(d.ShownLanguage(), "zh-CN");
    EXPECT_EQ(d.Caption(), u"设置");
    // The following checks take one text of each kind: a page title, a group caption, a row of a
    // list and a footer button.
    EXPECT_EQ(d.PageList()->Title(1), u"音频");
    EXPECT_EQ(d.Find(kSetGroupSkin)->Text(), u"皮肤");
    EXPECT_EQ(List(d, kSetDockSide).At(1).text, u"下方");
    EXPECT_EQ(d.Find(kDialogCancel)->Text(), u"取消");
    // Localize still answers in English, because the dialog looks its previewed texts up
    // separately.
    EXPECT_EQ(std::u16string(Localize("dlg.settings.title")), u"Settings");
    Pick(d, kSetLanguage, 3);  // back to the saved English
    EXPECT_FALSE(d.PreviewOn());
    EXPECT_EQ(d.Caption(), u"Settings");
    // A list's rows must be translated back as well, not just the caption.
    EXPECT_EQ(List(d, kSetDockSide).At(1).text, u"Bottom");
    // Leaves a preview standing when Cancel comes, which is the state that could leak into the
    // application.
    Pick(d, kSetLanguage, 5);  // Deutsch, then Cancel
    EXPECT_EQ(d.Caption(), u"Einstellungen");
    d.ClickControl(kDialogCancel);
  });
  EXPECT_EQ(result, kDialogCancel);
  EXPECT_TRUE(host.applied.empty());
  // Neither the settings nor the active language may have changed after Cancel.
  EXPECT_EQ(ActiveLanguageCode(), "en-US");
}

// The closed language list names its choice in the language the dialog shows: the system entry
// reads "Langue du système" once it previews a French system, "Systemsprache" back in German.
TEST(SettingsDialog, TheLanguageListNamesItsChoiceInTheShownLanguage) {
  LanguageScope german("de-DE");
  // LC_ALL decides the language of the system entry, so that entry stands for French here,
  // whatever the machine uses.
  ztest::ScopedEnv system("LC_ALL", "fr_FR.UTF-8");
  ztest::ModalScene scene;
  FakeHost host;
  host.settings.uiLanguage = "de-DE";
  struct Case {
    int64_t pick;  // the row's value: 0 the system entry, 5 Deutsch
    const char16_t* caption;
    const char16_t* face;
    const char16_t* systemRow;
  };
  // Picking 0 shows the dialog in French, and the system entry names itself in French. Picking 5
  // returns to German, where the face shows Deutsch and the system row, though not selected, is
  // renamed too.
  const Case cases[] = {
      {0, u"Paramètres", u"Langue du système", u"Langue du système"},
      {5, u"Einstellungen", u"Deutsch", u"Systemsprache"},
  };
  RunSettings(scene, host, 0, [&](SettingsDialog& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.pick);
      Pick(d, kSetLanguage, c.pick);
      EXPECT_EQ(d.Caption(), c.caption);
      // The closed list's face and the row behind it are checked separately, since both have to
      // follow the language.
      EXPECT_EQ(List(d, kSetLanguage).Text(), c.face);
      EXPECT_EQ(List(d, kSetLanguage).At(0).text, c.systemRow);
    }
  });
}

// The button's width follows its text between a lower limit of the OK button's width plus 20 and
// an upper limit of half the window less 20.
TEST(SettingsDialog, TheClearSessionButtonStaysWithinItsLimits) {
  ztest::ModalScene scene;
  FakeHost host;
  RunSettings(scene, host, 0, [&](SettingsDialog& d) {
    const int32_t ok = d.Find(kDialogOk)->Rect().w;
    const int32_t half = d.WindowWidth() / 2 - 20;
    // Keeps the two limits apart; in a narrow window the test could not tell them from each other.
    ASSERT_GT(half, 2 * ok);
    // The text is far wider than the upper limit allows, so the width is decided by the limit
    // alone.
    d.SetControlText(kSetClearSession, std::u16string(200, u'W'));
    // The new text is followed by an explicit layout, so the rectangles read below belong to it.
    d.LayoutFooterButtons();
    EXPECT_EQ(d.Find(kSetClearSession)->Rect().w, half);
    // The next buttons follow it.
    EXPECT_EQ(d.Find(kSetAbout)->Rect().x, 10 + half + 6);
    d.SetControlText(kSetClearSession, u"X");
    d.LayoutFooterButtons();
    EXPECT_EQ(d.Find(kSetClearSession)->Rect().w, ok + 20);
    // The footer is laid out from the right: Cancel ends 10 before the edge and OK stands 6 to its
    // left, which gives the window's width less two buttons and 10 + 6 = 16.
    EXPECT_EQ(d.Find(kDialogCancel)->Rect().x, d.WindowWidth() - ok - 10);
    EXPECT_EQ(d.Find(kDialogOk)->Rect().x, d.WindowWidth() - 2 * ok - 16);
  });
}

// Opens the dialog, presses OK without a change and compares everything stored. A setting that the
// dialog forgot to carry over would come back with another value.
TEST(SettingsDialog, OkUntouchedKeepsEverySettingButTheNormalisedOnes) {
  ztest::ModalScene scene;
  FakeHost host;
  // A reference to the host's settings, so the copy taken for the expectation starts from exactly
  // what the dialog loaded.
  AppSettings& s = host.settings;
  s.networkLyricsConsentAsked = true;
  s.networkCdMetaConsentAsked = true;
  s.id3RenameCdTrack = true;
  s.id3WriteV1 = false;
  s.recentOpenUrls = {u"http://a.example/1", u"http://b.example/2"};
  s.dsdPcmAutoDeviceRates = {{u"hw:CARD=DAC", 176400}};
  s.webServices.musicStore = "http://127.0.0.1:9";
  s.uiLanguage = "ja-JP";
  s.coverDiskCacheFormat = 1;
  s.playlistResetDockSide = 3;
  s.playlistLibraryCoverSize = 4;
  s.gaplessEnabled = true;
  s.crossfadeEnabled = false;
  s.replayGainEnabled = true;
  s.replayGainSourceMode = 1;
  s.dsdBitPerfectMode = 2;
  // Lies between the offered 200 and 300 and is stored as 200.
  s.seekCrossfadeMs = 250;
  s.dsdNativeSwitchSettleMs = 700;
  // Lies just under the middle between 100 and 200, so it becomes 100.
  s.dsdToPcmSwitchSettleMs = 149;
  s.dsdPcmSampleRate = 12345;  // not offered
  SkinFontScheme scheme;
  scheme.id = "scheme-1";
  // Two spellings of one skin, differing in spaces and letter case, give the normalisation
  // something to do.
  scheme.skinIds = {u" Ice ", u"ice"};
  s.skinFontSchemes = {scheme};
  const int result = RunSettings(scene, host, 1, [&](SettingsDialog& d) {
    // With crossfade off the list is disabled, yet its value is still loaded, normalised and
    // saved.
    EXPECT_FALSE(d.Find(kSetSeekCrossfade)->Enabled());  // crossfade off
    d.ClickControl(kDialogOk);
  });
  EXPECT_EQ(result, kDialogOk);
  ASSERT_EQ(host.applied.size(), 1u);
  // Starts from the loaded settings and changes only the values that may differ. Each exception is
  // listed, so further changes by the dialog fail the comparison.
  AppSettings expected = s;
  // The mode 2 is stored as 3, and a mode other than 0 also sets the DoP preference.
  expected.dsdBitPerfectMode = 3;
  expected.dsdPreferDop = true;
  expected.seekCrossfadeMs = 200;
  expected.dsdToPcmSwitchSettleMs = 100;
  // A rate that the list does not offer falls back to 0, the value of the automatic row.
  expected.dsdPcmSampleRate = 0;
  NormalizeSkinFontSchemes(expected.skinFontSchemes);
  // Compares the serialised text, so the check covers the settings written there without naming
  // them one by one.
  EXPECT_EQ(SettingsStore::BuildText(host.applied[0]), SettingsStore::BuildText(expected));
  EXPECT_EQ(host.applied[0].webServices.musicStore, "http://127.0.0.1:9");
}

// Loads stored numbers, exact and odd ones, and checks both what the controls show and what OK
// writes back.
TEST(SettingsDialog, ValuesLoadAndSaveByTheTables) {
  ztest::ModalScene scene;
  struct Case {
    int32_t mode, seek, native, pcm;
    int32_t radio;  // the checked one
    // What comes back after OK without a change: the value of the row or radio button that was
    // chosen on loading.
    int32_t savedMode, savedSeek, savedNative, savedPcm;
  };
  // Values between two rows go to the nearest one and values outside go to the end. The ties
  // differ: a seek crossfade of 250 goes down to 200, while a PCM settle time of 150 goes up to
  // 200. An unknown mode such as 7 counts as 0.
  const Case cases[] = {
      {0, 300, 1000, 500, kSetDsdModePcm, 0, 300, 1000, 500},
      {1, 400, 0, 149, kSetDsdModeDop, 1, 400, 0, 100},
      {2, 250, 150, 150, kSetDsdModeNative, 3, 200, 150, 200},
      {3, 500, 2000, 2500, kSetDsdModeNative, 3, 500, 2000, 2000},
      {7, 9999, 99999, 0, kSetDsdModePcm, 0, 500, 2000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeHost host;
    host.settings.dsdBitPerfectMode = c.mode;
    host.settings.seekCrossfadeMs = c.seek;
    host.settings.dsdNativeSwitchSettleMs = c.native;
    host.settings.dsdToPcmSwitchSettleMs = c.pcm;
    RunSettings(scene, host, 1, [&](SettingsDialog& d) {
      // Each radio button is compared, so exactly the expected one may be checked.
      for (const int32_t radio : {kSetDsdModePcm, kSetDsdModeDop, kSetDsdModeNative})
        EXPECT_EQ(d.IsChecked(radio), radio == c.radio) << radio;
      // The lists already show the normalised value on loading, before OK is pressed.
      EXPECT_EQ(SelectedData(d, kSetSeekCrossfade), c.savedSeek);
      EXPECT_EQ(SelectedData(d, kSetNativeSettle), c.savedNative);
      EXPECT_EQ(SelectedData(d, kSetPcmSettle), c.savedPcm);
      d.ClickControl(kDialogOk);
    });
    ASSERT_EQ(host.applied.size(), 1u);
    const AppSettings& a = host.applied[0];
    EXPECT_EQ(a.dsdBitPerfectMode, c.savedMode);
    // The preference follows the mode: false for 0, true for 1 and 3.
    EXPECT_EQ(a.dsdPreferDop, c.savedMode != 0);
    EXPECT_EQ(a.seekCrossfadeMs, c.savedSeek);
    EXPECT_EQ(a.dsdNativeSwitchSettleMs, c.savedNative);
    EXPECT_EQ(a.dsdToPcmSwitchSettleMs, c.savedPcm);
  }
  // Out-of-range list values select the first row and are stored as its value.
  FakeHost host;
  // One value lies above the range and one below it; both must lead to the first row.
  host.settings.playlistResetDockSide = 9;
  host.settings.playlistLibraryCoverSize = -1;
  RunSettings(scene, host, 2, [&](SettingsDialog& d) {
    EXPECT_EQ(List(d, kSetDockSide).Selected(), 0);
    EXPECT_EQ(List(d, kSetCoverSize).Selected(), 0);
    // The cover size is then changed by hand and the dock side is left alone, so the save shows a
    // picked value of 5 next to a corrected 0.
    Pick(d, kSetCoverSize, 5);
    d.ClickControl(kDialogOk);
  });
  ASSERT_EQ(host.applied.size(), 1u);
  EXPECT_EQ(host.applied[0].playlistResetDockSide, 0);
  EXPECT_EQ(host.applied[0].playlistLibraryCoverSize, 5);
}

// While something plays, the list shows the standard rates; when stopped, it shows what the
// simulated device can do.
TEST(SettingsDialog, TheRateListOffersStandardRatesWhilePlayingAndTheDevicesWhenStopped) {
  ztest::SimAudioHarness audio;
  zaudio::SimEndpointConfig device;
  device.exclusiveFormats = ztest::Uac1ExclusiveFormats({44100, 96000});
  audio.AddEndpoint(device);
  ztest::ModalScene scene;
  struct Case {
    bool playing;
    int32_t saved;
    std::vector<std::u16string> texts;
    // The index of the row selected on loading. Row 0 is Automatic, whose stored value is 0.
    int32_t selected;
  };
  // 96000 is the device's last rate and lands on row 3. The device does not offer 192000, so
  // Automatic is selected and 0 is saved.
  const Case cases[] = {
      {true,
       44100,
       {u"Automatic", u"44.1 kHz", u"48 kHz", u"88.2 kHz", u"96 kHz", u"176.4 kHz", u"192 kHz",
        u"352.8 kHz", u"384 kHz", u"705.6 kHz", u"768 kHz", u"1536 kHz"},
       1},
      {false, 96000, {u"Automatic", u"44.1 kHz", u"48 kHz", u"96 kHz"}, 3},
      {false, 192000, {u"Automatic", u"44.1 kHz", u"48 kHz", u"96 kHz"}, 0},
  };
  LanguageScope english("en-US");
  // Each case has its own host, so the single applied entry belongs to that case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    FakeHost host;
    host.playing = c.playing;
    host.settings.dsdPcmSampleRate = c.saved;
    RunSettings(scene, host, 1, [&](SettingsDialog& d) {
      DialogDropDown& l = List(d, kSetDsdPcmRate);
      std::vector<std::u16string> texts;
      for (size_t i = 0; i < l.Count(); ++i) texts.push_back(l.At(i).text);
      EXPECT_EQ(texts, c.texts);
      EXPECT_EQ(l.Selected(), c.selected);
      d.ClickControl(kDialogOk);
    });
    ASSERT_EQ(host.applied.size(), 1u);
    // Only a rate that was found in the list survives; falling back to Automatic loses the saved
    // number.
    EXPECT_EQ(host.applied[0].dsdPcmSampleRate, c.selected == 0 ? 0 : c.saved);
  }
  // Deliberately untidy: the rates are out of order, 11025 occurs twice, and 48000 is both a
  // shared and an exclusive rate.
  const auto probe = [] {
    AudioDeviceCaps caps;
    caps.sharedRates = {48000};
    caps.exclusiveRates = {48000, 11025, 44100, 11025};
    return caps;
  };
  // The five entries from the probe become three, sorted and without duplicates.
  EXPECT_EQ(OfferedPcmRates(false, probe), (std::vector<int32_t>{11025, 44100, 48000}));
  // All three decimals are needed here, while 44100 needs only one.
  EXPECT_EQ(SampleRateText(11025), u"11.025 kHz");
  // A device that reports no rates gets the 11 standard ones, which are the 12 rows of the playing
  // case without Automatic.
  EXPECT_EQ(OfferedPcmRates(false, [] { return AudioDeviceCaps{}; }).size(), 11u);
}

// Calls the text builders directly with milliseconds and hertz; no dialog is needed.
TEST(SettingsDialog, ListTextsFollowTheirFormats) {
  // Zero has no decimals, times under a second drop a trailing zero (150 gives 0.15, 500 gives
  // 0.5), and from one second on a single decimal is kept even when it is 0.
  const std::pair<int32_t, const char16_t*> native[] = {{0, u"0 s"},      {150, u"0.15 s"},
                                                        {350, u"0.35 s"}, {500, u"0.5 s"},
                                                        {1000, u"1.0 s"}, {1500, u"1.5 s"}};
  for (const auto& [ms, text] : native) EXPECT_EQ(DsdNativeSettleText(ms), text) << ms;
  EXPECT_EQ(SeekCrossfadeText(300), u"0.3 s");
  EXPECT_EQ(DsdPcmSettleText(100), u"0.1 s");
  EXPECT_EQ(DsdPcmSettleText(2000), u"2.0 s");
  // The values run from 100 to 2000 in steps of 100, which makes 20 rows.
  EXPECT_EQ(DsdPcmSettleValues().size(), 20u);
  // German and French write a decimal comma.
  for (const char* language : {"de-DE", "fr-FR"}) {
    // Made anew in each pass, so each language is set before its texts are built.
    LanguageScope scope(language);
    EXPECT_EQ(DsdNativeSettleText(350), u"0,35 s") << language;
    EXPECT_EQ(SeekCrossfadeText(300), u"0,3 s") << language;
    EXPECT_EQ(SampleRateText(44100), u"44,1 kHz") << language;
  }
}

// The dialog edits a copy of the folder list and hands it to the library on OK. Three runs on the
// same host follow a first setup, an OK without a change and a cancelled edit.
TEST(SettingsDialog, TheLibraryPageGivesItsFoldersToTheLibraryAndAsksForAScan) {
  ztest::TempDir data;
  ztest::ScopedEnv appData("LOCALAPPDATA", data.Str().c_str());
  ScriptedFolders chooser;
  ChooserService::SetInstance(&chooser);
  ztest::ModalScene scene;
  FakeHost host;
  // One folder twice and then its name in other letters: three clicks on Add leave two rows.
  chooser.answers = {u"/m/one", u"/m/one", u"/M/ONE"};
  std::u16string firstStatus;
  EXPECT_EQ(
      RunSettings(scene, host, kSettingsLibraryPage,
                  [&](SettingsDialog& d) {
                    EXPECT_TRUE(d.Find(kSetLibraryFolders)->Visible());
                    firstStatus = d.Find(kSetLibraryStatus)->Text();
                    for (int i = 0; i < 3; ++i) ASSERT_TRUE(d.ClickControl(kSetLibraryAdd));
                    // The same folder is there already; a name in another letter case is another
                    // folder on Linux.
                    EXPECT_EQ(FolderRows(d), (std::vector<std::u16string>{u"/m/one", u"/M/ONE"}));
                    // Selects /M/ONE, the second row, so the removal must follow the selection
                    // rather than take the first row.
                    d.FindAs<DialogList>(kSetLibraryFolders)->Select(1);
                    ASSERT_TRUE(d.ClickControl(kSetLibraryRemove));
                    EXPECT_EQ(FolderRows(d), std::vector<std::u16string>{u"/m/one"});
                    EXPECT_EQ(host.library, nullptr);  // nothing made before OK
                    ASSERT_TRUE(d.ClickControl(kDialogOk));
                  }),
      kDialogOk);
  // The chooser is a local object, so it is taken out of the service as soon as the dialog has
  // closed.
  ChooserService::SetInstance(nullptr);
  ASSERT_EQ(chooser.asked.size(), 3u);
  EXPECT_EQ(chooser.asked[0].kind, ChooserKind::Folder);
  EXPECT_EQ(chooser.asked[0].mode, kLibraryFolderMode);
  // The status said there was no folder; OK made the library with the list and asked for a scan.
  EXPECT_EQ(firstStatus, LibraryStatusText({}, [](const char* key) { return Localize(key); }));
  // Stops the test before the pointer is used, if OK made no library.
  ASSERT_NE(host.library, nullptr);
  const std::vector<LibraryFolder> folders = host.library->Folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].path, u"/m/one");
  EXPECT_TRUE(folders[0].recursive);
  // The changed list caused exactly one scan, although Add was pressed three times and Remove
  // once.
  EXPECT_EQ(host.rescans, 1);

  // Opened again the list is the library's; Rescan scans the same folders, OK without a change
  // asks for nothing more, Cancel forgets an added folder.
  RunSettings(scene, host, kSettingsLibraryPage, [&](SettingsDialog& d) {
    EXPECT_EQ(FolderRows(d), std::vector<std::u16string>{u"/m/one"});
    ASSERT_TRUE(d.ClickControl(kSetLibraryRescan));
    // The scan is requested at the click and does not wait for OK, so the count goes from 1 to 2
    // while the dialog is still open.
    EXPECT_EQ(host.rescans, 2);
    ASSERT_TRUE(d.ClickControl(kDialogOk));
  });
  // The list equals the library's, so this OK must not add a third scan.
  EXPECT_EQ(host.rescans, 2);
  // The callback below adds a folder but does not close the dialog, so RunSettings ends it with
  // Cancel.
  chooser.answers = {u"/m/three"};
  ChooserService::SetInstance(&chooser);
  RunSettings(scene, host, kSettingsLibraryPage,
              [&](SettingsDialog& d) { ASSERT_TRUE(d.ClickControl(kSetLibraryAdd)); });
  ChooserService::SetInstance(nullptr);
  // Still the one folder from the first run; the added one went away with the dialog's copy.
  EXPECT_EQ(host.library->Folders().size(), 1u);
  EXPECT_EQ(host.rescans, 2);
}

// Builds the status line from plain facts, so each state can be checked without a running scan.
TEST(SettingsDialog, TheLibraryStatusLineSaysWhatTheLibraryDoesAndWhatItSetAside) {
  LanguageScope english("en-US");
  // Localize is asked at each call, so the same facts can be read again after the language
  // changes. The result is UTF-8, so it can be compared with plain literals.
  const auto text = [](LibraryStatusFacts f) {
    return WideToUtf8(LibraryStatusText(f, [](const char* key) { return Localize(key); }));
  };
  // A scan whose total is still 0 is looking for files and shows the number found. With a total of
  // 30000 it is reading tags and shows 120 of 30,000. With both numbers at 0 no count is shown at
  // all.
  LibraryStatusFacts walking{true, 19680, 0, 3000, true, false, {}, {}, {}};
  LibraryStatusFacts reading{true, 120, 30000, 3000, true, false, {}, {}, {}};
  LibraryStatusFacts starting{true, 0, 0, 3000, true, false, {}, {}, {}};
  LibraryStatusFacts none{false, 0, 0, 0, false, false, {}, {}, {}};
  // Here the flag for folders that are not watched is set, which adds its note after the track
  // count.
  LibraryStatusFacts unwatched{false, 0, 0, 12, true, true, {}, {}, {}};
  // Every reason the scan gave, in its order; reasons without files say nothing.
  LibraryStatusFacts skipped{false, 0, 0, 3000, true, false, {}, {}, {}};
  // A reason's slot is its enum value less 1, so the array has no place for the value 0.
  const LibrarySkipped counts = [] {
    LibrarySkipped c;
    c.counts[static_cast<size_t>(SkipReason::TooSmall) - 1] = 47000;
    c.counts[static_cast<size_t>(SkipReason::TagsOnly) - 1] = 3;
    c.counts[static_cast<size_t>(SkipReason::OtherFormat) - 1] = 1;
    return c;
  }();
  // Reasons are added in the order of kSkipReasons, those with a count of 0 too. The text must
  // leave the empty ones out, and it shows the single web page before the 3 files with only tags
  // because of that order, not by count.
  for (const SkipReason reason : kSkipReasons)
    skipped.skipped.emplace_back(SkipReasonCountKey(reason), counts.Count(reason));
  // The same error text is used twice: here as the reason the last scan was not saved, and below
  // as the reason the library is read-only. The two cases put it in different places of the line.
  LibraryStatusFacts unsaved{false, 0, 0, 464, true, false, {}, u"database or disk is full", {}};
  LibraryStatusFacts readOnly{false, 0, 0, 200, true, false, {}, {}, u"database or disk is full"};
  EXPECT_EQ(text(walking), "Scanning: 19,680 files found · 3,000 tracks");
  EXPECT_EQ(text(reading), "Reading tags: 120 of 30,000 · 3,000 tracks");
  EXPECT_EQ(text(starting), "Scanning… · 3,000 tracks");
  EXPECT_EQ(text(none), "No music folder yet · 0 tracks");
  EXPECT_EQ(text(unwatched), "12 tracks · some folders are not watched for changes");
  EXPECT_EQ(text(unsaved),
            "464 tracks · the last scan could not be saved: database or disk is full");
  EXPECT_EQ(text(readOnly),
            "The library is read-only: database or disk is full · 200 tracks in the library");
  EXPECT_EQ(text(skipped),
            "3,000 tracks in the library · 47,000 files skipped: smaller than 5 KB · 1 file "
            "skipped: a web page or XML document under an audio name · 3 files skipped: tags "
            "but no audio");
  // The counts are written as the language shown writes numbers.
  SetUiLanguage("de-DE");
  // German groups thousands with a dot. Only this part is compared, so the wording around it may
  // change freely.
  EXPECT_NE(text(reading).find("120 von 30.000"), std::string::npos) << text(reading);
}

// Splits the shortcut text into lines and counts the entries of each section, with no dialog
// involved.
TEST(SettingsDialog, TheShortcutTextHasThreeSectionsOfElevenTenAndThree) {
  // The lookup gives the same letter for each key, so the test sees the structure alone and
  // depends on no language.
  const std::u16string text = BuildShortcutText([](const char*) { return std::u16string(u"k"); });
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t at = text.find(u"\r\n"); at != std::u16string::npos; at = text.find(u"\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    // Moves past the two characters CR and LF, so an empty line is kept as an empty string.
    start = at + 2;
  }
  EXPECT_EQ(start, text.size());  // every line ends in CR LF
  std::vector<size_t> sections;
  size_t count = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // An empty line closes a section. Titles contain no tab and so are not counted as entries.
    if (lines[i].empty()) {
      sections.push_back(count);
      count = 0;
      continue;
    }
    if (lines[i].find(u'\t') != std::u16string::npos) ++count;
  }
  // No empty line follows the last section, so its count is added here.
  sections.push_back(count);
  EXPECT_EQ(sections, (std::vector<size_t>{11, 10, 3}));
  // Three titles, 11 + 10 + 3 entries and two empty lines between the sections make 29 lines.
  EXPECT_EQ(lines.size(), 1 + 11 + 1 + 1 + 10 + 1 + 1 + 3u);
}

// The shortcut list is two columns in every language: each description starts at one place past
// the widest keys, and the key names are the keyboard's in the language.
TEST(SettingsDialog, ShortcutDescriptionsLineUpAfterTheWidestKeysInTheirLanguage) {
  // A few key names are enough for each language; the column check further down covers all the
  // entries.
  struct Case {
    const char* language;
    std::vector<std::u16string> keys;  // shown in this language
  };
  const Case cases[] = {
      {"en-US", {u"Space", u"Ctrl+Up / Ctrl+Down", u"Esc"}},
      {"de-DE", {u"Leertaste", u"Strg+Nach-oben / Strg+Nach-unten", u"Entf"}},
      {"zh-CN", {u"空格", u"Ctrl+上 / Ctrl+下", u"回车"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    LanguageScope language(c.language);
    ztest::ModalScene scene;
    FakeHost host;
    // The setting must match the active language, otherwise the dialog would open in one language
    // and the test would look for another.
    host.settings.uiLanguage = c.language;
    RunSettings(scene, host, 0, [&](SettingsDialog& d) {
      auto* edit = dynamic_cast<DialogEdit*>(d.Find(kSetShortcutText));
      ASSERT_NE(edit, nullptr);
      const std::u16string& text = edit->Text();
      // The tab is part of the search, so the name must stand right before the gap and not
      // somewhere in a description.
      for (const std::u16string& k : c.keys)
        EXPECT_NE(text.find(k + u"\t"), std::u16string::npos) << WideToUtf8(k);
      // Collects the horizontal position of the first character after each tab, which is where the
      // description begins.
      std::vector<int32_t> columns;
      for (size_t tab = text.find(u'\t'); tab != std::u16string::npos;
           tab = text.find(u'\t', tab + 1))
        columns.push_back(edit->OffsetX(tab + 1));
      // 11 + 10 + 3 entries, one tab each.
      ASSERT_EQ(columns.size(), 24u);
      for (const int32_t x : columns) EXPECT_EQ(x, columns[0]);
      // The tab stop lies exactly at the column, so a single tab after each key is enough, even
      // after the widest.
      EXPECT_EQ(edit->GetOptions().tabStop, columns[0]);
      d.ClickControl(kDialogCancel);
    });
  }
}

// Works through New, Rename and Delete on the dialog's own copy of the schemes; the host sees the
// result only once, on OK.
TEST(SettingsDialog, TheSkinPageNamesRenamesAndDeletesFontSchemesOfTheWorkingCopy) {
  ztest::ModalScene scene;
  FakeHost host;
  SkinFontScheme kept;
  kept.id = "scheme-1";
  kept.name = u"Kept";
  kept.skinIds = {u"dark"};
  // The override gives the existing scheme content that could get lost, so the comparison at the
  // end shows that it passed through unharmed.
  kept.Override(FontRoleGroup::List).HasFont = true;
  kept.Override(FontRoleGroup::List).FontFamily = u"Serif";
  host.settings.skinFontSchemes = {kept};
  // The script reads this by reference, so setting it halfway through changes the answer to the
  // next question.
  bool answerYes = false;
  int questions = 0;
  SetMessageBoxScript([&](const MessageBoxRequest& r) -> std::optional<int> {
    ++questions;
    EXPECT_EQ(r.text, std::u16string(Localize("dlg.settings.skin_font_scheme_del_q")));
    return answerYes ? kMessageBoxYes : kMessageBoxNo;
  });
  // The name prompt's answer: the name typed over the offered one (empty: Escape).
  std::vector<std::u16string> offered;
  // Must be called before the click that opens the prompt, because the click does not return until
  // the prompt has been answered. The name is captured by copy, as the scheduled step runs after
  // this call has ended.
  const auto answerPrompt = [&](std::u16string typed) {
    scene.At(5, [&scene, &offered, typed] {
      ASSERT_NE(ActivePrompt(), nullptr);
      // Read before anything is typed, so this is the name the prompt offers.
      offered.push_back(ActivePrompt()->Text());
      zwin::SimWindowSystem& s = scene.System();
      if (typed.empty()) {
        s.InjectKey(zwin::kVkEscape, true);
        s.InjectKey(zwin::kVkEscape, false);
        return;
      }
      // The text replaces the offered name instead of being added to it: renaming Night gives Day,
      // not NightDay.
      s.InjectCommit(typed);
      s.InjectKey(zwin::kVkReturn, true);
      s.InjectKey(zwin::kVkReturn, false);
    });
  };
  // Reads the rows from the list each time, so it shows the state after the last command.
  const auto names = [](SettingsDialog& d) {
    std::vector<std::u16string> out;
    DialogDropDown& l = List(d, kSetFontSchemes);
    for (size_t i = 0; i < l.Count(); ++i) out.push_back(l.At(i).text);
    return out;
  };
  RunSettings(scene, host, 2, [&](SettingsDialog& d) {
    EXPECT_TRUE(d.Find(kSetFontSchemes)->Visible());
    EXPECT_EQ(names(d), std::vector<std::u16string>{u"Kept"});
    answerPrompt(u"Night");
    ASSERT_TRUE(d.ClickControl(kSetFontSchemeNew));
    answerPrompt(u"");  // cancelled: nothing added
    ASSERT_TRUE(d.ClickControl(kSetFontSchemeNew));
    EXPECT_EQ(names(d), (std::vector<std::u16string>{u"Kept", u"Night"}));
    // The new scheme is selected at once, and so the rename that follows applies to it.
    EXPECT_EQ(List(d, kSetFontSchemes).Selected(), 1);
    answerPrompt(u"Day");
    ASSERT_TRUE(d.ClickControl(kSetFontSchemeRename));
    EXPECT_EQ(names(d), (std::vector<std::u16string>{u"Kept", u"Day"}));
    // Delete asks first; No keeps the scheme, Yes takes it and selects the new last one.
    ASSERT_TRUE(d.ClickControl(kSetFontSchemeDelete));
    EXPECT_EQ(names(d).size(), 2u);
    answerYes = true;
    ASSERT_TRUE(d.ClickControl(kSetFontSchemeDelete));
    EXPECT_EQ(names(d), std::vector<std::u16string>{u"Kept"});
    // The deleted scheme was the last row, so the selection moves up to the one that is left.
    EXPECT_EQ(List(d, kSetFontSchemes).Selected(), 0);
    // After the deletion the name is free again, and this scheme is the one that gets saved.
    answerPrompt(u"Night");
    ASSERT_TRUE(d.ClickControl(kSetFontSchemeNew));
    ASSERT_TRUE(d.ClickControl(kDialogOk));
  });
  SetMessageBoxScript({});
  // One question was answered No and one Yes; New and Rename ask none.
  EXPECT_EQ(questions, 2);
  // The new scheme's prompt offers the default name, the rename its current one.
  ASSERT_EQ(offered.size(), 4u);
  EXPECT_EQ(offered[0], std::u16string(Localize("dlg.settings.skin_font_scheme_default")));
  // Index 1 belongs to the cancelled prompt, so the rename is the third one to open.
  EXPECT_EQ(offered[2], u"Night");
  ASSERT_EQ(host.applied.size(), 1u);
  const std::vector<SkinFontScheme>& saved = host.applied[0].skinFontSchemes;
  ASSERT_EQ(saved.size(), 2u);
  // Compares whole schemes, so id, name, skins and overrides do not have to be listed here.
  EXPECT_TRUE(SkinFontSchemesEqual({saved[0]}, {kept}));
  EXPECT_EQ(saved[1].name, u"Night");
  // rfind from position 0 can match only at the very start, which makes this a test for the
  // prefix.
  EXPECT_EQ(saved[1].id.rfind("scheme-", 0), 0u);
  // A fixed or restarted numbering would give scheme-1 again and make the two schemes
  // indistinguishable by id.
  EXPECT_NE(saved[1].id, kept.id);
  EXPECT_TRUE(saved[1].skinIds.empty());
  // A new scheme starts without a single font override; it must not inherit those of the scheme
  // beside it.
  for (const FontOverride& o : saved[1].overrides) EXPECT_EQ(o, FontOverride{});
}

}  // namespace settings_dialog_test
