/*
 * Paints a scene on the CPU into a premultiplied float frame and compares a read-back image with
 * it. Items come first in list order, then the overlay triangles, dots and image batches, and last
 * the rounded corners, which scale everything beneath. Each shape hands the painter a clip box in
 * client pixels, an inside test and a colour function in scene coordinates. The painter blends the
 * covered pixels and flags those near an edge, and the comparison leaves the flagged ones out.
 */
#include "support/CpuReferenceRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "render/WindowRenderScene.h"

namespace ztest {
namespace {

constexpr float kPi = 3.14159265358979f;
// Half the side of the neighbourhood (in client pixels) within which a crossing edge makes a
// pixel uncertain.
constexpr float kEdgeReach = 0.75f;

// Colours to blend are premultiplied by alpha. A texel of a coverage image uses the same type but
// carries its cover in r.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};

// Rounds to the nearest of 256 levels after each blend, so the rounding builds up from layer to
// layer as in an 8-bit target: 0.5 becomes 128/255.
float Quantize(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }

// Client pixels, with right and bottom exclusive; a box whose right is not beyond its left covers
// nothing.
struct Box {
  int32_t left, top, right, bottom;
};

// Scales a scene rectangle to client pixels, rounds it outwards and cuts it to the client. With a
// client 150 wide for a scene of 100, the span 1 to 3 scales to 1.5 to 4.5 and becomes 1 to 5.
Box Scissor(const RenderRectF& r, int32_t cw, int32_t ch, int32_t sw, int32_t sh) {
  auto conv = [](double v) {
    // The negated test also catches NaN, for which the cast would be undefined. The substitute
    // minimum is later raised to 0 for a left or top, but as a right or bottom it leaves the box
    // empty.
    if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())) {
      return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
  };
  Box b{conv(std::floor(cw * double(r.left) / sw)), conv(std::floor(ch * double(r.top) / sh)),
        conv(std::ceil(cw * double(r.right) / sw)), conv(std::ceil(ch * double(r.bottom) / sh))};
  b.left = std::max(b.left, 0);
  b.top = std::max(b.top, 0);
  b.right = std::min(b.right, cw);
  b.bottom = std::min(b.bottom, ch);
  return b;
}

// Coordinates outside the image take the nearest border texel, which the linear filter relies on
// when it reads one texel past an edge.
Color Texel(const SceneImageRef& img, int32_t x, int32_t y) {
  x = std::clamp(x, 0, img.width - 1);
  y = std::clamp(y, 0, img.height - 1);
  const uint8_t* row = img.pixels + static_cast<size_t>(y) * img.stride;
  if (img.format == static_cast<uint8_t>(PixelImageFormat::Coverage8)) {
    return {row[x] / 255.0f, 0, 0, 1};
  }
  // Colour texels lie in memory as blue, green, red, alpha, so they are reordered here.
  const uint8_t* p = row + x * 4;
  return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
}

// Takes u and v as fractions of the image. Without pixels the result is white, which leaves a tint
// unchanged.
Color Sample(const SceneImageRef& img, float u, float v, bool point) {
  if (!img.pixels) return {1, 1, 1, 1};
  if (point) {
    return Texel(img, static_cast<int32_t>(std::floor(u * img.width)),
                 static_cast<int32_t>(std::floor(v * img.height)));
  }
  // Texel centres lie at half positions, hence the shift by 0.5. In an image 4 wide, u = 0.5 gives
  // x = 1.5, so texels 1 and 2 weigh half each.
  const float x = u * img.width - 0.5f;
  const float y = v * img.height - 0.5f;
  const int32_t x0 = static_cast<int32_t>(std::floor(x));
  const int32_t y0 = static_cast<int32_t>(std::floor(y));
  const float fx = x - x0;
  const float fy = y - y0;
  const Color c00 = Texel(img, x0, y0), c10 = Texel(img, x0 + 1, y0);
  const Color c01 = Texel(img, x0, y0 + 1), c11 = Texel(img, x0 + 1, y0 + 1);
  auto mix = [&](float a, float b, float c, float d) {
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
  };
  return {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g),
          mix(c00.b, c10.b, c01.b, c11.b), mix(c00.a, c10.a, c01.a, c11.a)};
}

// One shape to fill: Inside tells whether a logical point is covered and gives its colour.
class Painter {
 public:
  Painter(ReferenceFrame& frame, const WindowRenderScene& scene)
      : f_(frame), sw_(scene.width), sh_(scene.height) {}

  // Visits each client pixel of the box and tests its centre in scene coordinates. The box must
  // already lie within the frame, as Scissor ensures, because the indexes are not checked here.
  template <typename InsideFn, typename ColorFn>
  void Fill(const Box& box, InsideFn inside, ColorFn color) {
    const float lx = float(sw_) / f_.width;
    const float ly = float(sh_) / f_.height;
    for (int32_t y = box.top; y < box.bottom; ++y) {
      for (int32_t x = box.left; x < box.right; ++x) {
        const float px = (x + 0.5f) * lx;
        const float py = (y + 0.5f) * ly;
        const bool in = inside(px, py);
        bool edge = false;
        for (float dx : {-kEdgeReach, 0.0f, kEdgeReach}) {
          for (float dy : {-kEdgeReach, 0.0f, kEdgeReach}) {
            // Nine points around the centre are probed at client-pixel distances; one that
            // disagrees with the centre means an edge is near. The flag is set for pixels just
            // outside the shape too, and later layers do not clear it.
            if (inside(px + dx * lx, py + dy * ly) != in) edge = true;
          }
        }
        const size_t i = static_cast<size_t>(y) * f_.width + x;
        if (edge) f_.uncertain[i] = 1;
        if (!in) continue;
        const Color s = color(px, py);
        float* d = &f_.rgba[i * 4];
        // Premultiplied source-over: the source is added whole and the old value kept by 1 -
        // alpha. Red 0.5 with alpha 0.5 over white stays at full red and halves green and blue, up
        // to rounding.
        const float keep = 1 - s.a;
        d[0] = Quantize(s.r + d[0] * keep);
        d[1] = Quantize(s.g + d[1] * keep);
        d[2] = Quantize(s.b + d[2] * keep);
        d[3] = Quantize(s.a + d[3] * keep);
      }
    }
  }

 private:
  ReferenceFrame& f_;
  int32_t sw_, sh_;
};

// mx and my are measured from the item's centre along its own unrotated axes, and hx and hy are
// its half sizes.
bool MaskInside(const SceneItem& item, float mx, float my, float hx, float hy) {
  switch (item.mask) {
    case MaskShape::Circle:
      return std::hypot(mx, my) < std::min(hx, hy);
    case MaskShape::RoundedRect: {
      const float r = std::clamp(item.maskValue1, 0.0f, std::min(hx, hy));
      const float qx = std::fabs(mx) - (hx - r), qy = std::fabs(my) - (hy - r);
      // Signed distance to the rounded outline, negative inside. With half sizes 10 and 5 and
      // radius 2, the point (9.9, 4.9) gives qx = qy = 1.9, so d is about 0.69 and the corner is
      // cut off.
      const float d =
          std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
      return d < 0;
    }
    case MaskShape::Sector: {
      const float sweep = std::clamp(item.maskValue2, 0.0f, 360.0f);
      if (sweep <= 0.001f) return false;
      if (sweep >= 359.999f) return true;
      // Degrees run clockwise from straight up, since y grows downwards. The added 720 keeps the
      // fmod argument from going negative for usual start angles: start 270 and sweep 180 turn
      // angle 0 into 90, which is inside.
      const float angle = std::atan2(mx, -my) * 180.0f / kPi;
      const float rel = std::fmod(angle - item.maskValue1 + 720.0f, 360.0f);
      return rel < sweep;
    }
    default:
      return true;
  }
}

// Rotates each point back into the item's own frame instead of rotating the item, so the bounds,
// the mask and the texture lookup all work on an upright rectangle around its centre.
void DrawQuadItem(Painter& painter, const Box& box, const SceneItem& item, float opacity) {
  const float cx = (item.dest.left + item.dest.right) / 2,
              cy = (item.dest.top + item.dest.bottom) / 2;
  const float hx = (item.dest.right - item.dest.left) / 2,
              hy = (item.dest.bottom - item.dest.top) / 2;
  const float a = item.rotation * 0.017453292f;
  const float c = std::cos(a), s = std::sin(a);
  float uv[4] = {0, 0, 1, 1};
  const bool textured = item.kind != SceneItemKind::SolidRect;
  // An empty source rectangle selects the whole image, through the default range 0 to 1.
  if (textured && !item.source.IsEmpty()) {
    uv[0] = item.source.left / item.image.width;
    uv[1] = item.source.top / item.image.height;
    uv[2] = item.source.right / item.image.width;
    uv[3] = item.source.bottom / item.image.height;
  }
  auto local = [=](float px, float py, float* lx, float* ly) {
    const float dx = px - cx, dy = py - cy;
    *lx = dx * c + dy * s;
    *ly = -dx * s + dy * c;
  };
  auto inside = [&](float px, float py) {
    float lx, ly;
    local(px, py, &lx, &ly);
    if (std::fabs(lx) > hx || std::fabs(ly) > hy) return false;
    return MaskInside(item, lx, ly, hx, hy);
  };
  auto color = [&](float px, float py) {
    float lx, ly;
    local(px, py, &lx, &ly);
    const float qu = lx / (2 * hx) + 0.5f;
    // qv runs from 1 at the top to 0 at the bottom, and the lookup below mixes from uv[3] to
    // uv[1]; the two flips cancel, so the image stands upright.
    const float qv = 0.5f - ly / (2 * hy);
    Color t{1, 1, 1, 1};
    if (textured) {
      t = Sample(item.image, uv[0] + (uv[2] - uv[0]) * qu, uv[3] + (uv[1] - uv[3]) * qv,
                 item.pointSampling);
    }
    // The tint counts as already premultiplied: its red, green and blue are not multiplied by its
    // own alpha, while the scene's opacity scales all four channels.
    return Color{t.r * item.color.r * opacity, t.g * item.color.g * opacity,
                 t.b * item.color.b * opacity, t.a * item.color.a * opacity};
  };
  painter.Fill(box, inside, color);
}

void DrawSpriteItem(Painter& painter, const Box& box, const SceneItem& item, float opacity,
                    int32_t cw, int32_t ch, int32_t sw, int32_t sh) {
  RenderRectF d = item.dest;
  bool point = item.pointSampling;
  const bool coverage = item.image.format == static_cast<uint8_t>(PixelImageFormat::Coverage8);
  // A coverage image is moved to start on a whole client pixel while its size is kept. At scale
  // 1.5 a left of 3 lands on 4.5, rounds to 5 and goes back as 3.33, and right moves by the same
  // 0.33.
  if (coverage) {
    const float sx = float(cw) / sw, sy = float(ch) / sh;
    const float left = std::round(d.left * sx) / sx, top = std::round(d.top * sy) / sy;
    d.right += left - d.left;
    d.bottom += top - d.top;
    d.left = left;
    d.top = top;
    // When the image matches its client size to within half a pixel, each pixel takes exactly one
    // texel, with no blur from the linear filter.
    if (std::fabs((d.right - d.left) * sx - item.image.width) < 0.5f &&
        std::fabs((d.bottom - d.top) * sy - item.image.height) < 0.5f) {
      point = true;
    }
  }
  auto inside = [&](float px, float py) {
    // Right and bottom are exclusive, so two sprites that share an edge do not both cover a pixel
    // centre lying on it.
    return px >= d.left && px < d.right && py >= d.top && py < d.bottom;
  };
  auto color = [&](float px, float py) {
    const Color t = Sample(item.image, (px - d.left) / (d.right - d.left),
                           (py - d.top) / (d.bottom - d.top), point);
    const Color k{item.color.r * opacity, item.color.g * opacity, item.color.b * opacity,
                  item.color.a * opacity};
    if (coverage) return Color{k.r * t.r, k.g * t.r, k.b * t.r, k.a * t.r};
    return Color{t.r * k.r, t.g * k.g, t.b * k.b, t.a * k.a};
  };
  painter.Fill(box, inside, color);
}

void DrawBox(Painter& painter, const Box& box, float cx, float cy, float hx, float hy,
             const Color& c) {
  hx = std::max(hx, 0.001f);
  hy = std::max(hy, 0.001f);
  painter.Fill(
      box,
      [=](float px, float py) {
        return px >= cx - hx && px < cx + hx && py >= cy - hy && py < cy + hy;
      },
      [=](float, float) { return c; });
}

// Twice the signed area of the triangle a, b, p; the sign tells on which side of the line from a
// to b the point lies. For (0,0), (4,0) and (0,3) it is 12.
float Edge(float ax, float ay, float bx, float by, float px, float py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

}  // namespace

// The colour stays premultiplied; x and y must lie within the frame.
uint32_t ReferenceFrame::Pixel(int32_t x, int32_t y) const {
  const float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  auto b = [](float v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  return b(p[3]) << 24 | b(p[0]) << 16 | b(p[1]) << 8 | b(p[2]);
}

ReferenceFrame RenderReference(const WindowRenderScene& scene, int32_t cw, int32_t ch) {
  ReferenceFrame f;
  f.width = cw;
  f.height = ch;
  f.rgba.assign(static_cast<size_t>(cw) * ch * 4, 0.0f);
  f.uncertain.assign(static_cast<size_t>(cw) * ch, 0);
  // A scene without a size returns a fully transparent frame with no uncertain pixels, and the
  // divisions by the scene's size below are never reached.
  if (scene.width < 1 || scene.height < 1) return f;
  const int32_t sw = scene.width, sh = scene.height;
  // Applies to the items alone; the overlay triangles, dots and image batches are drawn without
  // it.
  const float o = scene.opacity / 255.0f;
  Painter painter(f, scene);
  const RenderRectF whole{0, 0, float(sw), float(sh)};

  for (const SceneItem& item : scene.items) {
    const Box box = Scissor(item.hasClip ? item.clip : whole, cw, ch, sw, sh);
    if (box.right <= box.left || box.bottom <= box.top) continue;
    switch (item.kind) {
      case SceneItemKind::SolidRect:
      case SceneItemKind::Image:
        if (item.dest.IsEmpty()) break;
        if (item.kind == SceneItemKind::Image && !item.image.pixels) break;
        DrawQuadItem(painter, box, item, o);
        break;
      case SceneItemKind::TintedImage:
        if (item.dest.IsEmpty() || !item.image.pixels) break;
        DrawSpriteItem(painter, box, item, o, cw, ch, sw, sh);
        break;
      case SceneItemKind::RectBatch:
        for (const SceneRectInstance& r : item.rects) {
          DrawBox(painter, box, r.centerX, r.centerY, r.halfWidth, r.halfHeight,
                  {r.color.r * o, r.color.g * o, r.color.b * o, r.color.a * o});
        }
        break;
      case SceneItemKind::VectorGradient:
        break;
    }
  }

  // Bounds the dots and image batches, and also the triangles unless they bring a clip of their
  // own.
  const Box overlay = Scissor(scene.hasOverlayClip ? scene.overlayClip : whole, cw, ch, sw, sh);
  if (!scene.triangleVertices.empty()) {
    const Box tbox = scene.hasTriangleClip ? Scissor(scene.triangleClip, cw, ch, sw, sh) : overlay;
    // Each three vertices form a triangle of their own; one or two left over at the end are
    // ignored.
    for (size_t i = 0; i + 2 < scene.triangleVertices.size(); i += 3) {
      const SceneVertex &a = scene.triangleVertices[i], &b = scene.triangleVertices[i + 1],
                        &c = scene.triangleVertices[i + 2];
      const float area = Edge(a.x, a.y, b.x, b.y, c.x, c.y);
      painter.Fill(
          tbox,
          [&](float px, float py) {
            // Multiplying by the signed area makes the test work for either winding: for a
            // triangle of negative area the edge values inside it are negative too, so the
            // products come out positive.
            const float w0 = Edge(b.x, b.y, c.x, c.y, px, py) * area;
            const float w1 = Edge(c.x, c.y, a.x, a.y, px, py) * area;
            const float w2 = Edge(a.x, a.y, b.x, b.y, px, py) * area;
            return w0 >= 0 && w1 >= 0 && w2 >= 0;
          },
          [&](float, float) {
            // The first vertex colours the whole triangle. Unlike item colours, this one is
            // multiplied by its alpha here to become premultiplied.
            return Color{a.color.r * a.color.a, a.color.g * a.color.a, a.color.b * a.color.a,
                         a.color.a};
          });
    }
  }
  for (const SceneDot& d : scene.dots) {
    // A dot is solid up to its radius and fades to nothing over a further 1.25 units. Radius 3.75
    // gives soft 5 and core 0.75, so a point at distance 4.375 has dist 0.875 and about half
    // cover.
    const float soft = std::max(d.radius + 1.25f, 0.001f);
    const float core = d.radius / soft;
    painter.Fill(
        overlay, [&](float px, float py) { return std::hypot(px - d.x, py - d.y) < soft; },
        [&](float px, float py) {
          const float dist = std::hypot(px - d.x, py - d.y) / soft;
          float cover = dist <= core ? 1 : 1 - (dist - core) / (1 - core + 0.000001f);
          cover = std::clamp(cover, 0.0f, 1.0f) * d.color.a;
          return Color{d.color.r * cover, d.color.g * cover, d.color.b * cover, cover};
        });
  }
  for (const SceneImageBatch& batch : scene.imageBatches) {
    if (!batch.image.pixels) continue;
    for (const SceneSprite& s : batch.sprites) {
      const float h = std::max(s.size / 2, 0.001f);
      painter.Fill(
          overlay,
          [&](float px, float py) {
            return px >= s.x - h && px < s.x + h && py >= s.y - h && py < s.y + h;
          },
          [&](float px, float py) {
            const Color t =
                Sample(batch.image, (px - (s.x - h)) / (2 * h), (py - (s.y - h)) / (2 * h), false);
            return Color{t.r * s.color.r, t.g * s.color.g, t.b * s.color.b, t.a * s.color.a};
          });
    }
  }

  // The smaller of the two scales applies: a radius of 8 in a 100 by 100 scene becomes 12 on a
  // client of 200 by 150.
  const float radius = std::min(float(ch) / sh, float(cw) / sw) * scene.cornerRadius;
  if (radius > 0) {
    const float hx = cw / 2.0f, hy = ch / 2.0f;
    const float r = std::min({radius, hx, hy});
    for (int32_t y = 0; y < ch; ++y) {
      for (int32_t x = 0; x < cw; ++x) {
        const float qx = std::fabs(x + 0.5f - hx) - (hx - r),
                    qy = std::fabs(y + 0.5f - hy) - (hy - r);
        const float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) +
                        std::min(std::max(qx, qy), 0.0f) - r;
        // Cover falls from 1 to 0 across one client pixel centred on the outline. These pixels are
        // not flagged as uncertain, so the comparison does check this ramp.
        const float cover = Quantize(std::clamp(0.5f - d, 0.0f, 1.0f));
        float* p = &f.rgba[(static_cast<size_t>(y) * cw + x) * 4];
        for (int k = 0; k < 4; ++k) p[k] = Quantize(p[k] * cover);
      }
    }
  }
  return f;
}

// The rows must cover the reference's full width and height. With every pixel uncertain nothing is
// compared and mismatched stays 0, so compared matters as well.
FrameDiff CompareFrames(const ReferenceFrame& ref, const uint8_t* bgra, int32_t stride,
                        int tolerance) {
  FrameDiff diff;
  int reported = 0;
  for (int32_t y = 0; y < ref.height; ++y) {
    for (int32_t x = 0; x < ref.width; ++x) {
      if (ref.uncertain[static_cast<size_t>(y) * ref.width + x]) continue;
      ++diff.compared;
      const uint8_t* p = bgra + static_cast<size_t>(y) * stride + x * 4;
      const uint32_t want = ref.Pixel(x, y);
      // Channels are paired in the memory order blue, green, red, alpha; a difference equal to the
      // tolerance still passes.
      const int channels[4][2] = {{p[0], int(want & 0xFF)},
                                  {p[1], int(want >> 8 & 0xFF)},
                                  {p[2], int(want >> 16 & 0xFF)},
                                  {p[3], int(want >> 24)}};
      bool bad = false;
      for (const auto& c : channels) bad |= std::abs(c[0] - c[1]) > tolerance;
      if (!bad) continue;
      ++diff.mismatched;
      if (reported++ < 5) {
        char line[96];
        std::snprintf(line, sizeof(line), "%d,%d ref=%08X got=%02X%02X%02X%02X\n", x, y, want, p[3],
                      p[2], p[1], p[0]);
        diff.firstMismatches += line;
      }
    }
  }
  return diff;
}

}  // namespace ztest
