#pragma once
// The music store's public search API: the album search that supplies artwork addresses (read in
// reply order and asked for at 600 pixels) and the song search of the online tag lookup. The base
// address is the "musicStore" setting; an empty one turns the store off.

#include <string>
#include <string_view>
#include <vector>

#include "services/CoverImage.h"

// base + "/search?term=" + the percent-encoded term + "&media=music&entity=album&limit=20".
std::string MusicStoreAlbumSearchUrl(std::string_view base, std::string_view termUtf8);
// base + "/search?term=" + the term as the tag lookup encoded it +
// "&media=music&entity=song&limit=8".
std::string MusicStoreSongSearchUrl(std::string_view base, std::string_view encodedTerm);

// Runs the album search and gives the 600-pixel artwork addresses in reply order. False with the
// reason in *error for a store that is off, a failed request ("HTTP 503", "timed out", ...) or a
// reply without artwork.
bool SearchStoreArtwork(std::string_view base, std::string_view termUtf8,
                        std::vector<std::string>& urls, std::string* error);

// Downloads the addresses in order and decodes the first that gives a picture (longestSide as
// DecodeCoverImage takes it); *used receives its address. False when none does.
bool FetchFirstArtwork(const std::vector<std::string>& urls, int32_t longestSide, DecodedCover& out,
                       std::string* used);
