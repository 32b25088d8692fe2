// The skin manager dialog on the headless window system: the catalogue's message reaches the
// open dialog, which then shows the merged list, closing during a stalled fetch ends it, and
// Cancel in the progress window ends a stalled download.
#include "SkinFoldersHost.h"
#include "dialogs/SkinManagerDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "ProgressTestScene.h"
#include "dialogs/MessageBox.h"
#include "dialogs/ProgressWindow.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "skin/SkinFolders.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/TreeSnapshot.h"
#include "support/ZipFixtures.h"

namespace skin_manager_dialog_test {

namespace {

namespace fs = std::filesystem;

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

using Host = dialogtest::SkinFoldersHost;

class SkinManagerDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("en-US");  // the list's texts, sizes included, come from a language
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.Start());
    fs::create_directories(builtIn_);
    fs::create_directories(user_);
    ASSERT_TRUE(ztest::WriteZipFixture(
        (user_ / "Ink.zip").string(),
        {{"skin.json", "{ \"format\": \"zelvo-skin/1\", \"title\": \"Ink\" }"},
         {"theme.css", ""}}));
  }

  // Runs check at virtual ms steps until it holds or 10 s of real time passed, then ends the
  // dialog with Close.
  void PollThenClose(std::function<bool(SkinManagerDialog&)> check, bool* held) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pollFn_ = [this, check, held, deadline] {
      auto* d = dynamic_cast<SkinManagerDialog*>(DialogWindow::Active());
      if (!d) return;
      if (check(*d)) {
        *held = true;
      } else if (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        scene_.At(10, pollFn_);
        return;
      }
      d->ClickControl(kSkinCloseId);
    };
    scene_.At(10, pollFn_);
  }

  ztest::LoopbackHttpServer server_;
  ztest::TempDir tmp_;
  fs::path user_ = tmp_ / "user";
  fs::path builtIn_ = tmp_ / "builtin";
  Host host_{{W(user_), W(builtIn_)}};
  ThreadPool pool_;
  ztest::ModalScene scene_;
  std::function<void()> pollFn_;
};

TEST_F(SkinManagerDialogTest, TheCatalogueArrivesByMessageWhileTheDialogRuns) {
  // The answer waits until the test has seen the dialog open without it.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  server_.Route("/cat/", [opened](const ztest::HttpRequestInfo&) {
    opened.wait_for(std::chrono::seconds(10));
    ztest::HttpResponse catalogue;
    catalogue.body = R"({ "format": "zelvo-skin-catalog/1", "skins": [
        { "id": "Ink", "md5": "00000000000000000000000000000000" }, { "id": "Neo" } ] })";
    return catalogue;
  });
  SkinManagerDialog dialog(host_, server_.Url("/cat/"),
                           SkinManagerController::FetchMode::Background, &pool_);
  struct Seen {
    bool connecting = false;
    bool progressShown = false;
    size_t rowsAtOpen = 0;
  } seen;
  scene_.At(1, [&] {
    seen.connecting =
        dialog.Find(kSkinStatusId)->Text() == Localize("dlg.skin_manager.catalog_connecting");
    seen.progressShown = dialog.Find(kSkinProgressId)->Visible();
    seen.rowsAtOpen = dialog.FindAs<DialogList>(kSkinListId)->RowCount();
    gate.set_value();
  });
  bool loaded = false;
  PollThenClose(
      [](SkinManagerDialog& d) {
        return d.FindAs<DialogList>(kSkinListId)->RowCount() == 2 &&
               !d.Find(kSkinProgressId)->Visible();
      },
      &loaded);
  EXPECT_EQ(dialog.RunModal(scene_.Main()), kDialogOk);
  EXPECT_TRUE(seen.connecting);
  EXPECT_TRUE(seen.progressShown);
  EXPECT_EQ(seen.rowsAtOpen, 1u);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(dialog.Find(kSkinStatusId)->Text(), Localize("dlg.skin_manager.catalog_ready"));
  const auto* list = dialog.FindAs<DialogList>(kSkinListId);
  EXPECT_EQ(list->Cells(0)[0], u"Ink");
  EXPECT_EQ(list->Cells(0)[6], Localize("dlg.skin_manager.local_yes_update"));
  EXPECT_EQ(list->Selected(), 0);  // the loaded skin
  // The loaded skin's update: the button says so; Delete is off for the loaded skin.
  EXPECT_EQ(dialog.Find(kSkinDownloadId)->Text(), Localize("dlg.skin_manager.update"));
  EXPECT_TRUE(dialog.Find(kSkinDownloadId)->Enabled());
  EXPECT_FALSE(dialog.Find(kSkinDeleteId)->Enabled());
  int total = 0;
  for (const DialogList::Column& c : list->Columns()) total += c.width;
  EXPECT_EQ(total, list->RowRect(0).w);
}

TEST_F(SkinManagerDialogTest, ClosingDuringAStalledFetchEndsItAtOnce) {
  ztest::HttpResponse stall;
  stall.stall = true;
  server_.Serve("/cat/catalog.json", stall);
  {
    SkinManagerDialog dialog(host_, server_.Url("/cat/"),
                             SkinManagerController::FetchMode::Background, &pool_);
    bool stalled = false;
    PollThenClose([&](SkinManagerDialog&) { return server_.WaitForStalls(1, 0); }, &stalled);
    EXPECT_EQ(dialog.RunModal(scene_.Main()), kDialogOk);
    EXPECT_TRUE(stalled);
    EXPECT_TRUE(dialog.Find(kSkinStatusId)->Text() ==
                Localize("dlg.skin_manager.catalog_connecting"));
  }
  // The fetch task ended with the close, not at a time-out.
  EXPECT_TRUE(pool_.WaitIdle("test", 5000));
}

TEST_F(SkinManagerDialogTest, CancelInTheProgressWindowEndsAStalledDownload) {
  ztest::HttpResponse catalogue;
  catalogue.body = R"({ "format": "zelvo-skin-catalog/1", "skins": [
      { "id": "Ink", "md5": "00000000000000000000000000000000" }, { "id": "Neo" } ] })";
  server_.Serve("/cat/catalog.json", catalogue);
  ztest::HttpResponse stalled;  // the body stops after 100 of 5000 bytes
  stalled.bodyBytes = 5000;
  stalled.stallAfterBytes = 100;
  server_.Serve("/cat/skins/Neo.zip", stalled);
  server_.Serve("/cat/skins/Ink.zip", stalled);
  std::vector<std::u16string> boxes;
  SetMessageBoxScript([&](const MessageBoxRequest& r) -> std::optional<int> {
    boxes.push_back(r.text);
    return kMessageBoxOk;
  });
  const auto before = ztest::SnapshotTree(tmp_.Path());
  // The transfers' time-outs run on a clock that stands still, so only the cancel ends them. A
  // watchdog moves it on when the downloads are still running after 20 s, so a fault fails the
  // test instead of hanging it.
  zsys::VirtualClock transferClock;
  zsys::ScopedClock scopedClock(transferClock);
  std::promise<void> finished;
  std::atomic<bool> watchdogFired{false};
  std::thread watchdog([&, done = finished.get_future()] {
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
    watchdogFired = true;
    do {
      transferClock.AdvanceMs(3'600'000);
    } while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
  });
  SkinManagerDialog dialog(host_, server_.Url("/cat/"), SkinManagerController::FetchMode::Inline,
                           &pool_);
  // A new skin and an update of the loaded one: each ends with Cancel while its body stalls.
  std::vector<bool> cancelled;
  // The poll lives as long as the test: each step schedules it again by reference.
  size_t stalls = 0;
  auto deadline = std::chrono::steady_clock::now();
  std::function<void()> poll = [&] {
    ProgressWindow* progress = ProgressWindow::Active();
    if ((!progress || !server_.WaitForStalls(stalls, 0)) &&
        std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      scene_.At(10, [&] { poll(); });
      return;
    }
    cancelled.push_back(progress != nullptr);
    if (progress) scene_.System().InjectClick(scene_.CancelButtonCentre());
  };
  const auto cancelWhenStalled = [&] {
    stalls = cancelled.size() + 1;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    scene_.At(10, [&] { poll(); });
  };
  scene_.At(10, [&] {
    auto* d = dynamic_cast<SkinManagerDialog*>(DialogWindow::Active());
    if (!d) return;
    for (const char16_t* id : {u"Neo", u"Ink"}) {
      const std::vector<SkinManagerRow>& rows = d->Controller().Rows();
      for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == id) d->Controller().Select(static_cast<int>(i));
      }
      d->Sync();
      cancelWhenStalled();
      d->ClickControl(kSkinDownloadId);
    }
    d->ClickControl(kSkinCloseId);
  });
  EXPECT_EQ(dialog.RunModal(scene_.Main()), kDialogOk);
  finished.set_value();
  watchdog.join();
  SetMessageBoxScript({});
  EXPECT_FALSE(watchdogFired);
  EXPECT_EQ(cancelled, (std::vector<bool>{true, true}));
  EXPECT_TRUE(boxes.empty());  // a cancel is no failure to report
  EXPECT_EQ(ztest::SnapshotTree(tmp_.Path()), before);
  EXPECT_TRUE(pool_.WaitIdle("test", 5000));
}

}  // namespace

}  // namespace skin_manager_dialog_test
