// Installing skin packages from disk into a skins folder, and removing them.
#include "dialogs/SkinPackageInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "support/TempDir.h"
#include "support/TreeSnapshot.h"
#include "support/ZipFixtures.h"

namespace skin_package_install_test {

namespace {

namespace fs = std::filesystem;

// It names just the format, so the refused archives that contain it are refused for their other
// entry, such as "../x", and not for lacking a manifest.
constexpr char kManifest[] = "{ \"format\": \"zelvo-skin/1\" }";

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

// Each test gets a root folder with two neighbours: the skins folder and an outside folder whose
// keep.txt shows whether something escaped. The archives to install lie in "chosen", beside root,
// so building them does not alter what Tree() sees.
class SkinPackageInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(user_);
    ztest::WriteFile(outside_ / "keep.txt", "outside");
  }
  // A failed write is recorded with EXPECT and the path is still returned, because ASSERT cannot
  // be used in a function that returns a value.
  fs::path Zip(const std::string& name, const std::vector<ztest::ZipFixtureEntry>& entries) {
    const fs::path p = tmp_ / "chosen" / name;
    fs::create_directories(p.parent_path());
    EXPECT_TRUE(ztest::WriteZipFixture(p.string(), entries));
    return p;
  }
  // Covers the skins folder and its neighbour together, so one comparison shows both leftovers in
  // the first and damage in the second.
  std::map<std::string, std::string> Tree() const { return ztest::SnapshotTree(tmp_ / "root"); }

  // Must stay declared before user_ and outside_, whose initialisers build their paths from it.
  ztest::TempDir tmp_;
  fs::path user_ = tmp_ / "root" / "skins";
  fs::path outside_ = tmp_ / "root" / "outside";
};

TEST_F(SkinPackageInstall, CheckedCopyReplacesThePackage) {
  ztest::WriteFile(user_ / "Ink.zip", "old");
  const fs::path chosen = Zip("Ink.zip", {{"skin.json", kManifest}, {"theme.css", "a { }"}});
  EXPECT_EQ(InstallSkinPackageFile(W(user_), u"Ink", W(chosen)), SkinInstallResult::Installed);
  EXPECT_EQ(ztest::ReadFile(user_ / "Ink.zip"), ztest::ReadFile(chosen));
  EXPECT_FALSE(fs::exists(user_ / "Ink.zip.partial"));

  // Choosing the installed package itself changes nothing.
  const auto before = Tree();
  // Source and target are the same file here, so a copy that emptied the target first would lose
  // the package.
  EXPECT_EQ(InstallSkinPackageFile(W(user_), u"Ink", W(user_ / "Ink.zip")),
            SkinInstallResult::Installed);
  EXPECT_EQ(Tree(), before);
}

TEST_F(SkinPackageInstall, RefusedPackagesLeaveEverythingAsItWas) {
  ztest::WriteFile(user_ / "Ink.zip", "old");
  const fs::path good = Zip("good.zip", {{"skin.json", kManifest}});
  fs::create_directories(tmp_ / "chosen" / "folder.zip");
  ztest::WriteFile(tmp_ / "chosen" / "text.zip", "not an archive");
  struct Case {
    const char* name;
    std::u16string id;
    fs::path source;
    SkinInstallResult result;
  };
  // The Zip() calls run while this array is built, before the first snapshot. The last three cases
  // use a good archive, so the id alone makes them fail, and with Failed where a bad archive gives
  // NotSkin.
  const Case cases[] = {
      {"no skin", u"Ink", Zip("plain.zip", {{"readme.txt", "x"}}), SkinInstallResult::NotSkin},
      {"parent entry", u"Ink", Zip("p.zip", {{"skin.json", kManifest}, {"../x", "y"}}),
       SkinInstallResult::NotSkin},
      {"absolute entry", u"Ink", Zip("a.zip", {{"skin.json", kManifest}, {"/x", "y"}}),
       SkinInstallResult::NotSkin},
      {"not an archive", u"Ink", tmp_ / "chosen" / "text.zip", SkinInstallResult::NotSkin},
      {"missing", u"Ink", tmp_ / "chosen" / "none.zip", SkinInstallResult::NotSkin},
      {"a folder", u"Ink", tmp_ / "chosen" / "folder.zip", SkinInstallResult::NotSkin},
      {"unsafe id", u"../outside/Ink", good, SkinInstallResult::Failed},
      {"control character", u"In\nk", good, SkinInstallResult::Failed},
      {"empty id", u"", good, SkinInstallResult::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Tree();
    EXPECT_EQ(InstallSkinPackageFile(W(user_), c.id, W(c.source)), c.result);
    EXPECT_EQ(Tree(), before);
  }
}

TEST_F(SkinPackageInstall, FailedRenameKeepsTheOldPackageAndDropsThePartial) {
  ztest::WriteFile(user_ / "Ink.zip", "old");
  const fs::path chosen = Zip("Ink.zip", {{"skin.json", kManifest}});
  const auto before = Tree();
  {
    // Just the rename fails, with EIO; 0 lets the other operations through, so the copy gets as
    // far as its last step. The injector ends with this block, before the second install needs a
    // working rename.
    zfs::ScopedFaultInjector fault(
        [](zfs::FsOp op, std::u16string_view) { return op == zfs::FsOp::Rename ? EIO : 0; });
    EXPECT_EQ(InstallSkinPackageFile(W(user_), u"Ink", W(chosen)), SkinInstallResult::Failed);
  }
  EXPECT_EQ(Tree(), before);

  // A link left under the partial name is replaced, never written through.
  fs::create_symlink(outside_ / "keep.txt", user_ / "Ink.zip.partial");
  EXPECT_EQ(InstallSkinPackageBytes(W(user_), u"Ink", ztest::ReadFile(chosen)),
            SkinInstallResult::Installed);
  EXPECT_EQ(ztest::ReadFile(outside_ / "keep.txt"), "outside");
  // symlink_status looks at the link itself. Plain exists() would follow it and report a dangling
  // link as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(user_ / "Ink.zip.partial")));
}

TEST_F(SkinPackageInstall, DeleteRemovesPackageAndFolderOfTheIdOnly) {
  struct Case {
    const char* name;
    bool zip;
    bool folder;
    std::u16string id;
    bool ok;
  };
  const Case cases[] = {
      {"package only", true, false, u"Ink", true},
      {"folder with content", false, true, u"Ink", true},
      {"both", true, true, u"Ink", true},
      {"nothing there", false, false, u"Ink", false},
      {"unsafe id", true, true, u"../outside", false},
  };
  // The cases share one skins folder, hence the clean-up at the end of each pass. For the unsafe
  // id, "../outside" leads from the skins folder to a folder that really exists, so a delete that
  // followed it would take keep.txt along.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.zip) ztest::WriteFile(user_ / "Ink.zip", "zip");
    if (c.folder) ztest::WriteFile(user_ / "Ink" / "images" / "a.png", "png");
    ztest::WriteFile(user_ / "Other.zip", "other");
    const auto before = Tree();
    EXPECT_EQ(DeleteSkinPackage(W(user_), c.id), c.ok);
    if (c.ok) {
      EXPECT_FALSE(fs::exists(user_ / "Ink.zip"));
      EXPECT_FALSE(fs::exists(user_ / "Ink"));
    } else {
      EXPECT_EQ(Tree(), before);
    }
    EXPECT_EQ(ztest::ReadFile(user_ / "Other.zip"), "other");
    EXPECT_EQ(ztest::ReadFile(outside_ / "keep.txt"), "outside");
    fs::remove_all(user_ / "Ink");
    fs::remove_all(user_ / "Ink.zip");
  }
}

}  // namespace

}  // namespace skin_package_install_test
