// The skin manager behind its window: rows of installed and catalogue skins, the background
// catalogue fetch, the buttons a selection enables and what each button does.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "dialogs/SkinManagerController.h"
#include "dialogs/SkinManagerModel.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "skin/SkinFolders.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/TreeSnapshot.h"
#include "support/ZipFixtures.h"

namespace skin_manager_test {

namespace {

namespace fs = std::filesystem;

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

// The extra text is pasted in right after the title's closing quote, so it has to start with a
// comma, as in ", \"version\": \"1.0\"". Nothing is escaped: a quote inside the title would break
// the JSON.
std::string Manifest(const std::string& title, const std::string& extra = "") {
  return "{ \"format\": \"zelvo-skin/1\", \"title\": \"" + title + "\"" + extra + " }";
}

// The short edge of 1080 sets folder skins apart from the packages below, whose manifests name
// none and whose rows then show 2160.
void WriteFolderSkin(const fs::path& folder, const std::string& title) {
  ztest::WriteFile(folder / "skin.json", Manifest(title, ", \"designShortEdge\": 1080"));
  ztest::WriteFile(folder / "theme.css", "");
}

// Returns void because ASSERT_TRUE needs that. A failure leaves this helper but not the calling
// test, which runs on without the package.
void WriteZipSkin(const fs::path& zip, const std::string& manifest) {
  fs::create_directories(zip.parent_path());
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"skin.json", manifest}, {"theme.css", ""}}));
}

// The package is built in a directory of its own, so none of the test's folder listings or
// snapshots can pick it up.
std::string ZipSkinBytes(const std::string& manifest) {
  ztest::TempDir t;
  WriteZipSkin(t / "s.zip", manifest);
  return ztest::ReadFile(t / "s.zip");
}

// The skin folders and the application as the skin manager sees them.
class FakeHost final : public SkinManagerHost {
 public:
  explicit FakeHost(SkinFolders folders) : folders_(std::move(folders)) {}
  std::vector<std::u16string> AvailableSkins() override { return ListAvailableSkins(folders_); }
  std::u16string SkinPath(std::u16string_view id) override { return ResolveSkinPath(folders_, id); }
  std::u16string LoadedSkinId() override { return loaded; }
  // Each attempt is recorded, failed ones too, so a test can tell "not applied" from "applied
  // without success". The loaded id moves only on success.
  bool ApplySkin(const std::u16string& id, bool* shown) override {
    applied.push_back(id);
    *shown = applyShown;
    if (applyOk) loaded = id;
    return applyOk;
  }
  std::u16string UserFolder() override { return folders_.user; }

  std::u16string loaded;
  bool applyOk = true;
  // Passed out through ApplySkin's shown. True stands for an application that has already told the
  // user, after which the controller must add no message of its own.
  bool applyShown = false;
  std::vector<std::u16string> applied;

 private:
  SkinFolders folders_;
};

// Plays the user: each answer is a field the test sets beforehand, and what the controller shows
// or asks is kept for checking. The calls return without any window or message loop.
class FakeView final : public SkinManagerView {
 public:
  void ShowMessage(const std::u16string& text, MessageBoxIcon icon) override {
    messages.push_back(text);
    icons.push_back(icon);
  }
  // The question is recorded first, then the hook runs, and the answer is read last. The hook can
  // therefore change the disk between the question and the action that follows it.
  bool Confirm(const std::u16string& text) override {
    questions.push_back(text);
    if (onConfirm) onConfirm();
    return answer;
  }
  // The path is filled in for Failed and Cancelled as well, so a controller that ignored the
  // returned choice would install a usable package and be caught.
  Choice ChooseSkinZip(std::u16string* path) override {
    *path = chosen;
    return choice;
  }
  // Runs the job directly instead of beside a progress window. With cancelJob set the job is still
  // called, but it finds its cancel flag raised from the start, and the result is false.
  bool RunJob(const std::u16string& caption, const std::u16string& status,
              const skinapp::BackgroundJob& job) override {
    jobCaptions.push_back(caption);
    jobStatus = status;
    // Runs before the job and before the flag is made from cancelJob, so the hook sees the state
    // as it is with the progress window open and no bytes fetched yet.
    if (duringJob) duringJob();
    std::atomic<bool> cancel{cancelJob};
    // A null text means the caption has not changed. It is stored as "(same)" so that it can be
    // told from a text that was really sent.
    job(cancel, [&](int32_t done, int32_t total, const char16_t* text) {
      reports.push_back({done, total, text ? std::u16string(text) : u"(same)"});
    });
    return !cancelJob;
  }

  struct Report {
    int32_t done;
    int32_t total;
    std::u16string text;
  };
  std::vector<std::u16string> messages;
  std::vector<MessageBoxIcon> icons;
  std::vector<std::u16string> questions;
  std::function<void()> onConfirm;
  bool answer = true;
  std::u16string chosen;
  Choice choice = Choice::Chosen;
  bool cancelJob = false;
  std::function<void()> duringJob;  // what the loop does while the progress window shows
  std::vector<std::u16string> jobCaptions;
  std::u16string jobStatus;
  std::vector<Report> reports;
};

// Records the catalogue messages the fetch task posts.
class RecordingWindow final : public MessageTarget {
 public:
  // The fetch task posts from a pool thread while the test thread waits, so the list is touched
  // only under the mutex.
  void Post(uint32_t message, uint64_t wParam, int64_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.emplace_back(message, wParam);
    changed_.notify_all();
  }
  // Waits (bounded, real time) for the next catalogue message; its generation.
  bool Wait(uint64_t* generation) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is looked at before sleeping, so a message posted before the call is found
    // too. On a time-out the generation is left as it was.
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !posted_.empty(); }))
      return false;
    EXPECT_EQ(posted_.front().first, WM_APP_SKIN_CATALOG_DONE);
    *generation = posted_.front().second;
    // Takes the oldest message off the list, so each call to Wait hands out one message, in
    // posting order.
    posted_.erase(posted_.begin());
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Message number and wParam, which carries the generation of the fetch. Guarded by mutex_.
  std::vector<std::pair<uint32_t, uint64_t>> posted_;
};

std::vector<std::u16string> Ids(const std::vector<SkinManagerRow>& rows) {
  std::vector<std::u16string> out;
  for (const SkinManagerRow& r : rows) out.push_back(r.id);
  return out;
}

// Builds three installed skins in a temporary tree and stands in for the message loop: the fetch
// posts to the recorder, and the test itself passes the generation on to the controller. Until it
// does, the controller has not seen the result.
class SkinManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Requests to the loopback server must not be sent through a proxy that the environment may
    // name.
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.Start());
    // Lies beside "root", not in it, so whatever is written there stays out of the snapshots taken
    // of the skin folders.
    data_ = std::make_unique<ztest::ScopedEnv>("LOCALAPPDATA", (tmp_ / "appdata").c_str());
    fs::create_directories(user_);
    fs::create_directories(builtIn_);
    // Installed: a shipped folder skin, a user folder skin and a user package.
    WriteFolderSkin(builtIn_ / "Classic", "classic");
    // The title is chosen to show the sort order. By id Aurora would come first, and so it would
    // in a case-sensitive sort by title, where "Zenith" precedes "classic" and "ink". It is
    // expected last.
    WriteFolderSkin(user_ / "Aurora", "Zenith");
    WriteZipSkin(user_ / "Ink.zip", Manifest("ink", ", \"version\": \"1.0\""));
  }

  // The trailing slash matters: "catalog.json" and "skins/<id>.zip" are appended to this address.
  std::string Base() const { return server_.Url("/cat/"); }
  // Takes the entries as JSON objects parted by commas, without the brackets. Call it before the
  // controller opens, because opening starts the fetch.
  void ServeCatalog(const std::string& skins) {
    ztest::HttpResponse r;
    r.body = "{ \"format\": \"zelvo-skin-catalog/1\", \"skins\": [" + skins + "] }";
    server_.Serve("/cat/catalog.json", r);
  }
  // Opens the controller and delivers the fetch's message.
  void OpenAndLoad(SkinManagerController& c) {
    c.Open(window_);
    uint64_t generation = 0;
    // A failed assertion returns from this helper alone, so the test would go on with a controller
    // that has no catalogue.
    ASSERT_TRUE(recorder_->Wait(&generation));
    c.OnCatalogMessage(generation);
  }

  ztest::LoopbackHttpServer server_;
  ztest::TempDir tmp_;
  std::unique_ptr<ztest::ScopedEnv> data_;
  // The order of these members counts: user_ and builtIn_ are made from tmp_, and host_ from both
  // of them, each by its initializer.
  fs::path user_ = tmp_ / "root" / "user";
  fs::path builtIn_ = tmp_ / "root" / "builtin";
  FakeHost host_{{W(user_), W(builtIn_)}};
  FakeView view_;
  ThreadPool pool_;
  // One object under two types: recorder_ gives the tests Wait, window_ is what Open accepts.
  std::shared_ptr<RecordingWindow> recorder_ = std::make_shared<RecordingWindow>();
  MessageTargetRef window_ = recorder_;
};

// Runs two controllers: the first finds no catalogue at all, the second has no address but can
// fall back on the copy beside the executable.
TEST_F(SkinManagerTest, WithoutAnyCatalogueTheInstalledSkinsShowSortedByTitle) {
  const std::u16string exeDir = ExecutableDir();
  // Hides the shipped catalogue, since otherwise the failed request would end in the cached status
  // instead of the failure. The setting is global and is put back for the second half, which needs
  // that copy.
  SetExecutableDir(W(tmp_ / "no-shipped-copy"));
  {
    SkinManagerController c(host_, view_, "http://127.0.0.1:1/", &pool_);  // nothing listens
    c.Open(window_);
    EXPECT_TRUE(c.Fetching());
    EXPECT_EQ(c.Status(), Localize("dlg.skin_manager.catalog_connecting"));
    // Usable at once with the installed skins.
    EXPECT_EQ(Ids(c.Rows()), (std::vector<std::u16string>{u"Classic", u"Ink", u"Aurora"}));
    uint64_t generation = 0;
    ASSERT_TRUE(recorder_->Wait(&generation));
    c.OnCatalogMessage(generation);
    EXPECT_FALSE(c.Fetching());
    EXPECT_EQ(c.Status(), Localize("dlg.skin_manager.catalog_fail"));
    EXPECT_FALSE(c.CatalogLoaded());
  }
  SetExecutableDir(exeDir);
  SkinManagerController c(host_, view_, "", &pool_);
  c.Open(window_);
  // These rows are checked before the catalogue message is delivered, so the values come from the
  // installed skins alone.
  const std::vector<SkinManagerRow>& rows = c.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, u"classic");
  EXPECT_EQ(rows[0].designShortEdge, 1080);
  EXPECT_FALSE(rows[0].userInstalled);
  EXPECT_TRUE(rows[1].userInstalled);
  EXPECT_EQ(rows[1].version, u"1.0");
  EXPECT_EQ(rows[1].sizeBytes, fs::file_size(user_ / "Ink.zip"));
  // Ink's manifest gives no short edge, so this is the default.
  EXPECT_EQ(rows[1].designShortEdge, 2160);
  EXPECT_EQ(rows[2].title, u"Zenith");
  EXPECT_EQ(rows[2].sizeBytes, 0u);  // a folder has no package size
  uint64_t generation = 0;
  ASSERT_TRUE(recorder_->Wait(&generation));
  c.OnCatalogMessage(generation);
  EXPECT_EQ(c.Status(), Localize("dlg.skin_manager.catalog_cached"));  // the shipped copy
}

TEST_F(SkinManagerTest, CatalogueMergesIntoTheInstalledRows) {
  const std::string inkMd5 = SkinCatalog::FileMd5Hex(W(user_ / "Ink.zip"));
  std::string upper = inkMd5;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Ids are matched without regard to case: "ink" belongs to the installed Ink, and "Dup" and
  // "DUP" make one row. "Bare" gives nothing but its id, to show what is filled in.
  ServeCatalog(R"(
    { "id": "ink", "title": "Catalogue Ink", "version": "9", "designShortEdge": 720,
      "sizeBytes": 4242, "md5": ")" +
               upper + R"(" },
    { "id": "Aurora", "md5": "00000000000000000000000000000000" },
    { "id": "Dup", "title": "Dup", "md5": "aa", "downloadUrl": "http://first/" },
    { "id": "DUP", "title": "Second", "md5": "bb", "downloadUrl": "http://second/" },
    { "id": "Bare" },
    { "id": "Classic", "title": "catalogue classic" })");
  SkinManagerController c(host_, view_, Base(), &pool_);
  OpenAndLoad(c);
  EXPECT_EQ(c.Status(), Localize("dlg.skin_manager.catalog_ready"));
  const std::vector<SkinManagerRow>& rows = c.Rows();
  // No row outside the catalogue is left; the catalogue group by title.
  EXPECT_EQ(Ids(rows),
            (std::vector<std::u16string>{u"Bare", u"Classic", u"Dup", u"Ink", u"Aurora"}));
  const SkinManagerRow& ink = rows[3];
  // For an installed skin the package's own manifest beats the catalogue: "ink", not "Catalogue
  // Ink", version 1.0, not 9, and 2160, not 720.
  EXPECT_EQ(ink.title, u"ink");  // its own title and edge
  EXPECT_EQ(ink.version, u"1.0");
  EXPECT_EQ(ink.designShortEdge, 2160);
  EXPECT_EQ(ink.sizeBytes, 4242u);  // the catalogue's size
  EXPECT_TRUE(ink.inCatalog && ink.installed && ink.userInstalled);
  EXPECT_FALSE(ink.updateAvailable);                  // equal but for case
  EXPECT_FALSE(rows[4].updateAvailable);              // a folder never shows one
  EXPECT_EQ(rows[2].downloadUrl, u"http://second/");  // the later entry wins
  EXPECT_EQ(rows[2].md5, "bb");
  // Only the address and the MD5 were taken from the second entry. Id and title stay those of the
  // first, which also keeps the row's place between "classic" and "ink".
  EXPECT_EQ(rows[2].title, u"Dup");
  // An entry without an address gets one derived from the catalogue's base address and its id.
  EXPECT_EQ(rows[0].downloadUrl, Utf8ToWide(Base()) + u"skins/Bare.zip");
  EXPECT_FALSE(rows[0].installed);
  const auto cells = SkinRowCells(rows[0]);
  EXPECT_EQ(cells[1], u"—");
  EXPECT_EQ(cells[3], u"—");
  EXPECT_EQ(cells[5], Localize("dlg.skin_manager.source_network"));
  EXPECT_EQ(cells[6], Localize("dlg.skin_manager.local_no"));

  // A changed package shows an update; the catalogue copy stays for the next refresh.
  WriteZipSkin(user_ / "Ink.zip", Manifest("ink", ", \"version\": \"1.1\""));
  view_.chosen = W(user_ / "Ink.zip");  // the installed package itself: a refresh only
  c.OnInstallLocal();
  EXPECT_TRUE(view_.messages.empty());
  // The rewritten file no longer has the MD5 the catalogue gave, so the flag turns true without a
  // second fetch.
  EXPECT_TRUE(c.Rows()[3].updateAvailable);
  EXPECT_EQ(SkinRowCells(c.Rows()[3])[6], Localize("dlg.skin_manager.local_yes_update"));
  EXPECT_EQ(c.Selected(), 3);
}

TEST_F(SkinManagerTest, ButtonsFollowTheSelectedRow) {
  std::vector<SkinManagerRow> rows(5);
  // The values go by position. The four flags are inCatalog, installed, userInstalled and
  // updateAvailable, so a field added or moved in the row type shifts what these lines mean.
  rows[0] = {u"New", u"New", u"", u"", 2160, 0, true, false, false, false, "", u"http://x"};
  rows[1] = {u"Old", u"Old", u"", u"", 2160, 0, true, true, true, true, "aa", u"http://x"};
  rows[2] = {u"Loaded", u"L", u"", u"", 2160, 0, false, true, true, false, "", u""};
  rows[3] = {u"Shipped", u"S", u"", u"", 2160, 0, false, true, false, false, "", u""};
  rows[4] = {u"NoUrl", u"N", u"", u"", 2160, 0, true, false, false, false, "", u""};
  struct Case {
    int selected;
    SkinManagerButtons want;
  };
  // Selections -1 and 5 lie just outside the five rows and enable nothing. Row 4 is in the
  // catalogue but has no address, so there is nothing to download.
  const Case cases[] = {
      {-1, {false, false, false, false}}, {5, {false, false, false, false}},
      {0, {true, false, false, false}},   {1, {true, true, true, true}},
      {2, {false, false, true, false}},   {3, {false, false, true, false}},
      {4, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    // The loaded id is given in lower case on purpose: it must still match row 2, "Loaded", a user
    // skin that would otherwise be deletable.
    EXPECT_EQ(SkinButtonsFor(rows, c.selected, u"loaded"), c.want);
  }
}

TEST_F(SkinManagerTest, ClosingDuringTheLoadEndsTheRequestAndDropsItsResult) {
  ztest::HttpResponse stall;
  stall.stall = true;
  server_.Serve("/cat/catalog.json", stall);
  SkinManagerController c(host_, view_, Base(), &pool_);
  c.Open(window_);
  // Waits until the server holds the request, so the stop below meets a fetch that is really
  // blocked and not one that has yet to start.
  ASSERT_TRUE(server_.WaitForStalls(1));
  const uint64_t listed = c.ListRevision();
  c.StopCatalogFetch();
  EXPECT_FALSE(c.Fetching());
  // The blocked request ends at once: the task posts its (cancelled) result.
  uint64_t generation = 0;
  ASSERT_TRUE(recorder_->Wait(&generation));
  // Stopping moves the controller on to another generation, and that difference is how the task's
  // late message is recognised and ignored.
  EXPECT_NE(generation, c.Generation());
  c.OnCatalogMessage(generation);
  EXPECT_EQ(c.ListRevision(), listed);
  EXPECT_FALSE(c.CatalogLoaded());
  EXPECT_EQ(c.Status(), Localize("dlg.skin_manager.catalog_connecting"));

  // A late result of an older generation is dropped the same way.
  CatalogLoadResult late;
  // The result is marked as good and holds an entry, so its old generation is the one reason left
  // to drop it.
  late.ok = true;
  late.generation = generation;
  late.entries.emplace_back();
  late.entries.back().id = u"Late";
  c.OnCatalogLoaded(late);
  EXPECT_FALSE(c.CatalogLoaded());
}

TEST_F(SkinManagerTest, FetchStatusDotsRunTwoThreeFourOne) {
  // Step 0 ends in a single dot. Taking it off gives the bare text, and the check below makes sure
  // no second dot is left in it.
  std::u16string base = CatalogFetchDotsText(0);
  base.pop_back();
  ASSERT_FALSE(base.empty());
  EXPECT_NE(base.back(), u'.');
  ztest::HttpResponse stall;
  stall.stall = true;
  server_.Serve("/cat/catalog.json", stall);
  SkinManagerController c(host_, view_, Base(), &pool_);
  c.Open(window_);
  std::vector<size_t> dots;
  // The timer is called by hand while the stalled server keeps the fetch open. Five ticks cover
  // one full round and the wrap: 2, 3, 4, 1 and 2 again.
  for (int i = 0; i < 5; ++i) {
    c.OnFetchTimer();
    // Also guards the subtraction below: a status that starts with the base is at least as long,
    // so the unsigned difference cannot wrap round.
    ASSERT_EQ(c.Status().substr(0, base.size()), base);
    dots.push_back(c.Status().size() - base.size());
  }
  EXPECT_EQ(dots, (std::vector<size_t>{2, 3, 4, 1, 2}));
  c.StopCatalogFetch();
}

// Every refused or abandoned choice has to leave both skin folders exactly as they were; one
// accepted package follows at the end.
TEST_F(SkinManagerTest, InstallLocalChecksTheArchiveAndItsEngine) {
  const fs::path chosen = tmp_ / "chosen";
  WriteZipSkin(chosen / "Neo.zip", Manifest("Neo"));
  WriteZipSkin(chosen / "Future.zip", Manifest("F", ", \"engineMin\": 2"));
  WriteZipSkin(chosen / "Past.zip", Manifest("P", ", \"engineMax\": 1"));
  WriteZipSkin(chosen / "Evil\x01.zip", Manifest("E"));
  ASSERT_TRUE(ztest::WriteZipFixture((chosen / "Plain.zip").string(), {{"a.txt", "x"}}));
  // The bytes are those of the valid Neo.zip, so the refusal can come from nothing but the file's
  // extension.
  ztest::WriteFile(chosen / "Neo.txt", ztest::ReadFile(chosen / "Neo.zip"));
  struct Case {
    const char* file;
    SkinManagerView::Choice choice;
    std::u16string message;  // empty: none
  };
  // Future.zip asks for engine 2 while the running one is 1, and the message names both. The last
  // two cases point at a valid package, so only the returned choice decides.
  const Case cases[] = {
      {"Future.zip", SkinManagerView::Choice::Chosen,
       LocalizeFormat2("msg.skin_engine_too_new", u"2", u"1")},
      {"Plain.zip", SkinManagerView::Choice::Chosen, Localize("dlg.skin_manager.not_skin_zip")},
      {"Neo.txt", SkinManagerView::Choice::Chosen, Localize("dlg.skin_manager.not_skin_zip")},
      {"Evil\x01.zip", SkinManagerView::Choice::Chosen, Localize("dlg.skin_manager.install_fail")},
      {"Neo.zip", SkinManagerView::Choice::Failed, Localize("dlg.skin_manager.install_fail")},
      {"Neo.zip", SkinManagerView::Choice::Cancelled, u""},
  };
  SkinManagerController c(host_, view_, "", &pool_);
  c.Open(window_);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    // Covers the user and built-in folders but not "chosen", which lies outside the root.
    const auto before = ztest::SnapshotTree(tmp_ / "root");
    view_.messages.clear();
    view_.chosen = W(chosen / k.file);
    view_.choice = k.choice;
    c.OnInstallLocal();
    EXPECT_EQ(view_.messages, k.message.empty() ? std::vector<std::u16string>{}
                                                : std::vector<std::u16string>{k.message});
    EXPECT_EQ(ztest::SnapshotTree(tmp_ / "root"), before);
  }
  // engineMax 1 is no older engine: it installs, is selected, is not applied.
  view_.messages.clear();
  view_.choice = SkinManagerView::Choice::Chosen;
  view_.chosen = W(chosen / "Past.zip");
  c.OnInstallLocal();
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(fs::exists(user_ / "Past.zip"));
  // Must come before the cast: a selection of -1 would turn into a huge index.
  ASSERT_GE(c.Selected(), 0);
  EXPECT_EQ(c.Rows()[static_cast<size_t>(c.Selected())].id, u"Past");
  EXPECT_TRUE(host_.applied.empty());
}

// The rows are Classic, Ink and Aurora, so index 1 is Ink and index 0 is Classic.
TEST_F(SkinManagerTest, UseAppliesAnInstalledSkinAndNamesAFailureOnce) {
  SkinManagerController c(host_, view_, "", &pool_);
  c.Open(window_);
  c.Select(1);  // Ink
  c.OnUse();
  EXPECT_EQ(host_.loaded, u"Ink");
  EXPECT_FALSE(c.Buttons().remove);  // now the loaded skin
  struct Case {
    bool shown;  // the application told the user itself
    size_t messages;
  };
  // One failed switch gives one message in total: the controller's when the application was
  // silent, none when the application has already spoken.
  for (const Case k : {Case{false, 1}, Case{true, 0}}) {
    view_.messages.clear();
    host_.applyOk = false;
    host_.applyShown = k.shown;
    c.Select(0);
    c.OnUse();
    ASSERT_EQ(view_.messages.size(), k.messages);
    if (k.messages) {
      EXPECT_EQ(view_.messages[0], Localize("msg.skin_switch_fail"));
    }
  }
  EXPECT_EQ(host_.loaded, u"Ink");
}

TEST_F(SkinManagerTest, DeleteOnlyForUserSkinsThatAreNotLoaded) {
  host_.loaded = u"Aurora";
  SkinManagerController c(host_, view_, "", &pool_);
  c.Open(window_);
  ASSERT_EQ(Ids(c.Rows()), (std::vector<std::u16string>{u"Classic", u"Ink", u"Aurora"}));
  EXPECT_EQ(c.Selected(), 2);  // the loaded skin
  EXPECT_FALSE(c.Buttons().remove);
  // The handler is called although its button is off. It has to check for itself and return before
  // asking anything.
  c.OnDelete();
  EXPECT_TRUE(view_.questions.empty());
  c.Select(0);  // shipped
  EXPECT_FALSE(c.Buttons().remove);
  c.OnDelete();
  EXPECT_TRUE(view_.questions.empty());

  c.Select(1);
  EXPECT_TRUE(c.Buttons().remove);
  view_.answer = false;
  c.OnDelete();
  // The question names the skin by its title, "ink", and not by its id, "Ink".
  EXPECT_EQ(view_.questions, std::vector<std::u16string>{
                                 LocalizeFormat1("dlg.skin_manager.delete_confirm", u"ink")});
  EXPECT_TRUE(fs::exists(user_ / "Ink.zip"));

  // Gone between the question and the deletion: the failure is shown.
  view_.answer = true;
  view_.onConfirm = [&] { fs::remove(user_ / "Ink.zip"); };
  c.OnDelete();
  EXPECT_EQ(view_.messages, std::vector<std::u16string>{Localize("dlg.skin_manager.delete_fail")});

  // The package is put back without a new selection. The failed deletion left Ink's row selected,
  // so the same call now finds its file.
  WriteZipSkin(user_ / "Ink.zip", Manifest("ink"));
  view_.onConfirm = nullptr;
  c.OnDelete();
  EXPECT_FALSE(fs::exists(user_ / "Ink.zip"));
  EXPECT_EQ(Ids(c.Rows()), (std::vector<std::u16string>{u"Classic", u"Aurora"}));
  // With Ink gone, Aurora moves up from index 2 to 1.
  EXPECT_EQ(c.Selected(), 1);
}

TEST_F(SkinManagerTest, DownloadAndUpdateInstallReportAndReapply) {
  const std::string newInk = ZipSkinBytes(Manifest("ink", ", \"version\": \"2.0\""));
  ztest::HttpResponse ink;
  ink.body = newInk;
  server_.Serve("/cat/skins/Ink.zip", ink);
  ztest::HttpResponse neo;
  neo.body = ZipSkinBytes(Manifest("Neo", ", \"author\": \"Z\""));
  server_.Serve("/cat/skins/Neo.zip", neo);
  ztest::HttpResponse plain;
  // Starts like a zip file but is none, so the download succeeds and the check of the archive
  // fails. "Gone" in the catalogue below has no route at all and fails in the download itself.
  plain.body = "PK not really";
  server_.Serve("/cat/skins/Bad.zip", plain);
  ServeCatalog(R"({ "id": "Ink", "md5": "00000000000000000000000000000000" },
                  { "id": "Neo", "sizeBytes": 3000000 }, { "id": "Bad" }, { "id": "Gone" })");
  host_.loaded = u"Ink";
  SkinManagerController c(host_, view_, Base(), &pool_);
  OpenAndLoad(c);
  // Installed skins outside the catalogue come first, then the catalogue's, each group by title.
  // The indexes used below rest on this: 1 Aurora, 2 Bad, 3 Gone, 4 Ink, 5 Neo.
  ASSERT_EQ(Ids(c.Rows()),
            (std::vector<std::u16string>{u"Classic", u"Aurora", u"Bad", u"Gone", u"Ink", u"Neo"}));

  // A new skin: the progress starts at the expected size and ends with the bytes received.
  // Buttons pressed while the progress window shows do nothing.
  view_.duringJob = [&] {
    const int downloading = c.Selected();
    c.Select(1);  // Aurora, a user skin that could be deleted
    c.OnDelete();
    c.Select(downloading);
  };
  c.Select(5);
  ASSERT_TRUE(c.Buttons().download);
  EXPECT_FALSE(c.Buttons().downloadIsUpdate);
  c.OnDownload();
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_EQ(view_.jobStatus, Localize("dlg.skin_manager.downloading"));
  ASSERT_GE(view_.reports.size(), 2u);
  // The total starts as the catalogue's sizeBytes and is replaced by the real size, which the last
  // report shows.
  EXPECT_EQ(view_.reports[0].total, 3000000);
  EXPECT_EQ(view_.reports[0].text, Localize("dlg.skin_manager.downloading"));
  const auto size = static_cast<uint64_t>(neo.body.size());
  EXPECT_EQ(view_.reports.back().done, static_cast<int32_t>(size));
  EXPECT_EQ(view_.reports.back().total, static_cast<int32_t>(size));
  // A text is passed only when it changed.
  std::u16string last;
  // A text sent twice in a row equals the last one and fails. Unchanged texts arrive as "(same)",
  // which passes and does not replace the last real text.
  for (const FakeView::Report& r : view_.reports) {
    EXPECT_NE(r.text, last);
    if (r.text != u"(same)") last = r.text;
  }
  EXPECT_EQ(last, SkinDownloadProgressText(Localize("dlg.skin_manager.downloading"), size, size));
  const SkinManagerRow& row = c.Rows()[5];
  EXPECT_TRUE(row.installed && row.userInstalled);
  // The catalogue gives no author, so this value shows that the row was read again from the
  // installed package.
  EXPECT_EQ(row.author, u"Z");
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_TRUE(fs::exists(user_ / "Aurora"));
  view_.duringJob = nullptr;
  // Neo is new and not the loaded skin, so installing it applies nothing.
  EXPECT_TRUE(host_.applied.empty());

  // The loaded skin's update is applied again afterwards.
  c.Select(4);
  ASSERT_TRUE(c.Buttons().downloadIsUpdate);
  view_.reports.clear();
  c.OnDownload();
  EXPECT_EQ(view_.jobStatus, Localize("dlg.skin_manager.updating"));
  EXPECT_EQ(ztest::ReadFile(user_ / "Ink.zip"), newInk);
  EXPECT_EQ(c.Rows()[4].version, u"2.0");
  EXPECT_TRUE(c.Rows()[4].updateAvailable);  // still not the catalogue's MD5
  EXPECT_EQ(host_.applied, std::vector<std::u16string>{u"Ink"});

  // Failures by their code; a cancel shows nothing.
  c.Select(2);
  c.OnDownload();
  c.Select(3);
  c.OnDownload();
  EXPECT_EQ(view_.messages,
            (std::vector<std::u16string>{Localize("dlg.skin_manager.not_skin_zip"),
                                         Localize("dlg.skin_manager.download_fail")}));
  // Gone is tried once more: without the cancel it would add a third message, so the unchanged
  // count shows that the cancel kept it quiet.
  view_.cancelJob = true;
  c.Select(3);
  c.OnDownload();
  EXPECT_EQ(view_.messages.size(), 2u);
}

TEST(SkinManagerModel, TextsAndLayout) {
  // Number and unit texts depend on the language, so it is fixed before they are compared.
  SetUiLanguage("en-US");
  struct SizeCase {
    uint64_t bytes;
    const char16_t* text;
  };
  // The unit is picked before rounding: 1048575 is one byte short of a megabyte, so it stays in KB
  // and 1023.999 is rounded to 1024.0.
  for (const SizeCase& c : {SizeCase{0, u"—"}, SizeCase{1023, u"1023 B"}, SizeCase{1536, u"1.5 KB"},
                            SizeCase{1048575, u"1024.0 KB"}, SizeCase{3 << 20, u"3.00 MB"}}) {
    EXPECT_EQ(FormatSkinSize(c.bytes), c.text) << c.bytes;
  }
  EXPECT_EQ(SkinDownloadProgressText(u"Get", 1 << 20, 0), u"Get  1.00M");
  EXPECT_EQ(SkinDownloadProgressText(u"Get", 0, 5 << 19), u"Get  0.00M / 2.50M");

  // A margin of 12 runs round the window: the list is 700 - 24 = 676 wide, progress bar and Close
  // button both end at 688, and the buttons end at 388. The bar is centred on the status line,
  // both having their middle at 331.
  const SkinManagerLayout l = ComputeSkinManagerLayout(700, 400);
  EXPECT_EQ(l.list, (SkinManagerRect{12, 12, 676, 304}));
  EXPECT_EQ(l.status, (SkinManagerRect{12, 322, 548, 18}));
  EXPECT_EQ(l.progress, (SkinManagerRect{568, 324, 120, 14}));
  EXPECT_EQ(l.installLocal, (SkinManagerRect{248, 348, 156, 40}));
  EXPECT_EQ(l.close, (SkinManagerRect{580, 348, 108, 40}));
  // Taking both margins from 10 would give a width of -14, so sizes stop at a minimum of 40, even
  // though that reaches past the window.
  const SkinManagerLayout tiny = ComputeSkinManagerLayout(10, 10);
  EXPECT_EQ(tiny.list, (SkinManagerRect{12, 12, 40, 40}));
  EXPECT_EQ(tiny.status.w, 40);

  // Seven distinct values, so that any write by the failing call would show. Six pixels cannot
  // give seven columns one each, and the widths must then stay untouched.
  std::array<int, kSkinManagerColumns> widths{1, 2, 3, 4, 5, 6, 7};
  EXPECT_FALSE(SkinManagerColumnWidths(6, &widths));
  EXPECT_EQ(widths, (std::array<int, kSkinManagerColumns>{1, 2, 3, 4, 5, 6, 7}));
  ASSERT_TRUE(SkinManagerColumnWidths(676, &widths));
  // 676 is 7 times 96 with 4 left over, and the first four columns take one extra pixel each, so
  // the sum fills the list exactly.
  EXPECT_EQ(widths, (std::array<int, kSkinManagerColumns>{97, 97, 97, 97, 96, 96, 96}));
}

}  // namespace

}  // namespace skin_manager_test
