#pragma once
// Private fonts over fontconfig's application font set of the current configuration. Fontconfig
// can only clear the whole set, so a removal rebuilds it from the files that are still held.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/text/PrivateFonts.h"

namespace ztext {

class FontconfigPrivateFonts final : public PrivateFonts {
 public:
  int AddFontFile(std::u16string_view path) override;
  bool RemoveFontFile(std::u16string_view path) override;

  // Advances whenever the application font set changes, so font lookups cached before know to
  // look again. Any thread.
  static uint64_t Generation();

 private:
  std::mutex mutex_;
  std::map<std::string, int> refs_;  // UTF-8 path -> references; guarded by mutex_
};

}  // namespace ztext
