#pragma once
// The placeholders of the command forms the usage shows ("FILE", "PATH", "files..."), said in the
// interface language; options, values and examples stay as typed.

#include <string>
#include <string_view>

// A command form ("--cover FILE [--artist A]", "insert:ROW:PATH") with its placeholders in the
// interface language ("--cover DATEI [--artist INTERPRET]" in German).
std::string LocalizeUsagePlaceholders(std::string_view form);
