// zelvo-skin image IN OUT.png: decodes any picture the skin engine reads (PNG, JPEG, WebP, GIF or
// BMP, recognised by its bytes whatever its name) to premultiplied BGRA, and writes it back as a
// PNG. Prints the format and size; a picture that cannot be decoded prints why and exits 1.
//
// zelvo-skin image SKIN REL OUT.png: loads the file REL of a skin folder or ZIP as the skin loader
// does (a .dds stays BC7 and is decoded by the BC7 decoder for the PNG) and writes it as a PNG;
// a failure prints the loader's error text and exits 1.
#include <cstdio>
#include <string>

#include "SkinTool.h"
#include "foundation/Failure.h"
#include "lib/png/PngWrite.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/image/ImageDecoder.h"
#include "skin/SkinImages.h"
#include "skin/SkinPackage.h"

namespace {

const char* FormatName(PixelImageFormat format) {
  return format == PixelImageFormat::Bc7 ? "BC7" : "BGRA";
}

int RunPicture(const std::string& in, const std::string& out) {
  zimage::DecodedImage image;
  if (!DecodePictureFile(in, image)) return 1;
  std::printf("%s: %s %dx%d\n", in.c_str(), zimage::ImageFormatName(image.format), image.width,
              image.height);
  std::string error;
  if (!zpng::WritePremultipliedBgra(out, image.bgra.data(), image.width, image.height,
                                    image.width * 4, &error)) {
    PrintToolError(error);
    return 1;
  }
  return 0;
}

int RunSkinImage(const std::string& skin, const std::string& rel, const std::string& out) {
  SkinPackage package;
  if (!OpenSkinForTool(skin, package)) {
    PrintToolError(FailureText(WideToUtf8(package.error)));
    return 1;
  }
  std::shared_ptr<PixelImage> image;
  int32_t width = 0, height = 0;
  if (!LoadSkinImage(package, rel, image, width, height)) {
    PrintToolError(FailureText(WideToUtf8(package.error)));
    return 1;
  }
  std::printf("%s: %s %dx%d\n", rel.c_str(), FormatName(image->format), width, height);
  return WriteImagePng(*image, out) ? 0 : 1;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() == 2) return RunPicture(args[0], args[1]);
  if (args.size() == 3) return RunSkinImage(args[0], args[1], args[2]);
  PrintToolError("usage: image IN OUT.png | image SKIN REL OUT.png");
  return 2;
}

const SkinToolCommandRegistration kRegistration({
    "image",
    "image [SKIN REL | IN] OUT.png",
    "decode a picture, or load a skin's image as the skin loader does, and write it as PNG",
    &Run,
});

}  // namespace
