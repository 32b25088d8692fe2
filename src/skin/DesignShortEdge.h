#pragma once
// The short edge, in pixels, of the screen the loaded skin was drawn for: the reference that the
// monitor UI scale divides by. 2160 at start; each skin load sets it back to 2160 and then to
// the manifest's value when that is positive. Any thread reads it.

#include <cstdint>

int32_t ReferenceShortEdge();
void SetReferenceShortEdge(int32_t pixels);
