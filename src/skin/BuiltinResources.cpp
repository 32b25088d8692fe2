/*
 * Finds compiled-in data by a linear search through a table that tests can swap for their own.
 */
#include "skin/BuiltinResources.h"

#include "foundation/AsciiText.h"

namespace {

const BuiltinResource* g_testTable = nullptr;
size_t g_testCount = 0;

}  // namespace

// The view points into the table's data, so nothing is copied; on a miss *bytes keeps its old
// value.
bool FindBuiltinResource(std::string_view name, std::string_view* bytes) {
  const BuiltinResource* table = g_testTable ? g_testTable : kBuiltinResources;
  const size_t count = g_testTable ? g_testCount : kBuiltinResourceCount;
  for (size_t i = 0; i < count; ++i) {
    if (!EqualsNoCaseAscii(table[i].name, name)) continue;
    *bytes = std::string_view(reinterpret_cast<const char*>(table[i].bytes), table[i].size);
    return true;
  }
  return false;
}

void SetBuiltinResourcesForTesting(const BuiltinResource* table, size_t count) {
  g_testTable = table;
  g_testCount = table ? count : 0;
}
