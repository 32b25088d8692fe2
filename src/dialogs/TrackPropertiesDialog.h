#pragma once
// The track properties window: a read-only, copyable report on one track (what kind of location
// it is, where, how large, what its decoder says and all its tags) and a button that shows the
// file in its folder in the desktop's file manager. UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/TrackInfo.h"
#include "platform/window/WindowTypes.h"

class ScriptedDialog;

inline constexpr int32_t kTrackPropsReportId = 5810;
inline constexpr int32_t kTrackPropsOpenFolderId = 5811;
inline constexpr int32_t kTrackPropsCloseId = 5812;

enum class TrackLocationKind : int32_t { File = 0, Url = 1, Cd = 2, Zip = 3 };

// Network stream, else CD track ("cd-audio://", "cd-disc://"), else ZIP member, else file.
TrackLocationKind ClassifyTrackLocation(std::u16string_view path);
// "—" for -1; "1023 B"; "1.5 KB (1536 B)"; "1.00 MB (1048576 B)"; "1.00 GB (…)".
std::u16string FormatTrackSize(int64_t bytes);
// "—" up to 0; "320 kbps" below 1,000,000 b/s; "1.41 Mbps" from there.
std::u16string FormatTrackBitRate(int64_t bitsPerSecond);
// "—" up to 0; "44100 Hz"; "48 kHz" for whole kilohertz.
std::u16string FormatTrackSampleRate(int32_t hz);
// "—" when not positive or not finite; "1:00" for 59.6 s; "1:02:05" for 3725 s.
std::u16string FormatTrackDuration(double seconds);
// Bytes of the track; -1 when no size can be had (streams, a library CD track, a failed read).
int64_t TrackFileSize(std::u16string_view path, TrackLocationKind kind);
std::u16string TrackLocationText(std::u16string_view path, TrackLocationKind kind);
// The report, lines joined with CR LF. playing: the player's description when the player has
// exactly this path open (else the track is opened with a decoder of its own).
std::u16string BuildTrackPropertiesReport(const std::u16string& path, const TrackInfo* playing);

// Runs the window modally over owner with the application's windows disabled; nothing for an
// empty path. Returns how it ended (1, 2 or 5812).
int ShowTrackPropertiesDialog(zwin::WindowHandle owner, const std::u16string& path,
                              const TrackInfo* playing);

// zelvo --dialog properties FILE
std::unique_ptr<ScriptedDialog> MakeTrackPropertiesDialogScript(
    const std::vector<std::string>& args);
