/*
 * Keeps reference counts for font paths in memory and logs the calls, without loading any font.
 */
#include "platform/text/sim/RecordingPrivateFonts.h"

namespace ztext {

int RecordingPrivateFonts::AddFontFile(std::u16string_view path) {
  std::lock_guard lock(mutex_);
  // Logged before the outcome is known, so failed additions appear in the log too.
  calls_.push_back({true, std::u16string(path)});
  if (failing_.count(std::u16string(path))) return 0;
  ++refs_[std::u16string(path)];
  // Unlike refs_, this count does not go down on removal.
  ++adds_[std::u16string(path)];
  return 1;
}

bool RecordingPrivateFonts::RemoveFontFile(std::u16string_view path) {
  std::lock_guard lock(mutex_);
  calls_.push_back({false, std::u16string(path)});
  auto it = refs_.find(path);
  if (it == refs_.end()) return false;
  // Erased at zero, so one removal too many finds nothing and returns false.
  if (--it->second == 0) refs_.erase(it);
  return true;
}

void RecordingPrivateFonts::FailPath(std::u16string path) {
  std::lock_guard lock(mutex_);
  failing_.insert(std::move(path));
}

std::vector<RecordingPrivateFonts::Call> RecordingPrivateFonts::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int RecordingPrivateFonts::References(std::u16string_view path) const {
  std::lock_guard lock(mutex_);
  const auto it = refs_.find(path);
  return it == refs_.end() ? 0 : it->second;
}

int RecordingPrivateFonts::AddCount(std::u16string_view path) const {
  std::lock_guard lock(mutex_);
  const auto it = adds_.find(path);
  return it == adds_.end() ? 0 : it->second;
}

}  // namespace ztext
