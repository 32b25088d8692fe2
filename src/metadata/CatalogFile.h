#pragma once
// The packed artist catalogue file "catalog.dat": the magic "ZVART01" and a zero byte, the JSON
// text's length as an unsigned 64-bit little-endian count, then the JSON text as one zlib stream.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char16_t kCatalogFileName[] = u"catalog.dat";
inline constexpr uint64_t kMaxCatalogJsonBytes = 0x1000000;  // 16 MiB
inline constexpr int kCatalogDeflateLevel = 9;

// The first of the executable's folder and its seven nearest ancestors whose "data" folder holds
// catalog.dat; empty when none does.
std::u16string FindCatalogFile();
std::u16string FindCatalogFileFrom(std::u16string_view startDir);

// The JSON text of a catalogue file; empty when the file is missing, malformed, out of range or
// damaged. A leading UTF-8 byte-order mark is skipped.
std::string ReadCatalogBlob(std::u16string_view path);
std::string UnpackCatalogBlob(std::string_view bytes);
// The file bytes for a JSON text (the same text always gives the same bytes).
std::string PackCatalogJson(std::string_view json, int level = kCatalogDeflateLevel);
