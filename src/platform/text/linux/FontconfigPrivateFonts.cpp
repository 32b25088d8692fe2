/*
 * Counts references per font file and keeps fontconfig's application font set in step with them.
 * The first add of a path registers it, and the last remove rebuilds the set from the paths still
 * held; both raise a process-wide generation counter. One mutex covers the reference map and the
 * fontconfig calls that go with it.
 */
#include "platform/text/linux/FontconfigPrivateFonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include "lib/text/PathBytes.h"

namespace ztext {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The current configuration, loaded on first use.
FcConfig* Config() {
  // FcInit runs once; if it fails, every later call gets null too.
  static const bool initialised = FcInit() == FcTrue;
  return initialised ? FcConfigGetCurrent() : nullptr;
}

std::atomic<uint64_t> g_generation{0};

}  // namespace

uint64_t FontconfigPrivateFonts::Generation() { return g_generation.load(); }

int FontconfigPrivateFonts::AddFontFile(std::u16string_view path) {
  const std::string file = PathToBytes(path);
  std::lock_guard lock(mutex_);
  if (auto it = refs_.find(file); it != refs_.end()) {
    ++it->second;
    return 1;
  }
  FcConfig* config = Config();
  if (!config || !IsRegularFile(file)) return 0;
  const auto* name = reinterpret_cast<const FcChar8*>(file.c_str());
  if (FcConfigAppFontAddFile(config, name) != FcTrue) return 0;
  refs_.emplace(file, 1);
  g_generation.fetch_add(1);
  return 1;
}

bool FontconfigPrivateFonts::RemoveFontFile(std::u16string_view path) {
  const std::string file = PathToBytes(path);
  std::lock_guard lock(mutex_);
  auto it = refs_.find(file);
  if (it == refs_.end()) return false;
  if (--it->second > 0) return true;
  refs_.erase(it);
  g_generation.fetch_add(1);
  FcConfig* config = Config();
  if (!config) return true;
  // Fontconfig drops application fonts only all at once, so the files still referenced are added
  // back one by one.
  FcConfigAppFontClear(config);
  for (const auto& [kept, count] : refs_) {
    FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(kept.c_str()));
  }
  return true;
}

}  // namespace ztext
