#pragma once
// Which locations name audio: the audio-extension test used for lists, folders and archives.

#include <string>
#include <string_view>

namespace MediaSource {
class Location;
}

// True for a network stream, for a ZIP track whose entry has an audio extension, and for a path
// with an audio extension. Touches no file.
bool IsAudioFile(const MediaSource::Location& location);
bool IsAudioFile(std::u16string_view location);

// Case-insensitive test of an extension (with its dot) against the audio extensions.
bool IsAudioExtension(std::u16string_view extension);

// The open-file dialog's pattern of every playable file: "*.mp3;*.mp2;...;*.mts;*.m3u;*.m3u8".
const std::u16string& M3uFileDialogFilter();
