#pragma once
// Hand-built tagged files for the tag tests: ID3v2 tags frame by frame in front of a run of MPEG
// frames, and FLAC files block by block. Built here byte by byte, independently of the code under
// test.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lib/text/Utf.h"

namespace tagtest {

inline std::u16string W(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string Syncsafe(uint32_t v) {
  return Bytes({static_cast<int>((v >> 21) & 0x7F), static_cast<int>((v >> 14) & 0x7F),
                static_cast<int>((v >> 7) & 0x7F), static_cast<int>(v & 0x7F)});
}

inline std::string Be32(uint32_t v) {
  return Bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
}

inline std::string Le32(uint32_t v) {
  return Bytes({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)});
}

inline std::string Utf16Le(std::u16string_view text) {
  std::string s;
  for (char16_t c : text) {
    s.push_back(static_cast<char>(c & 0xFF));
    s.push_back(static_cast<char>(c >> 8));
  }
  return s;
}

// One frame: ID, size (plain for version 3, syncsafe for 4), flags, body.
inline std::string Frame(const std::string& id, const std::string& body, int major = 3,
                         int formatFlags = 0) {
  return id +
         (major >= 4 ? Syncsafe(static_cast<uint32_t>(body.size()))
                     : Be32(static_cast<uint32_t>(body.size()))) +
         Bytes({0, formatFlags}) + body;
}

// Text frame bodies.
inline std::string Latin1Text(const std::string& text) { return std::string(1, '\0') + text; }
inline std::string Utf8Text(const std::string& text) { return std::string(1, '\x03') + text; }
inline std::string Utf16Text(std::u16string_view text) {
  return Bytes({1, 0xFF, 0xFE}) + Utf16Le(text);
}
// COMM / USLT body with a Latin-1 description.
inline std::string Described(const std::string& description, const std::string& text) {
  return std::string(1, '\0') + "eng" + description + std::string(1, '\0') + text;
}
// TXXX body with a Latin-1 description.
inline std::string Txxx(const std::string& description, const std::string& value) {
  return std::string(1, '\0') + description + std::string(1, '\0') + value;
}
inline std::string Popm(const std::string& email, int rating) {
  return email + std::string(1, '\0') + Bytes({rating});
}

// A whole tag around frames.
inline std::string Id3Tag(const std::string& frames, int major = 3, int flags = 0) {
  return "ID3" + Bytes({major, 0, flags}) + Syncsafe(static_cast<uint32_t>(frames.size())) + frames;
}

// MPEG-1 Layer III frames, 128 kbit/s at 44100 Hz (417 bytes each): header FF FB 90 00 and a
// recognisable filler.
inline std::string Mp3Audio(int frames = 8) {
  std::string s;
  for (int f = 0; f < frames; ++f) {
    std::string frame = Bytes({0xFF, 0xFB, 0x90, 0x00});
    for (int i = 4; i < 417; ++i) frame.push_back(static_cast<char>((i * 7 + f) & 0x7F));
    s += frame;
  }
  return s;
}

// A 128-byte ID3v1.1 trailer with Latin-1 fields.
inline std::string Id3v1(const std::string& title, const std::string& artist, int track,
                         int genre = 255) {
  std::string t(128, '\0');
  t.replace(0, 3, "TAG");
  t.replace(3, std::min<size_t>(title.size(), 30), title.substr(0, 30));
  t.replace(33, std::min<size_t>(artist.size(), 30), artist.substr(0, 30));
  t[126] = static_cast<char>(track);
  t[127] = static_cast<char>(genre);
  return t;
}

// FLAC metadata block: header (last flag, type, 24-bit length) and body.
struct FlacBlockSpec {
  int type;
  std::string body;
};

inline std::string VorbisCommentBody(const std::string& vendor,
                                     const std::vector<std::string>& entries, int count = -1) {
  std::string s = Le32(static_cast<uint32_t>(vendor.size())) + vendor;
  s += Le32(static_cast<uint32_t>(count < 0 ? entries.size() : count));
  for (const auto& e : entries) s += Le32(static_cast<uint32_t>(e.size())) + e;
  return s;
}

inline std::string StreamInfoBody() {
  std::string s;
  for (int i = 0; i < 34; ++i) s.push_back(static_cast<char>(0x10 + i));
  return s;
}

inline std::string FlacFile(const std::vector<FlacBlockSpec>& blocks, const std::string& audio) {
  std::string s = "fLaC";
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto n = static_cast<uint32_t>(blocks[i].body.size());
    s += Bytes({(i + 1 == blocks.size() ? 0x80 : 0) | blocks[i].type, static_cast<int>(n >> 16),
                static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)});
    s += blocks[i].body;
  }
  return s + audio;
}

// Splits a FLAC file into its blocks and audio (for checking rewrites and reusing real audio).
inline bool SplitFlac(const std::string& file, std::vector<FlacBlockSpec>& blocks,
                      std::string& audio) {
  blocks.clear();
  if (file.compare(0, 4, "fLaC") != 0) return false;
  size_t pos = 4;
  for (;;) {
    if (pos + 4 > file.size()) return false;
    const auto h = reinterpret_cast<const unsigned char*>(file.data() + pos);
    const size_t n = (size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3];
    if (pos + 4 + n > file.size()) return false;
    blocks.push_back({h[0] & 0x7F, file.substr(pos + 4, n)});
    pos += 4 + n;
    if (h[0] & 0x80) break;
  }
  audio = file.substr(pos);
  return true;
}

inline std::string FlacAudio() {
  std::string s = Bytes({0xFF, 0xF8, 0x69, 0x08});
  for (int i = 0; i < 3000; ++i) s.push_back(static_cast<char>((i * 13) & 0xFF));
  return s;
}

}  // namespace tagtest
