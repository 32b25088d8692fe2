#pragma once
// Fonts handed over as bytes (a skin's font inside a ZIP package). The bytes are written to a
// private file (mode 0600) in a folder of this process (mode 0700) under $XDG_RUNTIME_DIR, else
// the temporary folder, and registered as a file font through PrivateFonts; removing the font
// drops the registration and deletes the file. Thread-safe.

#include <string>
#include <string_view>

namespace ztext {

// Registers font bytes. Returns the font's handle (the private file's path), or empty when the
// bytes are empty, cannot be stored, or are not a font.
std::u16string AddFontMemory(std::string_view bytes);
// Drops a font added by AddFontMemory and deletes its file. False for an unknown handle.
bool RemoveFontMemory(std::u16string_view handle);

}  // namespace ztext
