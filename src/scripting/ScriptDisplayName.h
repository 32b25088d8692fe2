#pragma once
// The short name of a script for logs: the file name of a chunk name or path without its ".lua"
// ending, blanks made "_".

#include <string>
#include <string_view>

std::string ScriptDisplayName(std::string_view text);
