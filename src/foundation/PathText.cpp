/*
 * Rebuilds '/'-separated paths in normal form and decides whether two paths are equal. The
 * overload that takes a string over first checks whether the text is already normal, and hands
 * anything else to the view overload, which collects the names to keep and joins them again.
 * SamePath and PathKey follow the same per-unit rule of PathKeyUnit, so a comparison and a key
 * look-up agree.
 */
#include "foundation/PathText.h"

#include <algorithm>
#include <vector>

#include "foundation/Text.h"

std::u16string LexicallyNormalPath(std::u16string_view path) {
  if (path.empty()) return std::u16string();
  const bool absolute = path.front() == u'/';
  std::vector<std::u16string_view> kept;
  bool trailing = path.back() == u'/';
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == u'/') ++i;
    if (i == path.size()) break;
    size_t end = path.find(u'/', i);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view name = path.substr(i, end - i);
    const bool last = end == path.size();
    if (name == u".") {
      if (last) trailing = true;
    } else if (name == u"..") {
      if (last) trailing = true;
      // Only a real name can be taken away: "../../a/.." drops a but keeps both leading "..",
      // giving "../..", while "/../a" loses its ".." and gives "/a".
      if (!kept.empty() && kept.back() != u"..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(name);
      }
    } else {
      kept.push_back(name);
    }
    i = end;
  }
  if (kept.empty() && !absolute) return std::u16string(u".");
  std::u16string out(path.size() + 1, u'\0');
  size_t n = 0;
  if (absolute) out[n++] = u'/';
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k) out[n++] = u'/';
    kept[k].copy(out.data() + n, kept[k].size());
    n += kept[k].size();
  }
  // A final "." or ".." also sets trailing, so "a/b/.." gives "a/"; after a kept ".." no separator
  // is written.
  if (trailing && !kept.empty() && kept.back() != u"..") out[n++] = u'/';
  out.resize(n);
  return out;
}

std::u16string LexicallyNormalPath(std::u16string&& path) {
  // Every name between separators (the one after a trailing separator is the only empty one
  // allowed) is neither empty, "." nor "..".
  bool normal = !path.empty();
  for (size_t i = path.front() == u'/' ? 1 : 0; normal && i < path.size();) {
    size_t end = path.find(u'/', i);
    if (end == std::u16string::npos) end = path.size();
    const std::u16string_view name = std::u16string_view(path).substr(i, end - i);
    normal = !name.empty() && name != u"." && name != u"..";
    // Steps over the separator: "a/" then ends the loop as normal, while "a//" meets an empty
    // name.
    i = end + 1;
  }
  if (normal) return std::move(path);
  return LexicallyNormalPath(std::u16string_view(path));
}

char16_t PathKeyUnit(char16_t unit) {
  if constexpr (kCaseSensitivePaths) return unit;
  return LowerUnit(unit);
}

bool SamePath(std::u16string_view a, std::u16string_view b) {
  if constexpr (kCaseSensitivePaths) return a == b;
  // The sizes must match first, since this form of std::equal reads b for the whole length of a.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return PathKeyUnit(x) == PathKeyUnit(y); });
}

std::u16string PathKey(std::u16string_view path) {
  std::u16string key(path);
  if constexpr (!kCaseSensitivePaths) {
    for (char16_t& unit : key) unit = PathKeyUnit(unit);
  }
  return key;
}
