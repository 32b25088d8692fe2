#pragma once
// The track location a console argument names: stream, ZIP and CD locations as given, anything else
// as an absolute, lexically normal path (defined beside the console's play list, which tells the
// locations apart).

#include <string>

std::u16string ConsoleLocation(const std::string& arg);
