#pragma once
// The console front end of the media library: "--scan FOLDER... [--watch]" makes the folders the
// library folders (as the settings dialog does), runs the full reconcile and prints its progress,
// then the track count, the tags read, the time taken and the file types and bit-rate classes. With
// --watch it keeps the library watching and prints the count after each library task until Ctrl-C.

#include <csignal>
#include <string>
#include <vector>

// Exit codes: 0 done, 1 the library could not be opened, 2 no folders, 3 the scan's results could
// not be saved (the reason on stderr), 130 interrupted.
int RunScanCommand(const std::vector<std::string>& folders, bool watch,
                   const volatile std::sig_atomic_t* interrupted);
