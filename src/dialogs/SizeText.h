#pragma once
// Sizes of files as the interface language writes them.

#include <string>

enum class SizeUnit { kBytes, kKilobytes, kMegabytes, kGigabytes };

// A size in bytes, kilobytes, megabytes or gigabytes: the value with the given digits after the
// language's decimal separator, and the language's unit ("1,5 Ko").
std::u16string LocalizeSize(double value, int digits, SizeUnit unit);
