#pragma once
// The start-up's steps on the monotonic clock (milliseconds since the machine started, so another
// process can set them against the moment it started this one). The program marks each step as it
// passes it and logs the marks as one line once the first frame is on the screen. Any thread.

#include <string>

// Notes that the named step (a string literal) ended now; marks after the first 16 are dropped.
void MarkStartupStep(const char* step);

// "startup main=81234.5 display=81240.1 ...": the marks in the order they came, in milliseconds.
std::string StartupStepsText();
