#pragma once
// The track location a console argument names: locations with a scheme ("zip-audio://",
// "cd-audio://", "http://") stay as given; paths become absolute.

#include <string>

std::u16string ConsoleLocation(const std::string& arg);
