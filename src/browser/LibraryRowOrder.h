#pragma once
// The order of a category view's rows: by name in the user's locale (case ignored), by name
// reversed, or by track count either way with equal counts by name. UI thread by use.

#include <cstdint>
#include <string>
#include <vector>

#include "windows/LibraryPaneRow.h"

// The category sort modes (session key "libraryCategorySort").
enum CategorySortMode : int32_t {
  kCategoryNameAscending = 0,
  kCategoryNameDescending = 1,
  kCategoryCountAscending = 2,
  kCategoryCountDescending = 3,
};

// The user's locale as ICU spells it ("zh_CN.UTF-8" -> "zh_CN"; "" for C and POSIX), read once.
const std::string& UserCollationLocale();

// a before b: the sort keys of the names in the user's locale, then the names themselves, then
// the category keys ignoring case.
bool LibraryPaneRowNameLess(const LibraryPaneRow& a, const LibraryPaneRow& b);
// Sorts the rows by a CategorySortMode (any other value sorts by name).
void SortLibraryRows(std::vector<LibraryPaneRow>& rows, int32_t mode);
