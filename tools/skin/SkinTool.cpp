#include "SkinTool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "foundation/Localization.h"
#include "lib/png/PngWrite.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "platform/image/ImageDecoder.h"
#include "platform/sys/Clock.h"
#include "image/Bc7Decoder.h"
#include "image/PixelImage.h"
#include "render/RenderBackendManager.h"
#include "render/WindowRenderScene.h"
#include "skin/SkinPackage.h"

namespace {

constexpr int kStartWaitMs = 20000;
// Each skin shader compiles within its 2 s deadline, one after another.
constexpr int kShaderWaitMs = 30000;
// Frames drawn at most while skin shaders arrive.
constexpr int kMaxSettleFrames = 256;
constexpr int32_t kMaxSide = 16384;

// The steady clock moved ahead by a settable offset: the tool's frames show a chosen moment of
// the animations that run on the clock.
class ShiftedClock final : public zsys::Clock {
 public:
  int64_t NowNs() const override { return steady_.NowNs() + offsetNs.load(); }
  void SleepForNs(int64_t ns) override { steady_.SleepForNs(ns); }
  bool WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadlineNs, const std::function<bool()>& pred) override {
    return steady_.WaitUntilNs(cv, lock, deadlineNs - offsetNs.load(), pred);
  }

  std::atomic<int64_t> offsetNs{0};

 private:
  zsys::SteadyClock steady_;
};

// Installed for the rest of the process: the backend's threads keep reading the clock.
ShiftedClock& ToolClock() {
  static ShiftedClock clock;
  zsys::Clock::SetInstance(&clock);
  return clock;
}

std::vector<SkinToolCommand>& Registry() {
  static std::vector<SkinToolCommand> commands;
  return commands;
}

}  // namespace

const std::vector<SkinToolCommand>& SkinToolCommands() { return Registry(); }

SkinToolCommandRegistration::SkinToolCommandRegistration(const SkinToolCommand& command) {
  auto& commands = Registry();
  const auto at = std::find_if(commands.begin(), commands.end(), [&](const SkinToolCommand& c) {
    return std::strcmp(c.name, command.name) > 0;
  });
  commands.insert(at, command);
}

bool OpenSkinForTool(const std::string& path, SkinPackage& package) {
  const std::u16string wide = Utf8ToWide(path);
  package.Reset();
  package.gpuImages = true;
  const bool zip = IsZipPath(wide);
  const bool opened = zip ? package.source.OpenZip(wide, &package.error)
                          : package.source.OpenFolder(wide, &package.error);
  if (opened) {
    package.path = package.source.path;
    return true;
  }
  if (zip && package.error.empty()) package.error = LocalizeFormat1("msg.skin_missing", wide);
  return false;
}

bool LoadSkinForTool(const std::string& path, SkinPackage& package) {
  if (!OpenSkinForTool(path, package)) return false;
  if (package.Load()) return true;
  const std::u16string wide = Utf8ToWide(path);
  if (IsZipPath(wide) && package.error.empty()) {
    package.error = LocalizeFormat1("msg.skin_missing", wide);
  }
  return false;
}

bool WriteImagePng(PixelImage& image, const std::string& out) {
  if (image.format == PixelImageFormat::Bc7 && !DecodeBc7ImageHook(image)) {
    PrintToolError("the BC7 decoder refused the image");
    return false;
  }
  std::string error;
  if (image.format != PixelImageFormat::Bgra ||
      !zpng::WritePremultipliedBgra(out, image.pixels, image.width, image.height, image.stride,
                                    &error)) {
    PrintToolError(error.empty() ? "not a BGRA image" : error);
    return false;
  }
  return true;
}

bool DecodePictureFile(const std::string& in, zimage::DecodedImage& image) {
  std::string bytes;
  if (!zfs::ReadWholeFile(Utf8ToWide(in), &bytes)) {
    PrintToolError("cannot read " + in);
    return false;
  }
  const zimage::ImageStatus status =
      zimage::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image);
  if (status != zimage::ImageStatus::Ok) {
    PrintToolError(in + ": " + zimage::ImageStatusText(status));
    return false;
  }
  return true;
}

void PrintToolError(const std::string& text) {
  std::fprintf(stderr, "zelvo-skin: %s\n", text.c_str());
}

bool ParseToolSize(const std::string& text, int32_t* width, int32_t* height) {
  int w = 0;
  int h = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &end) != 2) return false;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  *width = w;
  *height = h;
  return true;
}

bool RenderSceneToPng(WindowRenderScene& scene, int32_t clientWidth, int32_t clientHeight,
                      const std::string& out, int32_t* frameWidth, int32_t* frameHeight,
                      int64_t animationMs) {
  ShiftedClock* clock = animationMs > 0 ? &ToolClock() : nullptr;
  auto window = std::make_shared<zgpu::HeadlessRenderTarget>(clientWidth, clientHeight);
  RenderBackendManager& manager = RenderBackendManager::Instance();
  int mark = window->Invalidations();  // repaint requests before the last present
  bool shown = manager.Present(window, scene, true);
  // The backend starts on its own thread; the window is invalidated once it is ready.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
  while (!shown && window->Invalidations() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (clock) {
    clock->offsetNs += animationMs * 1'000'000;
    shown = false;  // present again at the later moment
  }
  if (!shown) {
    mark = window->Invalidations();
    shown = manager.Present(window, scene, true);
  }
  // Skin shaders compile in the background while the first frame is drawn without them, and
  // are linked a few a frame; a console tool has no message loop, so it waits for them here and
  // draws again while the window asks for it.
  for (int frame = 0; shown && manager.Backend() && frame < kMaxSettleFrames; ++frame) {
    manager.Backend()->WaitForBackgroundWork(kShaderWaitMs);
    if (window->Invalidations() == mark) break;
    mark = window->Invalidations();
    shown = manager.Present(window, scene, true);
  }
  if (!shown) {
    // A backend that started and then drew nothing is not one that did not start.
    PrintToolError(window->Invalidations() > 0 ? "the GPU backend could not draw the frame"
                                               : "the GPU backend did not start");
    return false;
  }
  const auto frame = window->LastFrame();
  manager.DropSurface(window.get());
  std::string error;
  if (!zpng::WritePremultipliedBgra(out, frame.bgra.data(), frame.width, frame.height,
                                    frame.width * 4, &error)) {
    PrintToolError(error);
    return false;
  }
  *frameWidth = frame.width;
  *frameHeight = frame.height;
  return true;
}
