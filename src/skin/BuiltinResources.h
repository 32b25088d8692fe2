#pragma once
// Data files compiled into the program (the library-view icons as PNG files), found by name
// ignoring ASCII case. The table is generated at build time by tools/libview-icons.

#include <cstddef>
#include <string_view>

struct BuiltinResource {
  const char* name;  // "LIBVIEW_ALBUMS"
  const unsigned char* bytes;
  size_t size;
};

extern const BuiltinResource kBuiltinResources[];
extern const size_t kBuiltinResourceCount;

// The bytes of the named resource; false when the program has none of that name.
bool FindBuiltinResource(std::string_view name, std::string_view* bytes);

// Tests: look resources up in this table instead (null restores the program's own).
void SetBuiltinResourcesForTesting(const BuiltinResource* table, size_t count);
