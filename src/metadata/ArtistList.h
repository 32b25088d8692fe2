#pragma once
// The joined form in which a track's artists travel ("A + B"), the placeholder test for artist
// texts such as "unknown" or "未知歌手", the primary artist, and the artist name in the script of
// the interface language. Pure; any thread.

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::u16string_view kArtistJoin = u" + ";

std::u16string JoinArtists(const std::vector<std::u16string>& names);
std::vector<std::u16string> SplitArtistList(std::u16string_view text);
std::u16string FirstArtist(std::u16string_view text);
// The catalogue's display name of the first artist (the name itself when unknown).
std::u16string PrimaryArtistName(std::u16string_view text);
bool IsPlaceholderArtist(std::u16string_view text);
// "zh-TW", "zh-HK", "zh-Hant" and "zh-MO" (any case, "_" or "-").
bool IsTraditionalChineseUi(std::string_view languageCode);
std::u16string LocalizedArtistName(std::u16string_view name, std::string_view languageCode);
std::u16string LocalizedArtistList(std::u16string_view text, std::string_view languageCode);
