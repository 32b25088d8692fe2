// zelvo-skin image IN OUT.png: decodes any picture the skin engine reads (PNG, JPEG, WebP, GIF or
// BMP, recognised by its bytes whatever its name) to premultiplied BGRA, and writes it back as a
// PNG. Prints the format and size; a picture that cannot be decoded prints why and exits 1.
#include <cstdio>
#include <string>

#include "SkinTool.h"
#include "lib/png/PngWrite.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/image/ImageDecoder.h"

namespace {

int Run(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    PrintToolError("usage: image IN OUT.png");
    return 2;
  }
  std::string bytes;
  if (!zfs::ReadWholeFile(Utf8ToWide(args[0]), &bytes)) {
    PrintToolError("cannot read " + args[0]);
    return 1;
  }
  zimage::DecodedImage image;
  const zimage::ImageStatus status =
      zimage::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image);
  if (status != zimage::ImageStatus::Ok) {
    PrintToolError(args[0] + ": " + zimage::ImageStatusText(status));
    return 1;
  }
  std::printf("%s: %s %dx%d\n", args[0].c_str(), zimage::ImageFormatName(image.format), image.width,
              image.height);
  std::string error;
  if (!zpng::WritePremultipliedBgra(args[1], image.bgra.data(), image.width, image.height,
                                    image.width * 4, &error)) {
    PrintToolError(error);
    return 1;
  }
  return 0;
}

const SkinToolCommandRegistration kRegistration({
    "image",
    "image IN OUT.png",
    "decode a picture (PNG, JPEG, WebP, GIF, BMP) and write it as PNG",
    &Run,
});

}  // namespace
