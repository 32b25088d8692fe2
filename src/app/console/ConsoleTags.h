#pragma once
// The console front end of the tag service: "--tags FILE..." prints what ReadFileTags reads,
// "--set-tag key=value ... FILE..." writes through WriteFileTags (or WriteFileRating when only the
// rating is given). Keys: title, artist, album, albumartist, year, genre, comment, lyrics, track,
// rating.

#include <string>
#include <vector>

// Exit codes: 0 all done, 1 a file failed, 2 bad arguments.
int RunTagsCommand(const std::vector<std::string>& files);
int RunSetTagCommand(const std::vector<std::string>& assignments,
                     const std::vector<std::string>& files);
