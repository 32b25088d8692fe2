#pragma once
// Whether the program is ending: a termination signal came, or the check the window's owner set
// says so (a close waiting for the main window). A frame being drawn asks before each program it
// would compile and before each draw (a software rasteriser compiles a program's code at its first
// draw in each state) and gives up once it is: nothing more is compiled or drawn and the frame is
// not shown, so the end does not wait for the compiles of a first frame. UI thread.

#include <functional>

// Replaces the owner's check (null: none).
void SetRenderEndCheck(std::function<bool()> check);

// The owner's check, then the termination signal.
bool RenderEndAsked();
