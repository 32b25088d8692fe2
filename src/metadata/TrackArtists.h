#pragma once
// The artists of a track as a list of names, from its artist and album-artist tags, the title its
// location gives and its folder, with the artist catalogue's help: the same artist comes out the
// same however a tag, a file name or a folder writes it. Pure apart from the catalogue's one load.

#include <string>
#include <string_view>
#include <vector>

// Without junk tokens; of two or more names only those the catalogue knows, when it knows any.
std::vector<std::u16string> KeepKnownArtists(const std::vector<std::u16string>& names);
// The same without dropping junk.
std::vector<std::u16string> PreferKnownArtists(const std::vector<std::u16string>& names);
std::vector<std::u16string> GuessArtistsFromStem(std::u16string_view locationTitle);
std::vector<std::u16string> ArtistsFromFolderName(std::u16string_view folderName);
std::vector<std::u16string> SplitArtistField(std::u16string_view tagText);
// Placeholders, junk and repeats dropped, weak names expanded or dropped; a single name that is a
// whole "x - y" file name empties the list.
std::vector<std::u16string> CleanArtistList(std::u16string_view album,
                                            const std::vector<std::u16string>& names,
                                            std::u16string_view creditText);
std::vector<std::u16string> ArtistsFromTagFields(std::u16string_view artistTag,
                                                 std::u16string_view albumArtistTag,
                                                 std::u16string_view album);
// Tags first, then the location title (callers pass TrackTitleFromPath of the location), then the
// name of the folder that holds a local file.
std::vector<std::u16string> ResolveTrackArtists(std::u16string_view artistTag,
                                                std::u16string_view albumArtistTag,
                                                std::u16string_view locationTitle,
                                                std::u16string_view album,
                                                std::u16string_view location);
// The same joined with " + ".
std::u16string ResolveTrackArtistsText(std::u16string_view artistTag,
                                       std::u16string_view albumArtistTag,
                                       std::u16string_view locationTitle, std::u16string_view album,
                                       std::u16string_view location);
