#pragma once
// What the console prints of the library's browse values after a scan: the file types and the
// bit-rate classes with their track counts, in the order the library panes list them (the empty
// value, under its unknown label, last).

#include <cstdio>

class MediaLibrary;

void PrintLibraryClasses(MediaLibrary& library, std::FILE* out);
