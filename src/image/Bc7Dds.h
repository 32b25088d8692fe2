#pragma once
// BC7 textures in DDS files: the one layout the program writes and reads (a 148-byte header with
// the DX10 extension, then the first mip level's blocks, rows top to bottom), its reader and the
// mode-6 encoder that the cover cache and skin tools use. Free functions without shared state:
// any thread may call them, also several at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kDdsHeaderBytes = 148;
inline constexpr int32_t kBc7BlockBytes = 16;
inline constexpr uint32_t kDxgiFormatBc7Unorm = 98;
inline constexpr uint32_t kDxgiFormatBc7UnormSrgb = 99;

// The reader's result: the blocks of the first level, exactly rowPitch x block rows bytes.
struct Bc7DdsImage {
  std::vector<uint8_t> blocks;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowPitch = 0;  // bytes of one row of 4 x 4 blocks
};

// The header fields a DDS file states, as read before any check but the length.
struct DdsHeaderFields {
  uint32_t magic = 0;
  uint32_t headerSize = 0;
  uint32_t flags = 0;
  int32_t height = 0;
  int32_t width = 0;
  uint32_t linearSize = 0;
  uint32_t mipCount = 0;
  uint32_t fourCc = 0;
  uint32_t dxgiFormat = 0;
  uint32_t resourceDimension = 0;
  uint32_t arraySize = 0;
};

// Reads the header fields; false when fewer than 148 bytes are given.
bool ReadDdsHeaderFields(const uint8_t* bytes, size_t length, DdsHeaderFields& fields);

// Checks the bytes as a BC7 DDS file without copying: the image gets the sides and pitch (no
// blocks), blockBytes the size of the first level, which starts kDdsHeaderBytes in.
bool CheckBc7Dds(const uint8_t* bytes, size_t length, Bc7DdsImage& image, size_t& blockBytes,
                 std::u16string& error);
// Checks the bytes as a BC7 DDS file and copies the first level's blocks. False with one of the
// reader's texts ("DDS too small", "DDS truncated", ...); the image is emptied first.
bool ParseBc7Dds(const uint8_t* bytes, size_t length, Bc7DdsImage& image, std::u16string& error);
// Reads a file of at most 256 MiB and checks it as ParseBc7Dds does.
bool LoadBc7DdsFile(const std::u16string& path, Bc7DdsImage& image, std::u16string& error);

// Encodes premultiplied BGRA pixels (stride at least width x 4) as a BC7 DDS file, cropping each
// side down to a multiple of 4 around the centre. The output is emptied and the sizes zeroed
// first.
bool EncodeBc7Dds(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                  std::vector<uint8_t>& output, int32_t& outWidth, int32_t& outHeight,
                  std::u16string& error);

// One RGBA value of the encoder (red, green, blue, alpha; 0 to 255 each).
using Bc7Rgba = std::array<int32_t, 4>;

struct Bc7Mode6Endpoints {
  Bc7Rgba endpoint[2]{};  // reconstructed 8-bit endpoints
  uint8_t pbit[2]{};      // p-bit of each endpoint
  std::array<uint8_t, 16> indices{};
};

// Packs the 4 x 4 pixels at (x, y) as one mode-6 block; always true.
bool EncodeBc7Block(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y,
                    uint8_t out[kBc7BlockBytes]);
// Principal-axis endpoints refined by least squares, quantised, with the best index per pixel and
// the anchor index below 8.
Bc7Mode6Endpoints FindBc7Mode6Endpoints(const std::array<Bc7Rgba, 16>& pixels);
// The 8-bit reconstruction of an endpoint in 7 bits plus p-bit, and the p-bit taken.
Bc7Rgba QuantizeBc7Mode6Endpoint(const Bc7Rgba& endpoint, uint8_t* pbit);
// The 4-bit index whose interpolation of the two endpoints is nearest the pixel.
uint8_t BestBc7Index(const Bc7Rgba& pixel, const Bc7Rgba& e0, const Bc7Rgba& e1);
