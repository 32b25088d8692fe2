#pragma once
// The pieces of the settings dialog's commands that stand on their own: the lyrics cache reset,
// the suggested name and the chooser of a log archive.

#include <string>
#include <vector>

#include "platform/sys/System.h"
#include "platform/window/WindowTypes.h"

// Empties the lyrics cache folder and makes it again (with missing parents); true when the
// folder exists afterwards. Refused, with nothing removed, for an empty path, a file-system
// root, a symbolic link, and a folder that is one of the kept folders or holds one (the home and
// data folders). The removal never follows a link out of the folder.
bool ClearLyricsCacheFolder(const std::u16string& folder, const std::vector<std::u16string>& kept);

// "Zelvo-logs-YYYYMMDD-HHMMSS.zip" of a local time.
std::u16string SuggestedLogArchiveName(const zsys::LocalTime& time);

// The save chooser of a log archive: ZIP files first, then all files; the suggested name; an
// existing file replaced only after the user agreed; ".zip" added to a bare name. A scripted
// answer ("choose:PATH") comes first. False on Cancel or any failure.
bool PickLogArchivePath(zwin::WindowHandle owner, const std::string& language,
                        std::u16string* path);
