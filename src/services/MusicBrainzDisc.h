#pragma once
// The MusicBrainz lookup of a CD by its disc id: the TOC text and request address, and the reading
// of the JSON reply into CD titles (one release chosen by score, then its medium of this disc).
// Every key is found with the service JSON scanners: the first occurrence at any depth.

#include <string>
#include <string_view>
#include <vector>

#include "media/CdDiscInfo.h"
#include "services/CdMetadata.h"

// "first+last+leadout" then "+start" of each TOC entry, sectors counted with the 150-sector
// lead-in.
std::u16string MusicBrainzToc(const CdRom::DiscInfo& disc);
// base + "/ws/2/discid/" + id + "?toc=" + toc + "&inc=artists+recordings+release-groups&fmt=json".
std::string MusicBrainzDiscUrl(std::string_view base, std::string_view discId,
                               std::u16string_view toc);

bool MbParseDiscReply(std::string_view reply, std::string_view discId, int discTrackCount,
                      CdMetadataResult& out);
int MbScoreRelease(std::string_view release, std::string_view discId, int discTrackCount);
std::string MbPickMedium(std::string_view release, std::string_view discId, int discTrackCount);
bool MbParseTracks(std::string_view medium, std::vector<CdMetadataTrack>& out);
std::u16string MbArtistCredit(std::string_view object);
int MbTrackCount(std::string_view object);
