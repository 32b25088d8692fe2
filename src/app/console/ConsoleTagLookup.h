#pragma once
// The console front end of the online tag lookup: "--tag-lookup TITLE [ARTIST]" prints the
// candidates as the pick list shows them, numbered from 1, or "no candidates".

#include <cstdio>
#include <string>

#include "services/TagLookup.h"

// Exit codes: 0 candidates printed, 1 none. pool null means ThreadPool::Instance().
int RunTagLookupCommand(const TagLookupConfig& config, const std::string& title,
                        const std::string& artist, ThreadPool* pool = nullptr,
                        std::FILE* out = stdout);
