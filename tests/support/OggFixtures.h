/*
 * ReplaceOggHeaders drives most of the code: SplitOggPages cuts the file into pages,
 * FirstOggPackets finds where the audio pages begin, and OggPage writes each page afresh with its
 * checksum. The functions share no state and report no errors, so the input has to be a
 * well-formed file with a single stream. PictureBlockBase64 stands apart and builds a value for a
 * comment entry.
 */
#pragma once
// Ogg files for the tag tests: the header packets of a real Vorbis or Opus file replaced by hand-
// built ones (a comment packet with the entries a test wants) and the pages laid out again, byte by
// byte, independently of the code under test.

#include <cstdint>
#include <string>
#include <vector>

#include "support/TagFixtures.h"

namespace tagtest {

// Ogg's checksum takes the top bit first, starts at zero and is not inverted at the end, so a
// zlib-style CRC-32 gives another value.
inline uint32_t OggCrc(const std::string& page) {
  uint32_t crc = 0;
  for (unsigned char c : page) {
    crc ^= static_cast<uint32_t>(c) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

inline std::string Le64(uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// One page with its CRC.
inline std::string OggPage(int flags, uint64_t granule, uint32_t serial, uint32_t sequence,
                           const std::vector<int>& lacing, const std::string& data) {
  // The fixed header is 4 + 2 + 8 + 4 + 4 + 4 + 1 = 27 bytes, with the checksum at offset 22. That
  // field must be zero while the checksum is computed, and the count byte limits lacing to 255
  // entries.
  std::string p = "OggS" + Bytes({0, flags}) + Le64(granule) + Le32(serial) + Le32(sequence) +
                  Le32(0) + Bytes({static_cast<int>(lacing.size())});
  for (int l : lacing) p.push_back(static_cast<char>(l));
  p += data;
  const std::string crc = Le32(OggCrc(p));
  p.replace(22, 4, crc);
  return p;
}

struct OggPageSpec {
  std::string header;  // 27 bytes
  std::vector<int> lacing;
  std::string data;
};

// Stops at the first position without "OggS", so trailing bytes are dropped and a file of another
// kind gives an empty list. Lacing values 255 and 10 mean 265 body bytes, which puts the next page
// 27 + 2 + 265 = 294 bytes on.
inline std::vector<OggPageSpec> SplitOggPages(const std::string& file) {
  std::vector<OggPageSpec> pages;
  size_t pos = 0;
  while (pos + 27 <= file.size() && file.compare(pos, 4, "OggS") == 0) {
    OggPageSpec p;
    p.header = file.substr(pos, 27);
    const int n = static_cast<unsigned char>(file[pos + 26]);
    size_t size = 0;
    for (int i = 0; i < n; ++i) {
      p.lacing.push_back(static_cast<unsigned char>(file[pos + 27 + i]));
      size += static_cast<size_t>(p.lacing.back());
    }
    p.data = file.substr(pos + 27 + n, size);
    pos += 27 + n + size;
    pages.push_back(std::move(p));
  }
  return pages;
}

// The first packets of a file, and the index of the page after the one where the last ends.
inline std::vector<std::string> FirstOggPackets(const std::vector<OggPageSpec>& pages, size_t count,
                                                size_t& nextPage) {
  std::vector<std::string> packets;
  std::string current;
  for (size_t i = 0; i < pages.size(); ++i) {
    size_t at = 0;
    for (int l : pages[i].lacing) {
      current += pages[i].data.substr(at, static_cast<size_t>(l));
      at += static_cast<size_t>(l);
      // A value below 255 ends a packet: 255, 255, 10 is one packet of 520 bytes. After a 255 the
      // packet goes on, even into the next page, so current outlives the page loop.
      if (l < 255) {
        packets.push_back(std::move(current));
        current.clear();
        if (packets.size() == count) {
          nextPage = i + 1;
          return packets;
        }
      }
    }
  }
  // With fewer than count packets there is no page left to copy as audio.
  nextPage = pages.size();
  return packets;
}

// The real file with its header packets replaced: the first on its own page, the rest on as many
// pages as they need, then the audio pages numbered on.
inline std::string ReplaceOggHeaders(const std::string& file,
                                     const std::vector<std::string>& headers) {
  const std::vector<OggPageSpec> pages = SplitOggPages(file);
  size_t audioPage = 0;
  // Only the page index is used. It is right when headers has as many packets as the original file
  // has header packets.
  FirstOggPackets(pages, headers.size(), audioPage);
  const uint32_t serial =
      static_cast<uint32_t>(static_cast<unsigned char>(pages[0].header[14])) |
      static_cast<uint32_t>(static_cast<unsigned char>(pages[0].header[15])) << 8 |
      static_cast<uint32_t>(static_cast<unsigned char>(pages[0].header[16])) << 16 |
      static_cast<uint32_t>(static_cast<unsigned char>(pages[0].header[17])) << 24;
  std::string out;
  uint32_t sequence = 0;
  auto lacingOf = [](const std::string& packet) {
    // 600 bytes give 255, 255, 90. An exact multiple such as 510 gives 255, 255, 0, since the
    // closing 0 is what ends the packet.
    std::vector<int> l(packet.size() / 255, 255);
    l.push_back(static_cast<int>(packet.size() % 255));
    return l;
  };
  // Flag 2 marks the beginning of the stream. This packet has to fit one page, so it must be
  // shorter than 255 * 255 = 65025 bytes.
  out += OggPage(2, 0, serial, sequence++, lacingOf(headers[0]), headers[0]);
  std::vector<int> lacing;
  std::string data;
  bool continued = false;
  for (size_t h = 1; h < headers.size(); ++h) {
    const std::vector<int> l = lacingOf(headers[h]);
    size_t at = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      // A full page is written only when another segment is waiting, so the last page is left for
      // the call after the loop.
      if (lacing.size() == 255) {
        out += OggPage(continued ? 1 : 0, ~uint64_t{0}, serial, sequence++, lacing, data);
        continued = true;
        lacing.clear();
        data.clear();
      }
      lacing.push_back(l[i]);
      data += headers[h].substr(at, static_cast<size_t>(l[i]));
      at += static_cast<size_t>(l[i]);
    }
  }
  // Closing the page here makes the audio start on a fresh one.
  out += OggPage(continued ? 1 : 0, 0, serial, sequence++, lacing, data);
  for (size_t i = audioPage; i < pages.size(); ++i) {
    const OggPageSpec& p = pages[i];
    // Flags and granule position are carried over, so the end-of-stream mark and the timing
    // survive; only the sequence number and checksum change.
    const auto flags = static_cast<unsigned char>(p.header[5]);
    uint64_t granule = 0;
    for (int b = 7; b >= 0; --b)
      granule = granule << 8 | static_cast<unsigned char>(p.header[6 + static_cast<size_t>(b)]);
    out += OggPage(flags, granule, serial, sequence++, p.lacing, p.data);
  }
  return out;
}

// A METADATA_BLOCK_PICTURE value: the FLAC picture block, base64.
inline std::string PictureBlockBase64(const std::string& description) {
  const std::string mime = "image/png";
  const std::string image = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0});
  // The image is just the PNG signature and four zero bytes, enough to recognise the type but not
  // to decode. The block is 53 bytes plus the description.
  const std::string block = Be32(3) + Be32(static_cast<uint32_t>(mime.size())) + mime +
                            Be32(static_cast<uint32_t>(description.size())) + description +
                            Be32(1) + Be32(1) + Be32(24) + Be32(0) +
                            Be32(static_cast<uint32_t>(image.size())) + image;
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < block.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(block[i])) << 16;
    if (i + 1 < block.size())
      v |= static_cast<uint32_t>(static_cast<unsigned char>(block[i + 1])) << 8;
    if (i + 2 < block.size()) v |= static_cast<unsigned char>(block[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    // A one-letter description makes 54 bytes and needs no padding; an empty one leaves two bytes
    // over and ends in a single "=".
    out.push_back(i + 1 < block.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < block.size() ? kAlphabet[v & 63] : '=');
  }
  return out;
}

}  // namespace tagtest
