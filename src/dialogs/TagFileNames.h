#pragma once
// File names made from tag titles for the tag editor's rename: what a title may not carry in a
// file name, the names a file may not take, and a free name found and taken in one step.

#include <string>
#include <string_view>

// Names the tag editor's rename keeps off (compared without case): CON, PRN, AUX, NUL, COM1-9,
// LPT1-9. Files travel to systems that refuse them.
bool IsReservedDeviceName(std::u16string_view name);
// Repeatedly drops a trailing space or dot, then the leading run of spaces and dots.
std::u16string TrimDotsAndSpaces(std::u16string name);
// Control characters, < > : " / \ | ? * and unpaired surrogates become '_'; the result is trimmed
// of dots and spaces; a reserved device name gets '_' appended. May be empty.
std::u16string SanitizeFileName(std::u16string_view name);
// The stem cut on a character boundary so that stem, " (999)" and the extension fit a file name
// of 255 bytes (UTF-8), trimmed of dots and spaces again; a reserved device name the cut or the
// trim left gets '_' appended.
std::u16string FitFileStem(std::u16string_view stem, std::u16string_view extension);
// folder/stem+extension when nothing exists there, else the first free "stem (n)" for n from 2 to
// 999; empty when all are taken.
std::u16string MakeFreeFileName(std::u16string_view folder, std::u16string_view stem,
                                std::u16string_view extension);
// Renames from to the first free name of MakeFreeFileName without ever replacing an entry: a name
// taken between the check and the rename moves on to the next one. The new path, or empty when
// the rename failed or no name is free.
std::u16string RenameToFreeFileName(std::u16string_view from, std::u16string_view folder,
                                    std::u16string_view stem, std::u16string_view extension);
