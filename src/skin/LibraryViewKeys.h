#pragma once
// The keys of the library views: the names of their icons ("icons/library_view/<key>.png",
// built-in "LIBVIEW_<KEY>") and of the views in the panes' tables.

#include <string_view>

namespace libview {

inline constexpr std::string_view kNowPlaying = "now_playing";
inline constexpr std::string_view kPlaylists = "playlists";
inline constexpr std::string_view kArtists = "artists";
inline constexpr std::string_view kAlbums = "albums";
inline constexpr std::string_view kGenres = "genres";
inline constexpr std::string_view kYears = "years";
inline constexpr std::string_view kDecades = "decades";
inline constexpr std::string_view kFolders = "folders";
inline constexpr std::string_view kRatings = "ratings";
inline constexpr std::string_view kFileTypes = "file_types";
inline constexpr std::string_view kBitrates = "bitrates";
inline constexpr std::string_view kMostPlayed = "most_played";
inline constexpr std::string_view kRecentlyPlayed = "recently_played";
inline constexpr std::string_view kFavorites = "favorites";

}  // namespace libview
