#pragma once
// The application as the skin manager dialog's tests see it: the given skin folders, "Ink"
// loaded, and every skin applied without a word.

#include <string>
#include <vector>

#include "dialogs/SkinManagerModel.h"
#include "skin/SkinFolders.h"

namespace dialogtest {

class SkinFoldersHost final : public SkinManagerHost {
 public:
  explicit SkinFoldersHost(SkinFolders folders) : folders_(std::move(folders)) {}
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

}  // namespace dialogtest
