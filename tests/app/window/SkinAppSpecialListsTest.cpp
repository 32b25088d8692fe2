// The commands of the special lists on the application: Open URL (the clipboard's stream address
// offered, the history kept in the settings file, known addresses left alone), Play CD on image
// drives (the drive menu, the sequential CD list, no second Play CD meanwhile) and the rip of CD
// tracks to FLAC.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ChooserParent.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "platform/window/sim/SimMenuPresenter.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/CdImageFixtures.h"
#include "support/TempDir.h"

namespace skin_app_special_lists_test {

namespace fs = std::filesystem;

namespace {

// Keeps the text and icon of each message in the order shown and drops the second string. A test
// clears the list before the step it checks, so a size of 1 proves that this step spoke once.
class RecordingDialogs final : public AppDialogs {
 public:
  struct Shown {
    std::u16string text;
    MessageBoxIcon icon;
  };
  std::vector<Shown> shown;
  void ShowMessage(const std::u16string& text, const std::u16string&,
                   MessageBoxIcon icon) override {
    shown.push_back({text, icon});
  }
};

// Answers the folder chooser with one folder.
class FolderChooser final : public ChooserService {
 public:
  // An empty folder stands for a cancelled chooser: Choose then returns false, although the list
  // of paths still gets one empty entry.
  std::u16string folder;
  bool Choose(zwin::WindowHandle, const ChooserRequest&,
              std::vector<std::u16string>* paths) override {
    *paths = {folder};
    return !folder.empty();
  }
};

// A menu presenter that runs a step while its menu is up (as the window loop could), then
// answers as the scripted presenter does.
class ReentrantMenus final : public zwin::MenuPresenter {
 public:
  std::function<void()> whileShown;
  zwin::SimMenuPresenter inner;
  uint32_t TrackPopup(zwin::WindowHandle owner, const zwin::Menu& menu,
                      zwin::Point screen) override {
    // The step runs before the inner presenter records the menu. A nested command that opened a
    // menu would come back here and run the step again, so the step counts on the application
    // refusing it.
    if (whileShown) whileShown();
    return inner.TrackPopup(owner, menu, screen);
  }
};

class SkinAppSpecialListsTest : public ::testing::Test {
 protected:
  // The services hold plain pointers to members of the fixture. Each test makes its SkinApp as a
  // local of the test body, so the application is gone before the members it points to.
  SkinAppSpecialListsTest() : system_(clock_), scope_(system_) {
    services_.clock = &clock_;
    services_.dialogs = &dialogs_;
    services_.mediaOverlay = false;
    services_.settingsPath = Utf8ToWide((dir_ / "settings.json").string());
    services_.menus = &menus_;
    // The value is both input and output: on entry it holds the address the application offers,
    // and it is overwritten only when an answer is queued. With no answer left the prompt counts
    // as cancelled and the offer stays as it was.
    services_.urlPrompt = [this](zwin::WindowHandle, const UrlPromptDialogArgs& args) {
      offered_.push_back(*args.value);
      history_ = args.history ? *args.history : std::vector<std::u16string>{};
      if (answers_.empty()) return kPromptCancel;
      *args.value = answers_.front();
      answers_.pop_front();
      return kPromptOk;
    };
    // The instance is shared by the whole process, so the destructor sets it back to null before
    // the chooser member goes away.
    ChooserService::SetInstance(&chooser_);
  }
  ~SkinAppSpecialListsTest() override { ChooserService::SetInstance(nullptr); }

  // Queues one answer and runs the command that takes it. If the command returned without
  // prompting, the answer would stay queued and reach the next prompt.
  bool Prompt(SkinApp& app, std::u16string answer, bool play) {
    answers_.push_back(std::move(answer));
    return app.PromptOpenUrl(play);
  }

  // The order of these members matters: the window system is built on the clock and the scope on
  // the window system, and they are destroyed in reverse.
  ztest::TempDir dir_;
  zsys::VirtualClock clock_;
  zwin::SimWindowSystem system_;
  zwin::ScopedWindowSystem scope_;
  RecordingDialogs dialogs_;
  ReentrantMenus menus_;
  FolderChooser chooser_;
  SkinAppServices services_;
  std::deque<std::u16string> answers_;
  std::vector<std::u16string> offered_;
  std::vector<std::u16string> history_;
};

TEST_F(SkinAppSpecialListsTest, ThePromptStartsWithTheClipboardsStreamAddressOnly) {
  SkinApp app(services_);
  const struct {
    std::u16string clipboard;
    std::u16string offered;
  } cases[] = {{u"Radio One http://radio.example/live", u"http://radio.example/live"},
               {u"just some words", u""}};
  for (const auto& c : cases) {
    system_.ScriptClipboard(c.clipboard);
    // Emptied for each round, so that a size of 1 shows exactly one prompt for this clipboard
    // text.
    offered_.clear();
    app.PromptOpenUrl(true);  // cancelled
    ASSERT_EQ(offered_.size(), 1u);
    EXPECT_EQ(offered_[0], c.offered) << WideToUtf8(c.clipboard);
  }
  // Accepting the offered address takes the title that came with it.
  system_.ScriptClipboard(u"Radio One http://radio.example/live");
  // The answer is the bare address without a title, so "Radio One" can only come from the
  // clipboard text.
  ASSERT_TRUE(Prompt(app, u"http://radio.example/live", false));
  EXPECT_EQ(app.Browser().UrlDisplayTitle(u"http://radio.example/live"), u"Radio One");
}

TEST_F(SkinAppSpecialListsTest, TheHistoryKeepsThe32LatestAddressesInTheSettingsFile) {
  SkinApp app(services_);
  // Addresses 0 to 32 make 33 entries, one more than the history holds, so address 0 drops out and
  // 32 down to 1 remain.
  for (int i = 0; i < 33; ++i)
    ASSERT_TRUE(Prompt(app, Utf8ToWide("http://radio.example/" + std::to_string(i)), false));
  // Only the case of the scheme differs from the stored address 5. The two count as the same
  // address, and the spelling typed last is the one kept.
  ASSERT_TRUE(Prompt(app, u"HTTP://radio.example/5", false));  // known: to the front
  AppSettings saved;
  // The file is read while the application is still running, which shows that the history is
  // written by the command and does not wait for the shut-down.
  SettingsStore(services_.settingsPath).Load(saved);
  ASSERT_EQ(saved.recentOpenUrls.size(), 32u);
  EXPECT_EQ(saved.recentOpenUrls.front(), u"HTTP://radio.example/5");
  EXPECT_EQ(std::count(saved.recentOpenUrls.begin(), saved.recentOpenUrls.end(),
                       u"http://radio.example/5"),
            0)
      << "moved, not repeated";
  EXPECT_EQ(saved.recentOpenUrls[1], u"http://radio.example/32");
  EXPECT_EQ(std::count(saved.recentOpenUrls.begin(), saved.recentOpenUrls.end(),
                       u"http://radio.example/0"),
            0)
      << "the oldest went";
  // The URL list has no limit of 32 here: it still holds address 0, which the history has dropped.
  EXPECT_EQ(app.Lists().urls.items.size(), 33u) << "the known address was not added again";

  // Text that is no stream address: a warning, the history as it was.
  dialogs_.shown.clear();
  EXPECT_FALSE(Prompt(app, u"not an address", true));
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].text, Localize("msg.open_url_invalid"));
  EXPECT_EQ(dialogs_.shown[0].icon, MessageBoxIcon::Warning);
  EXPECT_EQ(app.Settings().recentOpenUrls, saved.recentOpenUrls);
  // The prompt took this copy as it opened for the refused text, so it shows the history left by
  // the 34 accepted addresses.
  EXPECT_EQ(history_, saved.recentOpenUrls) << "the prompt offers the history";
}

TEST_F(SkinAppSpecialListsTest, AStreamGoesToTheUrlListNeverIntoAnotherPlayingList) {
  SkinApp app(services_);
  PlayQueue& q = app.Queue();
  ASSERT_TRUE(q.SetTemporaryList({u"/m/a.flac", u"/m/b.flac"}, 1, PlayMode::Sequential));
  q.SetSourceTemporary(u"");
  // With play set, the queue changes its source to the URL list. The temporary list must keep both
  // of its tracks and not gain the stream.
  ASSERT_TRUE(Prompt(app, u"http://radio.example/live", true));
  EXPECT_EQ(q.sourceKind, PlaylistSource::Url);
  EXPECT_EQ(q.items, (std::vector<std::u16string>{u"http://radio.example/live"}));
  EXPECT_EQ(app.Lists().temporary.items, (std::vector<std::u16string>{u"/m/a.flac", u"/m/b.flac"}));

  // The same address with a title, play set: only the title changes.
  ASSERT_TRUE(Prompt(app, u"Station http://RADIO.example/live", true));
  // The host differs only in case, so the address is known and the queue stays at one item. The
  // new title is found under the spelling that was added first.
  EXPECT_EQ(q.items.size(), 1u);
  EXPECT_EQ(app.Browser().UrlDisplayTitle(u"http://radio.example/live"), u"Station");
}

TEST_F(SkinAppSpecialListsTest, PlayCdOffersTheDrivesAndIsNotRunTwiceAtOnce) {
  ztest::ScopedImageDrives drives;
  drives.Drives().Insert(u'E', ztest::MakeAudioCd(std::vector<int32_t>(10, 150)));
  drives.Drives().Insert(u'F', ztest::MakeAudioCd({150, 150}));
  SkinApp app(services_);
  PlayQueue& q = app.Queue();
  // The queue starts in shuffle mode, so the sequential mode seen later must have been set by Play
  // CD.
  ASSERT_TRUE(q.SetTemporaryList({u"/m/a.flac"}, 0, PlayMode::Shuffle));
  std::vector<bool> nested;
  menus_.whileShown = [&] {
    nested.push_back(app.PlayCd());
    nested.push_back(app.RipCdTracksToFlac(-1));
  };

  // Dismissed: nothing changes.
  EXPECT_FALSE(app.PlayCd());
  // One recorded menu shows that the nested Play CD opened none of its own.
  ASSERT_EQ(menus_.inner.History().size(), 1u);
  const zwin::Menu& menu = menus_.inner.History()[0].menu;
  ASSERT_EQ(menu.items.size(), 2u);
  EXPECT_EQ(menu.items[0].text, LocalizeFormat2("msg.cd_label", u"sr1", u"10"));
  EXPECT_EQ(menu.items[1].text, LocalizeFormat2("msg.cd_label", u"sr2", u"2"));
  EXPECT_EQ(q.sourceKind, PlaylistSource::Temporary);
  EXPECT_EQ(nested, (std::vector<bool>{false, false})) << "a nested Play CD or rip is ignored";

  // Choice 2 is the second menu entry, drive F with its two tracks, which gives the two addresses
  // checked below.
  menus_.inner.ScriptChoice(2);
  ASSERT_TRUE(app.PlayCd());
  EXPECT_EQ(q.sourceKind, PlaylistSource::Cd);
  EXPECT_EQ(q.mode, PlayMode::Sequential);
  EXPECT_EQ(q.items, (std::vector<std::u16string>{CdRom::MakeCdAudioUrl(u'F', 1),
                                                  CdRom::MakeCdAudioUrl(u'F', 2)}));
  EXPECT_EQ(app.Lists().temporary.items, (std::vector<std::u16string>{u"/m/a.flac"}));
}

TEST_F(SkinAppSpecialListsTest, ARipReportsTheTracksThatFailed) {
  ztest::ScopedImageDrives drives;
  drives.Drives().Insert(u'E', ztest::MakeAudioCd({75, 75, 75}));
  // Each track has 75 sectors: 0 to 74, 75 to 149 and 150 to 224. Sector 160 therefore spoils
  // track 3 alone.
  drives.Drives().SetFault(u'E', 160, zcdrom::kReadAll);  // inside track 3
  SkinApp app(services_);
  ASSERT_TRUE(app.PlayCd());
  LibraryBrowser& browser = app.Browser();
  ASSERT_EQ(browser.Browse().RowCount(), 3);

  // Nothing chosen that is a CD track: asked to choose.
  dialogs_.shown.clear();
  // The list has three rows, so row 7 names no track and the rip must stop before any folder is
  // asked for.
  browser.Browse().selectedRows = {7};
  EXPECT_FALSE(app.RipCdTracksToFlac(-1));
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].text, Localize("msg.rip_select_tracks"));

  const fs::path out = dir_ / "rip";
  fs::create_directories(out);
  chooser_.folder = Utf8ToWide(out.string());
  browser.Browse().selectedRows = {0, 1, 2};
  dialogs_.shown.clear();
  // The rip returns true although one track fails. All three selected rows are taken, as the count
  // of 2 out of 3 in the message shows.
  EXPECT_TRUE(app.RipCdTracksToFlac(1));
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].icon, MessageBoxIcon::Warning);
  const std::u16string& text = dialogs_.shown[0].text;
  // Checks only that the message starts with the first six characters of the expected text,
  // because the last two arguments are left empty here.
  EXPECT_EQ(text.rfind(LocalizeRipPartial(2, 3, u"", u"").substr(0, 6), 0), 0u) << WideToUtf8(text);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(out))
    files += entry.path().extension() == ".flac";
  // The track that failed must leave no .flac file behind, not even a partial one.
  EXPECT_EQ(files, 2u);
}

}  // namespace

}  // namespace skin_app_special_lists_test
