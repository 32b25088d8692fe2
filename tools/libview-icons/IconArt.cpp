/*
 * Each icon is built as a function that answers whether a point lies inside it, and these
 * functions are then sampled into pixels. The primitives and the combinators return closures that
 * own copies of their numbers and parts, so a shape stays valid after the call that made it. Art
 * and BarArt pair resource names with finished shapes, and Rasterise turns one shape into
 * premultiplied BGRA at the side it is given. The two Draw functions run this path for their
 * table. Nothing is kept between calls.
 */
#include "IconArt.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

namespace iconart {
namespace {

// Sixteen samples a pixel give 17 possible alpha levels, and the time taken grows with the square
// of this number.
constexpr int kSamples = 4;                        // per pixel side
constexpr uint8_t kGlyph[3] = {0xE4, 0xE4, 0xE4};  // B, G, R of the glyph colour
constexpr uint8_t kMask[3] = {0xFF, 0xFF, 0xFF};   // bar icons: white, tinted when drawn

// A region of the canvas: true for points inside.
using Shape = std::function<bool(double x, double y)>;

// Stops at the first part that holds the point, so the order of parts affects only speed. An empty
// list holds no point.
Shape Union(std::vector<Shape> parts) {
  return [parts = std::move(parts)](double x, double y) {
    for (const Shape& s : parts) {
      if (s(x, y)) return true;
    }
    return false;
  };
}

Shape Minus(Shape a, Shape b) {
  return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && !b(x, y); };
}

Shape Intersect(Shape a, Shape b) {
  return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && b(x, y); };
}

// Offsets are scaled by the radii so that the edge lies at distance 1, which means neither radius
// may be zero. The edge itself counts as inside.
Shape Ellipse(double cx, double cy, double rx, double ry) {
  return [=](double x, double y) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  };
}

Shape Circle(double cx, double cy, double r) { return Ellipse(cx, cy, r, r); }

// Circle includes its edge, so a point exactly at the inner radius is cut away while one at the
// outer radius stays.
Shape Ring(double cx, double cy, double outer, double inner) {
  return Minus(Circle(cx, cy, outer), Circle(cx, cy, inner));
}

// The right and bottom edges are excluded, so two rectangles that share an edge never both claim a
// point.
Shape Rect(double x0, double y0, double x1, double y1) {
  return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// The radius may be at most half the shorter side, because std::clamp needs its lower bound not to
// exceed its upper one.
Shape RoundRect(double x0, double y0, double x1, double y1, double r) {
  return [=](double x, double y) {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
    // This is the nearest point of the rectangle shrunk by r. Along the straight edges one offset
    // is zero, so only corners are rounded: with corner (4, 21) and r = 1, the point (4.1, 21.1)
    // is measured from (5, 22), and 0.81 + 0.81 exceeds 1, so it is outside.
    const double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    const double dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
  };
}

// A line of the given width with round ends.
Shape Segment(double x0, double y0, double x1, double y1, double width) {
  return [=](double x, double y) {
    const double vx = x1 - x0, vy = y1 - y0;
    const double len2 = vx * vx + vy * vy;
    // Here t is the position along the line of the point's projection, 0 at the start and 1 at the
    // end. A line of no length takes t = 0 and becomes a disc instead of dividing by zero.
    double t = len2 > 0 ? ((x - x0) * vx + (y - y0) * vy) / len2 : 0;
    // Clamping makes points beyond an end measure their distance to that end, which gives the
    // round caps.
    t = std::clamp(t, 0.0, 1.0);
    const double dx = x - (x0 + t * vx), dy = y - (y0 + t * vy);
    return dx * dx + dy * dy <= width * width / 4;
  };
}

// Even-odd fill of a closed polygon.
Shape Polygon(std::vector<std::pair<double, double>> points) {
  return [points = std::move(points)](double x, double y) {
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing edge is tested too and
    // callers need not repeat the first point. With no points the loop never runs.
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const auto [xi, yi] = points[i];
      const auto [xj, yj] = points[j];
      // Only edges with ends on opposite sides of the height y count, so horizontal edges are
      // skipped before the division by yj - yi could be by zero. Each crossing to the right of the
      // point flips the answer.
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  };
}

// A band of a ring between two angles (degrees, 0 pointing right, growing clockwise on screen).
Shape Arc(double cx, double cy, double radius, double width, double fromDeg, double toDeg) {
  // The radius is the middle of the band: radius 6 and width 2.2 cover 4.9 to 7.1. Angles from
  // atan2 lie between -180 and 180, so a range that crosses the left-pointing direction cannot be
  // given as one Arc.
  return Intersect(Ring(cx, cy, radius + width / 2, radius - width / 2), [=](double x, double y) {
    const double a = std::atan2(y - cy, x - cx) * 180.0 / std::numbers::pi;
    return a >= fromDeg && a <= toDeg;
  });
}

// Ten corners, 36 degrees apart, alternate between the two radii. The first is at -90 degrees,
// which is up because y grows downwards, so Star(16, 17, 13.5, 5.6) has its top tip at (16, 3.5).
Shape Star(double cx, double cy, double outer, double inner) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? outer : inner;
    const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return Polygon(std::move(points));
}

Shape Triangle(double x0, double y0, double x1, double y1, double x2, double y2) {
  return Polygon({{x0, y0}, {x1, y1}, {x2, y2}});
}

// The shape (drawn on the 32-unit canvas) at side x side pixels in the glyph colour.
std::vector<uint8_t> Rasterise(const Shape& shape, int32_t side, const uint8_t* glyph) {
  std::vector<uint8_t> bgra(static_cast<size_t>(side) * side * 4, 0);
  // Canvas units per pixel: 1 for a side of 32 and a third for 96. Shapes therefore keep the same
  // coordinates at either size.
  const double unit = static_cast<double>(kIconSide) / side;
  for (int32_t py = 0; py < side; ++py) {
    for (int32_t px = 0; px < side; ++px) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit in the middle of their sub-cells, at 0.125, 0.375, 0.625 and 0.875 of a
          // pixel, so they are spread evenly about its centre.
          if (shape((px + (sx + 0.5) / kSamples) * unit, (py + (sy + 0.5) / kSamples) * unit))
            ++hits;
        }
      }
      // Adding half the divisor rounds to nearest: 0 hits give 0, 8 give 128 and 16 give exactly
      // 255.
      const unsigned alpha = (hits * 255 + kSamples * kSamples / 2) / (kSamples * kSamples);
      uint8_t* p = bgra.data() + (static_cast<size_t>(py) * side + px) * 4;
      // The colour is multiplied by alpha because the result is premultiplied. A channel of 228 at
      // alpha 128 becomes 114, and a white glyph ends with colour bytes equal to its alpha.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((glyph[c] * alpha + 127) / 255);
      p[3] = static_cast<uint8_t>(alpha);
    }
  }
  return bgra;
}

std::vector<std::pair<const char*, Shape>> Art() {
  // The hole starts at y = 12 while the frame starts at 6, which leaves a solid band as the
  // calendar's head. The two posts rise above it to y = 3.
  const Shape calendarFrame = Union({
      Minus(RoundRect(4, 6, 28, 28.5, 2.5), RoundRect(6.2, 12, 25.8, 26.3, 1)),
      Rect(9, 3, 11.5, 9),
      Rect(20.5, 3, 23, 9),
  });
  std::vector<Shape> yearCells = {calendarFrame};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 3; ++col) {
      // Cells are 3 units wide with gaps of 2.5, so columns start at 9, 14.5 and 20 and rows at 15
      // and 20.5. The last cell ends at (23, 23.5), inside the frame's hole.
      const double x = 9 + col * 5.5, y = 15 + row * 5.5;
      yearCells.push_back(Rect(x, y, x + 3, y + 3));
    }
  }
  // All parts share one colour, so overlapping parts of a Union merge and inner detail shows only
  // where Minus cuts a gap. The order of entries is the order of the icons returned.
  return {
      {"LIBVIEW_ALBUMS",
       Minus(Circle(16, 16, 13), Union({Circle(16, 16, 3.5), Ring(16, 16, 9.6, 8.4)}))},
      {"LIBVIEW_ARTISTS",
       Union({Circle(16, 10.5, 5.8), Intersect(Ellipse(16, 28, 11, 10), Rect(0, 0, 32, 28.5))})},
      {"LIBVIEW_BITRATES",
       Union({RoundRect(4, 21, 8.5, 28.5, 1), RoundRect(10.5, 16, 15, 28.5, 1),
              RoundRect(17, 10.5, 21.5, 28.5, 1), RoundRect(23.5, 4.5, 28, 28.5, 1)})},
      {"LIBVIEW_CUSTOM_FILTER",
       Polygon({{4, 5}, {28, 5}, {18.5, 16.5}, {18.5, 25}, {13.5, 28.5}, {13.5, 16.5}})},
      {"LIBVIEW_DECADES", Union({RoundRect(3.5, 21, 28.5, 28.5, 2), RoundRect(7, 12.5, 25, 19, 2),
                                 RoundRect(10.5, 4, 21.5, 10.5, 2)})},
      {"LIBVIEW_FAVORITES", Union({Circle(10.8, 11.8, 6.2), Circle(21.2, 11.8, 6.2),
                                   Triangle(4.9, 14, 27.1, 14, 16, 27.5)})},
      {"LIBVIEW_FILE_TYPES", Union({Minus(Polygon({{7, 3}, {19, 3}, {26, 10}, {26, 29}, {7, 29}}),
                                          Polygon({{9, 5}, {18, 5}, {24, 11}, {24, 27}, {9, 27}})),
                                    Segment(19, 3.5, 19, 10, 2), Segment(19, 10, 25.5, 10, 2),
                                    Rect(11.5, 15, 21.5, 17), Rect(11.5, 20, 21.5, 22)})},
      {"LIBVIEW_FOLDERS",
       Minus(Polygon({{3, 7}, {12, 7}, {15, 10}, {29, 10}, {29, 26.5}, {3, 26.5}}),
             Rect(3, 13, 29, 14.5))},
      {"LIBVIEW_GENRES", Union({Ellipse(10, 23.5, 4.6, 3.6), Ellipse(22.5, 20.5, 4.6, 3.6),
                                Rect(12.6, 7.5, 14.6, 23), Rect(25.1, 4.5, 27.1, 20),
                                Polygon({{12.6, 7.5}, {27.1, 4.5}, {27.1, 8.5}, {12.6, 11.5}})})},
      {"LIBVIEW_MOST_PLAYED",
       Union({Ring(16, 16, 13.5, 11.3), Triangle(12.5, 9.5, 12.5, 22.5, 23, 16)})},
      {"LIBVIEW_NOW_PLAYING",
       Union({Polygon({{3.5, 12}, {9, 12}, {16, 6}, {16, 26}, {9, 20}, {3.5, 20}}),
              Arc(16, 16, 6, 2.2, -50, 50), Arc(16, 16, 11, 2.2, -55, 55)})},
      {"LIBVIEW_PLAYLISTS",
       Union({RoundRect(4, 6.5, 24, 9.5, 1), RoundRect(4, 13.5, 24, 16.5, 1),
              RoundRect(4, 20.5, 15, 23.5, 1), Triangle(18.5, 18.5, 18.5, 28.5, 27.5, 23.5)})},
      {"LIBVIEW_RATINGS", Star(16, 17, 13.5, 5.6)},
      {"LIBVIEW_RECENTLY_PLAYED", Union({Ring(16, 16, 13.5, 11.3), Segment(16, 16, 16, 8, 2.4),
                                         Segment(16, 16, 21.5, 19, 2.4)})},
      {"LIBVIEW_UNRATED", Minus(Star(16, 17, 13.5, 5.6), Star(16, 16.9, 9.6, 4))},
      {"LIBVIEW_YEARS", Union(std::move(yearCells))},
  };
}

std::vector<std::pair<const char*, Shape>> BarArt() {
  // Used whole by "203". In "204" a disc is cut from it first, so that the tick stands clear of
  // the funnel.
  const Shape funnel =
      Polygon({{4, 6}, {28, 6}, {18.5, 16.5}, {18.5, 25}, {13.5, 28}, {13.5, 16.5}});
  return {
      {"200", Union({Ring(13, 13, 9, 6.4), Segment(19.5, 19.5, 27, 27, 3.6)})},
      {"201", Union({RoundRect(5, 5, 14.5, 14.5, 2), RoundRect(17.5, 5, 27, 14.5, 2),
                     RoundRect(5, 17.5, 14.5, 27, 2), RoundRect(17.5, 17.5, 27, 27, 2)})},
      {"202", Union({Circle(7, 9, 2.2), Circle(7, 16, 2.2), Circle(7, 23, 2.2),
                     RoundRect(12, 7.8, 27, 10.2, 1.2), RoundRect(12, 14.8, 27, 17.2, 1.2),
                     RoundRect(12, 21.8, 27, 24.2, 1.2)})},
      {"203", funnel},
      {"204", Union({Minus(funnel, Circle(23, 23, 7.5)), Segment(18.5, 23, 21.5, 26, 2.2),
                     Segment(21.5, 26, 27.5, 19, 2.2)})},
      {"205", Union({Triangle(5, 12, 11, 4.5, 17, 12), Rect(9.8, 11, 12.2, 27),
                     Triangle(15, 20, 21, 27.5, 27, 20), Rect(19.8, 5, 22.2, 21)})},
      {"206", Union({Intersect(Ellipse(15, 19, 10, 8), Rect(0, 0, 32, 19)), Rect(5, 18.5, 25, 20.5),
                     Circle(26.5, 16.5, 3.2), RoundRect(7, 20, 10.5, 25.5, 1.2),
                     RoundRect(19, 20, 22.5, 25.5, 1.2), Segment(5.5, 18, 3, 20, 1.6)})},
      {"207", Union({Minus(RoundRect(7, 4, 26, 28, 2), RoundRect(9.5, 6.5, 23.5, 25.5, 1)),
                     Rect(4, 8, 10, 10), Rect(4, 15, 10, 17), Rect(4, 22, 10, 24),
                     Rect(13, 10, 20.5, 12), Rect(13, 15, 20.5, 17)})},
  };
}

}  // namespace

std::vector<Icon> DrawLibraryViewIcons() {
  std::vector<Icon> icons;
  for (const auto& [name, shape] : Art())
    icons.push_back({name, kIconSide, Rasterise(shape, kIconSide, kGlyph)});
  return icons;
}

// The shapes use the same 32-unit canvas as the view icons and only the sampling is finer, so new
// bar art must keep to 0..32 and not to pixel positions.
std::vector<Icon> DrawBarIcons() {
  std::vector<Icon> icons;
  for (const auto& [name, shape] : BarArt())
    icons.push_back({name, kBarIconSide, Rasterise(shape, kBarIconSide, kMask)});
  return icons;
}

}  // namespace iconart
