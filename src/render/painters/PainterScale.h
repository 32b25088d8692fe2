#pragma once
// Design lengths of the painters (font sizes, line heights) become window pixels through the UI
// scale of the main window's monitor. The application installs that scaling once it has a main
// window; until then, and in tests that install none, lengths pass unchanged. UI thread.

#include <cstdint>
#include <functional>

using DesignLengthScaler = std::function<int32_t(int32_t designLength)>;

// Installs the scaling (an empty function restores lengths as they are).
void SetPainterScaler(DesignLengthScaler scaler);
// A design length in window pixels.
int32_t ScalePainterLength(int32_t designLength);
