#include "browser/PathLists.h"

#include <string_view>
#include <unordered_set>

namespace {

constexpr size_t kCancelCheckEvery = 4096;

std::u16string AsciiLowerKey(std::u16string_view path) {
  std::u16string key(path);
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  return key;
}

}  // namespace

PathList DedupeImportPaths(const PathList& existing, const PathList& batch, const bool* cancel) {
  std::unordered_set<std::u16string> keys;
  keys.reserve(existing.size() + batch.size());
  for (const std::u16string& path : existing) {
    if (!path.empty()) keys.insert(AsciiLowerKey(path));
  }
  PathList out;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (cancel && (i + 1) % kCancelCheckEvery == 0 && *cancel) return {};
    const std::u16string& path = batch[i];
    if (path.empty()) continue;
    if (keys.insert(AsciiLowerKey(path)).second) out.push_back(path);
  }
  return out;
}
