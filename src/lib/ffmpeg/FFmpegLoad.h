#pragma once
// Loading FFmpeg's libraries ahead of their first use, for code that does not call FFmpeg itself
// (and so does not include its headers).

namespace zff {

// Maps the libraries and fills the function table on the calling thread, unless that was done.
// A thread that needs FFmpeg while another loads it waits until the load is done.
void Load();

// The libraries are loaded (Load or a first use has returned). Any thread.
bool Loaded();

}  // namespace zff
