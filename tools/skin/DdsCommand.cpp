// zelvo-skin dds encode IN OUT.dds | decode IN.dds OUT.png | info IN.dds: the BC7 DDS files of
// skin images and the cover cache by hand. encode takes any picture the image command reads;
// decode writes the CPU decoder's pixels as a PNG; info prints the header fields and the reader's
// verdict, with its exact error text when it refuses the file (exit 1).
#include <cstdio>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "foundation/Failure.h"
#include "lib/png/PngWrite.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/image/ImageDecoder.h"
#include "image/Bc7Dds.h"
#include "image/Bc7Decoder.h"

namespace {

// Reads the lowest byte first, the order in which the characters stand in the file: 0x20534444
// gives "DDS ". Unprintable bytes become '?', so the text is four characters long whatever a
// damaged header holds.
std::string FourCcText(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(v >> (8 * i) & 0xFF);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

// The output is written only once decoding and encoding have both succeeded, so a picture that
// cannot be converted leaves an existing OUT as it was.
int Encode(const std::string& in, const std::string& out) {
  zimage::DecodedImage image;
  if (!DecodePictureFile(in, image)) return 1;
  std::vector<uint8_t> dds;
  int32_t w = 0, h = 0;
  std::u16string error;
  // The picture's rows are passed as tightly packed, four bytes a pixel. The encoder reports its
  // own size in w and h, which is why the summary prints both sizes.
  if (!EncodeBc7Dds(image.bgra.data(), image.width, image.height, image.width * 4, dds, w, h,
                    error)) {
    PrintToolError(FailureText(WideToUtf8(error)));
    return 1;
  }
  if (!zfs::WriteFileAtomic(
          Utf8ToWide(out),
          std::string_view(reinterpret_cast<const char*>(dds.data()), dds.size()))) {
    PrintToolError("cannot write " + out);
    return 1;
  }
  std::printf("%s: %dx%d -> %dx%d BC7, %zu bytes\n", in.c_str(), image.width, image.height, w, h,
              dds.size());
  return 0;
}

int Decode(const std::string& in, const std::string& out) {
  Bc7DdsImage dds;
  std::u16string error;
  if (!LoadBc7DdsFile(Utf8ToWide(in), dds, error)) {
    PrintToolError(FailureText(WideToUtf8(error)));
    return 1;
  }
  std::vector<uint8_t> pixels;
  // The pitch given here is that of the compressed blocks. The decoded rows are a separate matter
  // and are passed on below at width * 4 bytes each.
  if (!DecodeBc7ToBgra(dds.blocks.data(), dds.width, dds.height, dds.rowPitch, pixels)) {
    PrintToolError("BC7 decode failed (sides above 16384 or no memory)");
    return 1;
  }
  std::string writeError;
  if (!zpng::WritePremultipliedBgra(out, pixels.data(), dds.width, dds.height, dds.width * 4,
                                    &writeError)) {
    PrintToolError(writeError);
    return 1;
  }
  std::printf("%s: %dx%d\n", in.c_str(), dds.width, dds.height);
  return 0;
}

// Goes over the file twice. The raw header is printed first, so the fields of a file that the
// loader refuses can still be seen; the loader then decides the exit code.
int Info(const std::string& in) {
  std::string bytes;
  if (zfs::ReadWholeFile(Utf8ToWide(in), &bytes)) {
    DdsHeaderFields f;
    if (ReadDdsHeaderFields(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), f)) {
      std::printf("magic: %s\n", FourCcText(f.magic).c_str());
      std::printf("header size: %u\n", f.headerSize);
      std::printf("flags: 0x%08X\n", f.flags);
      std::printf("width: %d\n", f.width);
      std::printf("height: %d\n", f.height);
      std::printf("linear size: %u\n", f.linearSize);
      std::printf("mip-map count: %u\n", f.mipCount);
      std::printf("FourCC: %s\n", FourCcText(f.fourCc).c_str());
      std::printf("DXGI format: %u\n", f.dxgiFormat);
      std::printf("resource dimension: %u\n", f.resourceDimension);
      std::printf("array size: %u\n", f.arraySize);
    }
    // Printed even when the header could not be read, so a file that is cut short still shows its
    // length.
    std::printf("file bytes: %zu\n", bytes.size());
  }
  Bc7DdsImage dds;
  std::u16string error;
  if (!LoadBc7DdsFile(Utf8ToWide(in), dds, error)) {
    // Goes to standard output with the fields, since the refusal is part of the report here and
    // not a failure of the command.
    std::printf("error: %s\n", FailureText(WideToUtf8(error)).c_str());
    return 1;
  }
  std::printf("row pitch: %d\n", dds.rowPitch);
  std::printf("block bytes: %zu\n", dds.blocks.size());
  std::printf("ok\n");
  return 0;
}

// The arguments start after the word "dds". An unknown action or a wrong count gives the usage and
// exit code 2, while 1 is left for work that failed.
int Run(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "encode") return Encode(args[1], args[2]);
  if (args.size() == 3 && args[0] == "decode") return Decode(args[1], args[2]);
  if (args.size() == 2 && args[0] == "info") return Info(args[1]);
  PrintToolError("usage: dds encode IN OUT.dds | dds decode IN.dds OUT.png | dds info IN.dds");
  return 2;
}

// Nothing calls Run by name: this object passes on its address when it is initialised, so the
// command exists only in a program that links this object file in.
const SkinToolCommandRegistration kRegistration({
    "dds",
    "dds encode|decode|info ...",
    "encode a picture as BC7 DDS, decode one to PNG, or show its header",
    &Run,
});

}  // namespace
