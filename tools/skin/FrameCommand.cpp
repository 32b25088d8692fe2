// zelvo-skin frame --demo OUT.png [--size WxH] [--client WxH] [--shader FILE.hlsl]: renders a
// built-in scene with every kind of draw item through the GPU backend (started by the render
// backend manager, off-screen) and writes the read-back frame as a PNG. With --shader the file is
// the role shader of the scene's shaded items.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SkinTool.h"
#include "lib/png/PngWrite.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "platform/sys/System.h"
#include "render/RenderBackendManager.h"
#include "render/WindowRenderScene.h"

namespace {

constexpr int32_t kDefaultWidth = 400;
constexpr int32_t kDefaultHeight = 300;

// Squares of 8 pixels, half of them shaded by position so that a turned or mirrored copy can be
// told from the original. The shading fits a byte up to a side of 72; at 64 the first channel
// peaks at 40 + 63 * 3 = 229. Gives null when the pixels cannot be allocated.
std::shared_ptr<PixelImage> Checker(int32_t side) {
  auto image = std::make_shared<PixelImage>(MemCategory::General, "skin-tool.demo");
  if (!image->Allocate(side, side)) return nullptr;
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      uint8_t* p = image->pixels + y * image->stride + x * 4;
      const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
      p[0] = static_cast<uint8_t>(dark ? 120 : 40 + x * 3);
      p[1] = static_cast<uint8_t>(dark ? 60 : 200 - y * 2);
      p[2] = static_cast<uint8_t>(dark ? 30 : 230);
      p[3] = 255;
    }
  }
  return image;
}

std::shared_ptr<PixelImage> Mask(int32_t w, int32_t h) {
  auto image = std::make_shared<PixelImage>(MemCategory::UiNode, "skin-tool.demo");
  if (!image->Allocate(w, h)) return nullptr;
  // Format and stride are changed after the allocation, which has room for four bytes a pixel as
  // Checker uses it. The w * h coverage bytes therefore fit, and rows are now w bytes apart.
  image->format = PixelImageFormat::Coverage8;
  image->stride = w;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Stripes three pixels wide inside an ellipse. Vertical distance counts three times, so at
      // 60 x 14 the ellipse reaches 30 across but 10 up and down, and the image's edges crop it.
      // Pixel (3, 7) has d = 27 and lies in the second stripe, so it is set.
      const float d = std::hypot(x - w / 2.0f, (y - h / 2.0f) * 3);
      image->pixels[y * w + x] = static_cast<uint8_t>(((x / 3) % 2) && d < w / 2.0f ? 255 : 0);
    }
  }
  return image;
}

// Every item kind, three masks, rotation, a rectangle batch, text masks, a vector item, and the
// overlay lists, laid out on a grid of the scene's size.
void BuildDemo(WindowRenderScene& scene, int32_t w, int32_t h,
               const std::shared_ptr<const std::string>& shader) {
  scene.Reset(w, h, 255);
  scene.cornerRadius = 10;
  // Four columns by three rows. At 400 x 300 each cell is 100 x 100, and cell(1, 0, 8) runs from
  // (108, 8) to (192, 92).
  const float cw = w / 4.0f;
  const float ch = h / 3.0f;
  auto cell = [&](int col, int row, float inset) {
    return RenderRectF{col * cw + inset, row * ch + inset, (col + 1) * cw - inset,
                       (row + 1) * ch - inset};
  };
  auto image = SceneImageRef::From(Checker(64));
  auto text = SceneImageRef::From(Mask(60, 14));
  scene.FillRect({0, 0, float(w), float(h)}, MakePremultipliedColor(0x302018, 255), nullptr);
  // The items from here to PopShader are the shaded ones; the backdrop above and everything after
  // the pop are drawn without the shader. Both calls hang on the same condition, so pushes and
  // pops stay balanced.
  if (shader) scene.PushShader("demo.hlsl", shader, {}, nullptr);
  scene.FillRect(cell(0, 0, 8), MakePremultipliedColor(0x3C64C8, 220), nullptr);
  scene.DrawImage(image, cell(1, 0, 8), nullptr, 1, 0, nullptr, false, MaskShape::None, 0, 0);
  scene.DrawImage(image, cell(2, 0, 8), nullptr, 1, 20, nullptr, true, MaskShape::None, 0, 0);
  scene.DrawImage(image, cell(3, 0, 8), nullptr, 0.8f, 0, nullptr, false, MaskShape::Circle, 0, 0);
  scene.DrawImage(image, cell(0, 1, 8), nullptr, 1, 0, nullptr, false, MaskShape::RoundedRect, 12,
                  0);
  scene.DrawImage(image, cell(1, 1, 8), nullptr, 1, 0, nullptr, false, MaskShape::Sector, 30, 250);
  scene.DrawTintedImage(image, cell(2, 1, 8), MakePremultipliedColor(0x40E0FF, 200), nullptr,
                        false);
  if (shader) scene.PopShader();
  const RenderRectF textCell = cell(3, 1, 8);
  for (int i = 0; i < 3; ++i) {
    // The strips are 14 high and start 18 apart, so 4 units stay free between them. The middle one
    // has its own tint.
    const float y = textCell.top + i * 18;
    scene.DrawTintedImage(text, {textCell.left, y, textCell.left + 60, y + 14},
                          MakePremultipliedColor(i == 1 ? 0x00FFFF : 0xFFFFFF, 255), &textCell,
                          false);
  }
  std::vector<SceneRectInstance> bars;
  const RenderRectF barCell = cell(0, 2, 8);
  for (int i = 0; i < 8; ++i) {
    // Heights cycle through 15, 25, 35 and 45 percent of the cell and repeat after four bars. The
    // value is halved because an instance is given by its centre and half extents: in a cell 84
    // high the first bar gets 6.3.
    const float half = (barCell.bottom - barCell.top) * (0.15f + 0.1f * (i % 4)) / 2;
    bars.push_back({barCell.left + 6 + i * (barCell.right - barCell.left - 12) / 8,
                    (barCell.top + barCell.bottom) / 2, 3, half,
                    MakePremultipliedColor(0x50FF50, 230)});
  }
  scene.FillRects(std::move(bars), nullptr);
  VectorGradientParams vector;
  for (int i = 0; i < VectorGradientParams::kPointCount; ++i) {
    // The points are taken as rows of four, and dividing by 3 makes both positions run from 0 to
    // 1. Point 6 is column 2 of row 1, so across is 2/3 and up is 1/3.
    const float across = (i % 4) / 3.0f;
    const float up = (i / 4) / 3.0f;
    vector.fillColors[i] = {1.0f - across * 0.6f, 0.3f + up * 0.5f, 0.2f + across * 0.7f, 1};
  }
  vector.paintMode = 1;
  vector.strokeUsesFillColors = false;
  vector.strokeColors.fill({1, 1, 1, 0.9f});
  vector.strokeWidth = 2;
  vector.pattern = 2;
  vector.dotSize = 7;
  vector.patternGap = 2;
  vector.cornerRadius = 10;
  scene.FillVectorGradient(cell(1, 2, 8), vector, nullptr);
  const RenderRectF tri = cell(2, 2, 8);
  scene.AddTriangle(tri.left, tri.bottom, (tri.left + tri.right) / 2, tri.top, tri.right,
                    tri.bottom, {1, 0.9f, 0.2f, 0.7f});
  const RenderRectF dots = cell(3, 2, 8);
  for (int i = 0; i < 4; ++i) {
    // Dots and image batches go straight into their own lists and not into scene.items, so the
    // item count that RunFrame prints leaves them out.
    scene.dots.push_back(
        {dots.left + 12 + i * 14, (dots.top + dots.bottom) / 2, 2.0f + i, {1, 1, 1, 0.9f}});
  }
  SceneImageBatch batch;
  batch.image = image;
  batch.sprites.push_back({(dots.left + dots.right) / 2, dots.top + 10, 12, {1, 1, 1, 1}});
  scene.imageBatches.push_back(std::move(batch));
}

// Options may come in any order, and a repeated one overrides the earlier value. Bad usage returns
// 2; a shader that cannot be read or a failed render returns 1.
int RunFrame(const std::vector<std::string>& args) {
  std::string out;
  std::string shaderPath;
  int32_t w = kDefaultWidth;
  int32_t h = kDefaultHeight;
  // Zero stands for no --client given, and is replaced by the scene's size once all options are
  // read.
  int32_t cw = 0;
  int32_t chgt = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Guards each look at args[i + 1]. An option that comes last without its value matches no
    // branch and ends in the usage message.
    const bool hasValue = i + 1 < args.size();
    if (a == "--demo" && hasValue) {
      out = args[++i];
    } else if (a == "--size" && hasValue && ParseToolSize(args[i + 1], &w, &h)) {
      // The value is skipped only after it has parsed as a size, so a malformed one falls through
      // to the usage message.
      ++i;
    } else if (a == "--client" && hasValue && ParseToolSize(args[i + 1], &cw, &chgt)) {
      ++i;
    } else if (a == "--shader" && hasValue) {
      shaderPath = args[++i];
    } else {
      PrintToolError("usage: frame --demo OUT.png [--size WxH] [--client WxH] [--shader FILE]");
      return 2;
    }
  }
  // Catches a run without --demo as well as one with an empty file name, before any file is read
  // or the GPU is started.
  if (out.empty()) {
    PrintToolError("usage: frame --demo OUT.png [--size WxH] [--client WxH] [--shader FILE]");
    return 2;
  }
  std::shared_ptr<const std::string> shader;
  if (!shaderPath.empty()) {
    std::string text;
    if (!zfs::ReadWholeFile(Utf8ToWide(shaderPath), &text)) {
      PrintToolError("cannot read " + shaderPath);
      return 1;
    }
    // Shared and constant, so the scene can hold on to the text without copying it. When no shader
    // is named the pointer stays null, which BuildDemo takes as no shader.
    shader = std::make_shared<const std::string>(std::move(text));
  }
  if (cw == 0) {
    cw = w;
    chgt = h;
  }

  // A skin shader that falls back says why on stderr.
  zsys::SetDebugOutputSink(
      [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
  WindowRenderScene scene;
  BuildDemo(scene, w, h, shader);
  int32_t fw = 0;
  int32_t fh = 0;
  // The size of the frame comes back in fw and fh, and these are what the summary reports as the
  // client, not the size asked for.
  if (!RenderSceneToPng(scene, cw, chgt, out, &fw, &fh)) return 1;
  std::printf("%s: %dx%d scene in a %dx%d client, %zu items\n", out.c_str(), w, h, fw, fh,
              scene.items.size());
  return 0;
}

// RunFrame is local to this file, so this object is the only way the tool reaches it.
const SkinToolCommandRegistration kFrame({"frame",
                                          "frame --demo OUT.png [--size WxH] [--client WxH] "
                                          "[--shader FILE.hlsl]",
                                          "renders a built-in scene through the GPU to a PNG",
                                          &RunFrame});

}  // namespace
