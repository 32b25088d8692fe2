#pragma once
// The commands of zelvo-skin and what they share. A command file registers itself with a static
// SkinToolCommandRegistration; main dispatches on the first argument.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zimage {
struct DecodedImage;
}
class SkinPackage;
struct PixelImage;
class WindowRenderScene;

struct SkinToolCommand {
  const char* name;     // "check"
  const char* usage;    // "check SKIN"
  const char* summary;  // one line for the command list
  // Runs with the arguments after the command name; the result is the exit code.
  int (*run)(const std::vector<std::string>& args);
};

// Registered commands, in name order.
const std::vector<SkinToolCommand>& SkinToolCommands();

struct SkinToolCommandRegistration {
  explicit SkinToolCommandRegistration(const SkinToolCommand& command);
};

// Opens a skin folder or skin ZIP as the package's source, with gpuImages set as the player sets
// it. On false the package's error holds the reason.
bool OpenSkinForTool(const std::string& path, SkinPackage& package);

// OpenSkinForTool, then loads the manifest and stylesheet, as the player does. On false the
// package's error holds the reason.
bool LoadSkinForTool(const std::string& path, SkinPackage& package);

// Writes an image as PNG; a Bc7 image is decoded first through the decode hook. False after
// printing why.
bool WriteImagePng(PixelImage& image, const std::string& out);

// Reads a picture file and decodes it through the image layer. False after printing why.
bool DecodePictureFile(const std::string& in, zimage::DecodedImage& image);

// Prints "zelvo-skin: <text>" to stderr.
void PrintToolError(const std::string& text);

// Parses "WxH" with both sides from 1 to 16384.
bool ParseToolSize(const std::string& text, int32_t* width, int32_t* height);

// Presents the scene through the GPU backend (started off-screen by the render backend manager)
// into a client of the given size and writes the read-back frame as a PNG. On false it has
// printed why. The frame's size goes to *frameWidth and *frameHeight. The frame is drawn
// animationMs after the backend started, so shader animations show that moment.
bool RenderSceneToPng(WindowRenderScene& scene, int32_t clientWidth, int32_t clientHeight,
                      const std::string& out, int32_t* frameWidth, int32_t* frameHeight,
                      int64_t animationMs = 0);
