/*
 * Orders library pane rows by name or track count, comparing names with ICU in the user's locale.
 * SortLibraryRows makes two collation keys per row, sorts a list of indices through them and then
 * moves the rows into place, so ICU runs per row and not per comparison. LibraryPaneRowNameLess
 * applies the same three steps to two single rows directly, so it and KeyedNameLess must change
 * together. Both get the locale from UserCollationLocale, which keeps its first answer while the
 * program runs.
 */
#include "browser/LibraryRowOrder.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>

#include "browser/TextMatching.h"
#include "foundation/Text.h"
#include "lib/icu/Collator.h"
#include "platform/sys/System.h"

const std::string& UserCollationLocale() {
  static const std::string locale = [] {
    std::string name = zsys::UserLocaleName();
    // Cuts at the first dot or at sign, so "de_DE@euro" gives "de_DE".
    const size_t cut = name.find_first_of(".@");
    if (cut != std::string::npos) name.resize(cut);
    return name == "C" || name == "POSIX" ? std::string() : name;
  }();
  return locale;
}

namespace {

// -1, 0 or 1; 0 also when the comparison failed (the next key decides).
int Collate(std::u16string_view a, std::u16string_view b) {
  return zicu::CollateIgnoringCase(a, b, UserCollationLocale()).value_or(0);
}

// A row's two name keys, made once per sort.
struct RowKeys {
  std::string sortKey;
  std::string name;
};

RowKeys KeysOf(const LibraryPaneRow& row) {
  const std::string& locale = UserCollationLocale();
  RowKeys keys;
  // A key that could not be made is empty and sorts before the others; between two such rows the
  // next key decides.
  keys.sortKey = zicu::CollationKeyIgnoringCase(SortKeyOf(row.displayName), locale).value_or("");
  keys.name = zicu::CollationKeyIgnoringCase(row.displayName, locale).value_or("");
  return keys;
}

// LibraryPaneRowNameLess through the rows' keys.
bool KeyedNameLess(const RowKeys& ka, const LibraryPaneRow& a, const RowKeys& kb,
                   const LibraryPaneRow& b) {
  // ICU collation keys are made for plain byte comparison, which is what compare does.
  if (const int r = ka.sortKey.compare(kb.sortKey); r != 0) return r < 0;
  if (const int r = ka.name.compare(kb.name); r != 0) return r < 0;
  return CompareNoCase(a.categoryKey, b.categoryKey) < 0;
}

}  // namespace

bool LibraryPaneRowNameLess(const LibraryPaneRow& a, const LibraryPaneRow& b) {
  if (const int r = Collate(SortKeyOf(a.displayName), SortKeyOf(b.displayName)); r != 0)
    return r < 0;
  if (const int r = Collate(a.displayName, b.displayName); r != 0) return r < 0;
  return CompareNoCase(a.categoryKey, b.categoryKey) < 0;
}

void SortLibraryRows(std::vector<LibraryPaneRow>& rows, int32_t mode) {
  if (rows.size() < 2) return;
  std::vector<RowKeys> keys;
  keys.reserve(rows.size());
  for (const LibraryPaneRow& row : rows) keys.push_back(KeysOf(row));
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  const auto nameLess = [&](size_t a, size_t b) {
    return KeyedNameLess(keys[a], rows[a], keys[b], rows[b]);
  };
  switch (mode) {
    case kCategoryNameDescending:
      // The arguments are swapped rather than the result negated, so equal rows still compare as
      // not less, as std::sort requires.
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return nameLess(b, a); });
      break;
    case kCategoryCountAscending:
    case kCategoryCountDescending: {
      const bool ascending = mode == kCategoryCountAscending;
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const uint64_t ca = rows[a].trackCount;
        const uint64_t cb = rows[b].trackCount;
        // Equal counts go by ascending name in both directions: A with 5, B with 5 and C with 9
        // sort descending as C, A, B.
        if (ca != cb) return ascending ? ca < cb : ca > cb;
        return nameLess(a, b);
      });
      break;
    }
    default:
      std::sort(order.begin(), order.end(), nameLess);
      break;
  }
  std::vector<LibraryPaneRow> sorted;
  sorted.reserve(rows.size());
  // Each index occurs once in order, so no row is moved from twice.
  for (size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}
