#pragma once
// The console front end of the display rules: "--resolve [--lang CODE] FILE..." prints each file's
// display title and artists as the lists show them, for the interface language CODE ("system" by
// default: display names, no script preference).

#include <string>
#include <vector>

// Exit codes: 0 all files read (a file without tags included), 1 a file could not be read (its
// title and artists still come from its name and folder), 2 no files.
int RunResolveCommand(const std::string& languageCode, const std::vector<std::string>& files);
