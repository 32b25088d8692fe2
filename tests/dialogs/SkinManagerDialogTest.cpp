// The skin manager dialog on the headless window system: the catalogue's message reaches the
// open dialog, which then shows the merged list, and closing during a stalled fetch ends it.
#include "dialogs/SkinManagerDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "ProgressTestScene.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "skin/SkinFolders.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

namespace fs = std::filesystem;

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

class Host final : public SkinManagerHost {
 public:
  explicit Host(SkinFolders folders) : folders_(std::move(folders)) {}
  std::vector<std::u16string> AvailableSkins() override { return ListAvailableSkins(folders_); }
  std::u16string SkinPath(std::u16string_view id) override { return ResolveSkinPath(folders_, id); }
  std::u16string LoadedSkinId() override { return u"Ink"; }
  bool ApplySkin(const std::u16string&, bool* shown) override {
    *shown = false;
    return true;
  }
  std::u16string UserFolder() override { return folders_.user; }

 private:
  SkinFolders folders_;
};

class SkinManagerDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

}  // namespace
