#pragma once
// Plain titles of track locations (local file, ZIP track, CD track, network stream) for when no tag
// title is at hand, the white-space trim that every tag text rule uses, and the test whether an
// album text merely repeats the name of the folder that holds the track. Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>

// The text without leading and trailing tab, line feed, carriage return, space and U+3000 (the
// only white space of the tag text rules). Hands the argument's storage back.
std::u16string TrimWhitespace(std::u16string text);

// A "cd-audio://" or "cd-disc://" location.
bool IsCdLocation(std::u16string_view location);
// The track number of a "cd-audio://" or "cd-disc://" location, 0 when it does not parse.
uint32_t CdLocationTrack(std::u16string_view location);
// "Track 07".
std::u16string CdTrackTitle(uint32_t track);

// The name a location is listed under when nothing better is known: a stream's display name, a ZIP
// entry's file name, "Track 07" for a CD track, else the file name with its extension.
std::u16string TrackDisplayTitle(std::u16string_view location);

// The title standing in for a missing tag title: as TrackDisplayTitle, but a ZIP entry's name and
// a file name lose their extension.
std::u16string TrackTitleFromPath(std::u16string_view location);

// True when a local (or ZIP) track's album text is only the name of its folder, compared without
// case and white space; generic folder names such as "music" or "flac" never count.
bool IsFolderNameAlbum(std::u16string_view path, std::u16string_view albumText);
