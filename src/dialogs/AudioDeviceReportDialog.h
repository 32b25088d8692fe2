#pragma once
// The audio-device report window: the report text (AudioDeviceReport.h) in a read-only text
// control, built once when it opens, and a Close button. UI thread.

#include <memory>

#include "dialogs/AudioDeviceReport.h"
#include "platform/window/WindowTypes.h"

class ScriptedDialog;

inline constexpr int32_t kDeviceReportTextId = 5802;

// Runs the report modally over owner with the application's windows disabled; returns 1 or 2.
int ShowAudioDeviceReport(zwin::WindowHandle owner, const AudioOutputState& output);

std::unique_ptr<ScriptedDialog> MakeAudioDeviceReportDialogScript();
