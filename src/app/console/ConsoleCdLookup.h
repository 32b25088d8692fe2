#pragma once
// The console front end of the CD titles: "--cd-lookup [DRIVE] [--offline]" reads the disc's table
// of contents (the first drive holding an audio disc unless DRIVE names one), prints the
// MusicBrainz disc id, the CDDB id and the TOC text, runs the CD metadata lookup (the "cd-meta"
// cache only with --offline), waits for its message and prints the album, artist, year, release
// id and one line per track, or that no titles were found (in the interface language).

#include <cstdio>
#include <string>

#include "services/CdMetadataService.h"

class ThreadPool;

// Exit codes: 0 titles found, 1 not found or no disc. pool null means ThreadPool::Instance().
int RunCdLookupCommand(const CdMetadataConfig& config, const std::string& drive, bool offline,
                       ThreadPool* pool = nullptr, std::FILE* out = stdout,
                       std::FILE* err = stderr);
