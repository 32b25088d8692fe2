// The built-in skin "kelvaro-ink-jade" as the build lays it out beside the executable: every id
// the windows look up is there with its kind and state images, the author's tool reads the folder
// and its ZIP alike, the build's drawing step fails with one line and draws the same bytes twice,
// the four windows still render as the committed reference pictures, and the
// look holds what was measured: text contrast, hover confined to its button, nothing outside the
// rounded corners, the play-mode images in cycle order and the time display from digit images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "foundation/CssColor.h"
#include "lib/text/Utf.h"
#include "platform/image/ImageDecoder.h"
#include "skin/SkinSet.h"
#include "support/ConsoleRun.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using S = VisualState;
using K = SkinVisualKind;

constexpr char kSkinId[] = "kelvaro-ink-jade";
// A channel may be off by 2 and still count as equal: 100 against 102 passes, 100 against 103 is a
// difference. The hover test passes 0 instead, because it compares two renders made in the same
// run.
constexpr int kTolerance = 2;         // per channel, reference renders
constexpr double kMinContrast = 4.5;  // WCAG 2 for body text
// The monitor size goes into the options of each reference render. The sizes in kWindows and the
// committed pictures belong to it, so a change here calls for new ones.
constexpr int32_t kMonitorW = 1920;
constexpr int32_t kMonitorH = 1080;

fs::path SkinPath() { return ztest::ConsoleProgram(std::string("skins/") + kSkinId); }
fs::path ToolPath() { return ztest::ConsoleProgram("zelvo-skin"); }

// Without ZELVO_SOURCE_DIR this is an empty path, so whatever is joined to it becomes relative to
// the working directory. If the sources are not there, the drawing-step test skips, while the
// reference test fails for want of its pictures.
fs::path SourceDir() {
  const char* dir = std::getenv("ZELVO_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path();
}

// Where a failing comparison leaves the new render and the difference picture.
fs::path OutputDir() {
  // Without ZELVO_TEST_BIN the pictures go under the working directory.
  const char* bin = std::getenv("ZELVO_TEST_BIN");
  return (bin ? fs::path(bin) : fs::current_path()) / "test-output" / "skin-reference";
}

// Returns the exit code and hands back the printed text in out. The tool's path is quoted here,
// but args reaches the shell as it is, so callers quote any path they put into it. The LC_ALL
// prefix sets the locale for this one command.
int RunTool(const std::string& args, std::string& out) {
  return ztest::RunCommand("LC_ALL=en_US.UTF-8 " + ztest::Quoted(ToolPath()) + " " + args, out);
}

// Each test except the drawing step's skips when this is false, so a build without the skin or the
// tool reports skips, not failures.
bool BuiltSkinPresent() { return fs::exists(SkinPath() / "skin.json") && fs::exists(ToolPath()); }

// A decoded picture, premultiplied BGRA.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
  // Rows follow each other without padding, four bytes to a pixel. In a picture 10 wide, (3, 2) is
  // pixel 23 and starts at byte 92. Widening y first keeps the product out of 32-bit arithmetic.
  // The caller keeps x and y inside the picture.
  const uint8_t* At(int32_t x, int32_t y) const {
    return &bgra[(static_cast<size_t>(y) * width + x) * 4];
  }
};

// Returns false for a file that is absent or does not decode and leaves out untouched in both
// cases, so a fresh Picture stays 0 x 0.
bool LoadPicture(const fs::path& png, Picture* out) {
  if (!fs::exists(png)) return false;
  const std::string bytes = ztest::ReadFile(png);
  zimage::DecodedImage image;
  if (zimage::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image) !=
      zimage::ImageStatus::Ok) {
    return false;
  }
  out->width = image.width;
  out->height = image.height;
  out->bgra.assign(image.bgra.begin(), image.bgra.end());
  return true;
}

// Writes a premultiplied BGRA picture as a straight RGBA PNG.
void SavePicture(const Picture& p, const fs::path& png) {
  ztest::RgbaPicture rgba;
  rgba.width = p.width;
  rgba.height = p.height;
  rgba.rgba.resize(p.bgra.size());
  // The PNG holds straight alpha, so each colour is divided by its alpha here, and the channel
  // order turns from BGRA to RGBA.
  for (size_t i = 0; i < p.bgra.size(); i += 4) {
    const uint8_t a = p.bgra[i + 3];
    for (int c = 0; c < 3; ++c) {
      // The index i + 2 - c swaps blue and red. A premultiplied 64 at alpha 128 becomes 64 * 255 /
      // 128 = 127. Alpha 0 would divide by zero and has no colour left to recover, so it gives 0.
      // The min keeps a colour larger than its alpha from wrapping in the cast to a byte.
      const int v = a == 0 ? 0 : std::min(255, p.bgra[i + 2 - c] * 255 / a);
      rgba.rgba[i + c] = static_cast<uint8_t>(v);
    }
    rgba.rgba[i + 3] = a;
  }
  ztest::WriteFile(png, ztest::EncodePng(rgba, ztest::PngVariant::Rgba8));
}

// Renders a window through the author's tool; the picture is empty when that fails.
Picture Render(const fs::path& dir, const std::string& name, const std::string& options) {
  const fs::path png = dir / (name + ".png");
  std::string out;
  const int code = RunTool(
      "render " + ztest::Quoted(SkinPath()) + " --out " + ztest::Quoted(png) + " " + options, out);
  Picture p;
  // Failures are recorded with EXPECT, so the test goes on with a 0 x 0 picture. Callers therefore
  // look at the width or compare sizes before they index any pixel.
  EXPECT_EQ(code, 0) << options << "\n" << out;
  // The condition is already true when the tool failed, so LoadPicture is not tried and one failed
  // render is not reported twice.
  EXPECT_TRUE(code != 0 || LoadPicture(png, &p)) << png;
  return p;
}

// Half-open: right and bottom lie one past the last pixel, so right - left is the width, and two
// rectangles that touch share an edge value without overlapping.
struct Rect {
  int32_t left, top, right, bottom;
  bool Holds(int32_t x, int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
};

// The rectangle of the pixels that differ by more than the tolerance; empty when none do.
Rect DiffBounds(const Picture& a, const Picture& b, int tolerance) {
  // Starts inside out, so the first differing pixel sets all four edges through min and max. A
  // single one at (5, 7) gives {5, 7, 6, 8}. The loops take their size from a alone, so both
  // pictures must have the same size.
  Rect r{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 0, 0};
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      const uint8_t* p = a.At(x, y);
      const uint8_t* q = b.At(x, y);
      for (int c = 0; c < 4; ++c) {
        if (std::abs(p[c] - q[c]) > tolerance) {
          r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
               std::max(r.bottom, y + 1)};
          // One channel beyond the tolerance is enough to count the pixel.
          break;
        }
      }
    }
  }
  // Any differing pixel pushes right to at least 1, so 0 means there was none. Callers test right
  // in the same way.
  if (r.right == 0) return {0, 0, 0, 0};
  return r;
}

// A loaded copy of the built skin, with the UI scale of a full-size monitor.
class BuiltSkin {
 public:
  // A constructor cannot return a result, so it is kept for loaded(), which the tests assert
  // before they use the package.
  BuiltSkin() { loaded_ = set_.Load(Utf8ToWide(SkinPath().string())); }
  bool loaded() const { return loaded_ && set_.package.loaded; }
  std::string error() const { return WideToUtf8(set_.loadError) + WideToUtf8(set_.package.error); }
  SkinPackage& package() { return set_.package; }
  // Returns null for an id the skin does not have; the inventory test relies on that for missing
  // and left-out ids alike.
  const SkinRoleVisual* Find(const std::string& id) { return set_.package.FindVisual(id); }
  // The visual's rectangle within its window at the design size (its parent is the window),
  // anchored by its pin and origin.
  Rect DesignRect(const std::string& id) {
    // The id and its role's ".window" visual must both exist, as their sizes are read straight
    // away.
    const SkinRoleVisual* v = Find(id);
    const SkinRoleVisual* window = Find(set_.package.RoleOfVisual(id) + ".window");
    // Turns a fraction of a length into whole pixels, held to the range 0 to 1 and rounded by
    // adding a half: anchor(25, 0.5) is 13.
    const auto anchor = [](int32_t size, float fraction) {
      return static_cast<int32_t>(size * std::clamp(fraction, 0.0f, 1.0f) + 0.5f);
    };
    // The pin is a point in the window, the origin a point in the visual, and v->x the offset
    // between the two. With a window 1100 wide, pin 1, origin 1, offset -20 and width 40, x is
    // 1100 - 20 - 40 = 1040, so the visual ends 20 pixels short of the right edge.
    const int32_t x = anchor(window->width, v->pinX) + v->x - anchor(v->width, v->originX);
    const int32_t y = anchor(window->height, v->pinY) + v->y - anchor(v->height, v->originY);
    return {x, y, x + v->width, y + v->height};
  }

 private:
  SkinSet set_;
  bool loaded_ = false;
};

// --- Inventory ------------------------------------------------------------------------------

struct Need {
  const char* id;
  K kind;
};

// Every id the four windows look up by name, with the kind its window expects.
constexpr Need kNeeded[] = {
    {"main.window", K::Window},
    {"main.title", K::Label},
    {"main.close", K::Button},
    {"main.min", K::Button},
    {"main.menu", K::Button},
    {"main.prev", K::Button},
    {"main.play", K::PlayState},
    {"main.stop", K::Button},
    {"main.next", K::Button},
    {"main.seek", K::HSlider},
    {"main.seek.track", K::Part},
    {"main.seek.fill", K::Part},
    {"main.seek.thumb", K::Part},
    {"main.volume", K::HSlider},
    {"main.volume.track", K::Part},
    {"main.volume.fill", K::Part},
    {"main.volume.thumb", K::Part},
    {"main.lcd", K::DigitClock},
    {"main.track", K::Label},
    {"main.stream", K::Label},
    {"main.device", K::Label},
    {"main.position", K::Label},
    {"main.duration", K::Label},
    {"main.cover", K::Part},
    {"cover.placeholder", K::Part},
    {"main.vis", K::Part},
    {"main.play_mode", K::PlayMode},
    {"main.play_mode.sequential", K::Part},
    {"main.play_mode.loop_all", K::Part},
    {"main.play_mode.loop_one", K::Part},
    {"main.play_mode.shuffle", K::Part},
    {"main.toggle_playlist", K::Toggle},
    {"main.toggle_eq", K::Toggle},
    {"main.toggle_lyrics", K::Toggle},
    {"main.seek_back", K::SeekStep},
    {"main.seek_fwd", K::SeekStep},
    {"playlist.window", K::Window},
    {"playlist.title", K::Label},
    {"playlist.view_list", K::IconList},
    {"playlist.nav_sep", K::Separator},
    {"playlist.library", K::List},
    {"playlist.lib_sep", K::Separator},
    {"playlist.list", K::List},
    {"playlist.queue", K::List},
    {"playlist.add", K::Button},
    {"playlist.rem", K::Button},
    {"playlist.sel", K::Button},
    {"playlist.misc", K::Button},
    {"playlist.opts", K::Button},
    {"eq.window", K::Window},
    {"eq.title", K::Label},
    {"eq.close", K::Button},
    {"eq.bands", K::VSliderBank},
    {"eq.slot", K::Part},
    {"eq.fill", K::Part},
    {"eq.thumb", K::Part},
    {"eq.enable", K::Toggle},
    {"eq.auto", K::Toggle},
    {"eq.limiter", K::Toggle},
    {"eq.presets", K::Button},
    {"eq.snapshot.save_a", K::Button},
    {"eq.snapshot.apply_a", K::Button},
    {"eq.snapshot.save_b", K::Button},
    {"eq.snapshot.apply_b", K::Button},
    {"lyrics.window", K::Window},
    {"lyrics.title", K::Label},
    {"lyrics.close", K::Button},
    {"lyrics.body", K::Label},
};

// Ids a window looks up that this skin leaves out on purpose, with the reason.
struct LeftOut {
  const char* id;
  // Printed when the id turns up in the skin after all, so whoever adds it meets the argument
  // against it.
  const char* reason;
};
constexpr LeftOut kLeftOut[] = {
    {"main.max", "a music player's main window has no maximised form; it resizes by its edges"},
    {"main.minimize", "the older spelling of main.min, which the skin has"},
    {"main.shuffle", "the play-mode button cycles all four modes, shuffle among them"},
    {"main.repeat", "the play-mode button cycles all four modes, both repeats among them"},
    {"main.lyrics", "the lyrics have a window of their own (layout lyrics: window)"},
    {"playlist.library2", "one library pane; a second one would crowd the playlist window"},
    {"playlist.lib_new", "new and delete live in the library pane's menu (playlist.opts)"},
    {"playlist.lib_del", "new and delete live in the library pane's menu (playlist.opts)"},
};

// Works on the loaded package and renders nothing. It goes through kNeeded for kinds and images,
// then checks by id what the kinds leave open, and last makes sure that the ids in kLeftOut are
// absent. A new id that a window looks up needs a row in one of the two tables to be covered here.
TEST(BuiltinSkinTest, HasEveryIdTheWindowsLookUpWithItsKindAndStateImages) {
  if (!BuiltSkinPresent()) GTEST_SKIP() << "built skin not found at " << SkinPath();
  BuiltSkin skin;
  ASSERT_TRUE(skin.loaded()) << skin.error();
  // A package can count as loaded and still carry an error text, for instance about an image, so
  // this is checked apart from loaded().
  EXPECT_EQ(WideToUtf8(skin.package().error), "") << "an image failed to load";
  EXPECT_EQ(skin.package().id, kSkinId);
  EXPECT_EQ(skin.package().lyricsLayout, 2);
  for (const Need& n : kNeeded) {
    const SkinRoleVisual* v = skin.Find(n.id);
    // Reports and goes on instead of asserting, so one run lists all the missing ids.
    if (!v) {
      ADD_FAILURE() << "missing " << n.id;
      continue;
    }
    EXPECT_EQ(v->kind, n.kind) << n.id;
    const RoleImageSet& im = v->images;
    // Goes by the kind the skin gives, not the one in the table; if they differ, the line above
    // has already failed.
    switch (v->kind) {
      case K::Button:
      case K::SeekStep:
      case K::Toggle:
        for (S s : {S::Normal, S::Hover, S::Active}) EXPECT_TRUE(im[s]) << n.id << " " << int(s);
        // A toggle needs the three push states like a button, and the checked pair besides.
        if (v->kind == K::Toggle) {
          EXPECT_TRUE(im[S::Checked] && im[S::CheckedHover]) << n.id;
        }
        break;
      case K::PlayState:
        // The three playback states each have a picture of their own, so Normal is not asked for
        // here.
        for (S s : {S::Playing, S::Paused, S::Stopped, S::Hover, S::Active}) {
          EXPECT_TRUE(im[s]) << n.id << " " << int(s);
        }
        break;
      case K::PlayMode:
        EXPECT_TRUE(v->HasPlayModeParts()) << n.id;
        break;
      case K::Window:
        EXPECT_GT(v->width, 0) << n.id;
        EXPECT_GT(v->height, 0) << n.id;
        EXPECT_GT(v->cornerRadius, 0) << n.id;
        break;
      // Labels, lists, sliders and the remaining kinds get the kind check alone; parts that must
      // have a picture follow by id below.
      default:
        break;
    }
  }
  // Slider parts, digits and mode glyphs are pictures.
  for (const char* id :
       {"main.seek.track", "main.seek.fill", "main.seek.thumb", "main.volume.track",
        "main.volume.fill", "main.volume.thumb", "eq.slot", "eq.fill", "eq.thumb",
        "cover.placeholder", "main.play_mode.sequential", "main.play_mode.loop_all",
        "main.play_mode.loop_one", "main.play_mode.shuffle"}) {
    // The first half of the condition turns a missing id into a failure instead of a null
    // dereference.
    EXPECT_TRUE(skin.Find(id) && skin.Find(id)->images[S::Normal]) << id;
  }
  for (const char* glyph :
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "colon", "dash", "blank"}) {
    // Each glyph is a visual of its own under the clock's id, such as "main.lcd.digit-0" or
    // "main.lcd.digit-colon".
    const std::string id = std::string("main.lcd.digit-") + glyph;
    EXPECT_TRUE(skin.Find(id) && skin.Find(id)->images[S::Normal]) << id;
  }
  const SkinRoleVisual* main = skin.Find("main.window");
  ASSERT_TRUE(main);
  EXPECT_TRUE(skin.package().IsWindowResizable("main"));
  EXPECT_GT(main->minWidth, 0);
  EXPECT_GT(main->minHeight, 0);
  EXPECT_EQ(main->board[0], 0);  // the panel is the whole window
  EXPECT_EQ(skin.Find("eq.bands")->bandCount, 11);
  EXPECT_TRUE(skin.Find("lyrics.body")->karaoke);
  for (const char* menu : {"menu-bg", "menu-fg", "menu-hot-bg", "menu-hot-fg", "menu-disabled-fg",
                           "menu-separator", "color-accent"}) {
    uint32_t c = 0;
    EXPECT_TRUE(skin.package().RootColor(menu, &c)) << menu;
  }
  for (const LeftOut& l : kLeftOut) EXPECT_FALSE(skin.Find(l.id)) << l.id << ": " << l.reason;
}

// --- The author's tool ----------------------------------------------------------------------

// The dump without the lines that name where the skin was read from.
std::string WithoutSource(const std::string& dump) {
  // Each kept line gets its newline back, even a last line that had none, so two dumps that differ
  // in nothing but a final newline come out equal.
  std::string kept;
  size_t at = 0;
  while (at < dump.size()) {
    size_t end = dump.find('\n', at);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(at, end - at);
    // rfind with position 0 can match at the start of the line alone, which makes each of these a
    // starts-with test.
    if (line.rfind("source:", 0) != 0 && line.rfind("holds a skin:", 0) != 0 &&
        line.rfind("  path", 0) != 0) {
      kept += line + "\n";
    }
    at = end + 1;
  }
  return kept;
}

// The window rectangle the author's tool prints for a visual after its layout steps
// ("  ID split=X,Y WxH window=X,Y WxH"); all 0 when the line is missing.
Rect LaidOut(const std::string& out, const std::string& id) {
  // The two spaces in front and " split=" behind enclose the whole id, so a longer id that begins
  // or ends with this one does not match.
  const std::string head = "  " + id + " split=";
  const size_t at = out.find(head);
  if (at == std::string::npos) return {0, 0, 0, 0};
  const size_t window = out.find("window=", at);
  int x = 0, y = 0, w = 0, h = 0;
  // All four numbers must be read; a partly readable line counts as missing. "window=325,60
  // 600x400" gives {325, 60, 925, 460}.
  if (window == std::string::npos ||
      std::sscanf(out.c_str() + window, "window=%d,%d %dx%d", &x, &y, &w, &h) != 4)
    return {0, 0, 0, 0};
  return {x, y, x + w, y + h};
}

// Renders nothing: the rectangles come from the text of the tool's layout command, read through
// LaidOut.
TEST(BuiltinSkinTest, TheQueueStaysInSightBelowTheTrackListAndLibraryRowsAskForCovers) {
  if (!BuiltSkinPresent()) GTEST_SKIP() << "built skin not found at " << SkinPath();
  BuiltSkin skin;
  ASSERT_TRUE(skin.loaded()) << skin.error();
  // The library list draws the rows' covers (1 would be placeholders only).
  ASSERT_NE(skin.Find("playlist.library"), nullptr);
  EXPECT_NE(skin.Find("playlist.library")->avatarMode, 1);
  // At the design size, grown, and with the view list folded away, the queue pane shows below
  // the track list, in its column.
  for (const char* options : {"--size 1625x720", "--size 1625x1100", "--size 2000x900 --fold"}) {
    SCOPED_TRACE(options);
    std::string out;
    ASSERT_EQ(RunTool("layout " + ztest::Quoted(SkinPath()) + " --window playlist " + options, out),
              0)
        << out;
    EXPECT_NE(out.find("playlist.queue list visible"), std::string::npos) << out;
    const Rect list = LaidOut(out, "playlist.list");
    const Rect queue = LaidOut(out, "playlist.queue");
    // A line that LaidOut cannot find gives an all-zero rectangle, and two of those would pass the
    // edge comparisons below. Asking for a height first rules that out.
    ASSERT_GT(list.bottom - list.top, 0) << out;
    ASSERT_GT(queue.bottom - queue.top, 0) << out;
    EXPECT_EQ(queue.left, list.left);
    EXPECT_EQ(queue.right, list.right);
    // Equal values are allowed: the edges are half-open, so the two panes then touch without
    // overlapping.
    EXPECT_GE(queue.top, list.bottom);
    // One bound serves the three runs: the height of the tallest window among them.
    EXPECT_LE(queue.bottom, 1100);
  }
}

// The ZIP is packed by the tool from the same folder, so the two dumps should differ in nothing
// but the lines about their source.
TEST(BuiltinSkinTest, CheckReadsTheFolderAndItsZipAlike) {
  if (!BuiltSkinPresent()) GTEST_SKIP() << "built skin not found at " << SkinPath();
  ztest::TempDir dir;
  const fs::path zip = dir / "kelvaro-ink-jade.zip";
  std::string out;
  ASSERT_EQ(RunTool("zip " + ztest::Quoted(SkinPath()) + " " + ztest::Quoted(zip), out), 0) << out;
  for (const char* mode : {"", " --visuals"}) {
    std::string folderDump;
    std::string zipDump;
    ASSERT_EQ(RunTool("check " + ztest::Quoted(SkinPath()) + mode, folderDump), 0) << folderDump;
    ASSERT_EQ(RunTool("check " + ztest::Quoted(zip) + mode, zipDump), 0) << zipDump;
    // The plain check and the one with --visuals print different texts, so the line that proves
    // the skin was loaded depends on whether mode is empty.
    const char* const loaded =
        *mode ? "loaded: stylesheet skin \"Kelvaro Ink Jade\"" : "  id: kelvaro-ink-jade\n";
    EXPECT_NE(folderDump.find(loaded), std::string::npos) << folderDump;
    if (!*mode) {
      EXPECT_NE(zipDump.find("holds a skin: yes"), std::string::npos) << zipDump;
    }
    // Searching the folder's dump is enough, since the equality below holds the ZIP's dump to the
    // same text apart from the source lines.
    for (const char* bad : {"warning", "missing", "error", "cannot"}) {
      EXPECT_EQ(folderDump.find(bad), std::string::npos) << bad << "\n" << folderDump;
    }
    EXPECT_EQ(WithoutSource(folderDump), WithoutSource(zipDump));
  }
}

// --- The build's drawing step -------------------------------------------------------------

TEST(BuiltinSkinTest, DrawingStepFailsWithOneLineNamingTheArtAndDrawsTheSameBytesTwice) {
  // This test needs the source tree, not the built skin, hence a skip condition of its own.
  const fs::path script = SourceDir() / "data" / "skins" / "rasterise.sh";
  if (!fs::exists(script)) GTEST_SKIP() << "no sources at " << SourceDir();
  std::string probe;
  // Cases that really draw need rsvg-convert and are passed over without it. The "not found" case
  // runs on any machine, because it hides the program itself through PATH.
  const bool haveRsvg = ztest::RunCommand("command -v rsvg-convert", probe) == 0;
  ztest::TempDir dir;
  ztest::WriteFile(dir / "good.svg",
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"8\">"
                   "<path d=\"M1 1h10v6H1z\" fill=\"#3DB489\"/></svg>\n");
  // The text stops inside an attribute, so it is not well-formed XML and the drawing has to fail.
  ztest::WriteFile(dir / "broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0");
  // The shell is named by its full path, so it still starts in the case that points PATH at a
  // folder that does not exist.
  const std::string run = "/bin/sh " + ztest::Quoted(script) + " ";
  struct Case {
    std::string command;
    bool needsRsvg;
    int code;
    const char* line;  // the start of the one line printed, or nothing for success
  };
  // The folder "out" is not created here, so the successful case also shows that the drawing step
  // makes it.
  const fs::path png = dir / "out" / "x.png";
  // The order matters: the successful case stands last, so its picture is still on disk after the
  // loop, and the second drawing picks its command as cases[2].
  const Case cases[] = {
      {run + "art/broken.svg " + ztest::Quoted(dir / "broken.svg") + " " + ztest::Quoted(png), true,
       1, "skin art: art/broken.svg: "},
      {"PATH=/nonexistent " + run + "art/good.svg " + ztest::Quoted(dir / "good.svg") + " " +
           ztest::Quoted(png),
       false, 1, "skin art: art/good.svg: rsvg-convert not found (install librsvg2-bin)"},
      {run + "art/good.svg " + ztest::Quoted(dir / "good.svg") + " " + ztest::Quoted(png), true, 0,
       ""},
  };
  for (const Case& c : cases) {
    if (c.needsRsvg && !haveRsvg) continue;
    std::error_code ec;
    // Clears what an earlier case may have left, so the existence check below speaks of this
    // command alone. Passing ec keeps remove from throwing.
    fs::remove(png, ec);
    std::string out;
    EXPECT_EQ(ztest::RunCommand(c.command, out), c.code) << c.command << "\n" << out;
    // For success the expected text is empty and matches any output at position 0; it is the
    // newline count in the next check that demands that no line was printed.
    EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.code == 0 ? 0 : 1) << out;
    EXPECT_EQ(fs::exists(png), c.code == 0) << c.command;
  }
  if (!haveRsvg) return;
  // These are the bytes the last case drew; the same command now overwrites the file and has to
  // give them again.
  const std::string first = ztest::ReadFile(png);
  std::string out;
  ASSERT_EQ(ztest::RunCommand(std::string(cases[2].command), out), 0) << out;
  EXPECT_EQ(ztest::ReadFile(png), first) << "two drawings of one SVG differ";
}

// --- Reference renders ----------------------------------------------------------------------

struct WindowRender {
  // Serves as the tool's --window value, as the base name of the reference picture and as the
  // prefix of the ".window" id.
  const char* window;
  const char* size;  // the window's client size on a 1920 x 1080 monitor
};
constexpr WindowRender kWindows[] = {
    {"main", "1100x380"}, {"playlist", "1100x487"}, {"eq", "609x318"}, {"lyrics", "474x555"}};

// For the first entry this gives "--window main --size 1100x380 --monitor 1920x1080".
std::string ReferenceOptions(const WindowRender& w) {
  return std::string("--window ") + w.window + " --size " + w.size + " --monitor " +
         std::to_string(kMonitorW) + "x" + std::to_string(kMonitorH);
}

// The difference picture: pixels beyond the tolerance in red, the rest dimmed.
Picture DiffPicture(const Picture& a, const Picture& b) {
  // Both pictures must have the same size, since b is read at a's coordinates.
  Picture d;
  d.width = a.width;
  d.height = a.height;
  d.bgra.resize(a.bgra.size());
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      const uint8_t* p = a.At(x, y);
      const uint8_t* q = b.At(x, y);
      bool differs = false;
      // The same rule as DiffBounds applied with kTolerance, so the red pixels lie within the
      // rectangle the failure message prints.
      for (int c = 0; c < 4; ++c) differs = differs || std::abs(p[c] - q[c]) > kTolerance;
      uint8_t* o = &d.bgra[(static_cast<size_t>(y) * a.width + x) * 4];
      // Dividing the sum of three channels by 12 gives a quarter of their mean, so the red stands
      // out: 120, 120, 120 becomes 30.
      const uint8_t grey = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 12);
      o[0] = differs ? 0 : grey;
      o[1] = differs ? 0 : grey;
      o[2] = differs ? 255 : grey;
      // Full alpha, so the division in SavePicture leaves these values unchanged.
      o[3] = 255;
    }
  }
  return d;
}

TEST(BuiltinSkinTest, FourWindowsRenderAsTheirReferencePictures) {
  if (!BuiltSkinPresent()) GTEST_SKIP() << "built skin not found at " << SkinPath();
  ztest::TempDir dir;
  // Moves the per-user data folder into the temporary directory, so settings in the user's own
  // folder do not flow into the render. It is declared after dir and so is destroyed before it.
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  for (const WindowRender& w : kWindows) {
    const Picture now = Render(dir.Path(), w.window, ReferenceOptions(w));
    Picture reference;
    const fs::path refPath =
        SourceDir() / "tests" / "data" / "skin-reference" / (std::string(w.window) + ".png");
    const bool haveReference = LoadPicture(refPath, &reference);
    const bool sameSize =
        haveReference && reference.width == now.width && reference.height == now.height;
    // Pictures of different size cannot be compared pixel by pixel. The non-empty rectangle used
    // then keeps right from being 0, the value that means no difference.
    const Rect diff = sameSize ? DiffBounds(reference, now, kTolerance) : Rect{0, 0, 1, 1};
    const bool same = sameSize && diff.right == 0;
    // A failed render has no pixels to save and was already reported by Render. The difference
    // picture needs a reference of equal size as well.
    if (!same && now.width > 0) {
      const fs::path outDir = OutputDir();
      SavePicture(now, outDir / (std::string(w.window) + ".png"));
      if (sameSize)
        SavePicture(DiffPicture(reference, now), outDir / (std::string(w.window) + "-diff.png"));
    }
    // Each piece of the message is empty unless it applies, so this one check tells a missing
    // reference, a different size and differing pixels apart.
    EXPECT_TRUE(same) << w.window << ": " << (haveReference ? "" : "no reference at ")
                      << (haveReference ? "" : refPath.string())
                      << (sameSize || !haveReference ? "" : "size differs")
                      << (sameSize ? " pixels differ within " : "") << diff.left << "," << diff.top
                      << "-" << diff.right << "," << diff.bottom
                      << "; new render and difference in " << OutputDir();
  }
}

// --- Measured look --------------------------------------------------------------------------

// Relative luminance of a COLORREF (0x00BBGGRR) as WCAG 2 defines it.
double Luminance(uint32_t colorref) {
  // Turns an sRGB channel into linear light, with a straight piece for the darkest values. 0 stays
  // 0 and 255 becomes 1, so black has luminance 0 and white 0.2126 + 0.7152 + 0.0722 = 1.
  const auto channel = [](uint32_t v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // Red sits in the low byte, so it is the unshifted one. The shift binds tighter than &, so
  // colorref >> 8 & 0xFF is the green byte.
  return 0.2126 * channel(colorref & 0xFF) + 0.7152 * channel(colorref >> 8 & 0xFF) +
         0.0722 * channel(colorref >> 16 & 0xFF);
}

// The lighter colour goes on top, so the order of the arguments does not matter. White and black
// give 1.05 / 0.05 = 21, two equal colours give 1.
double Contrast(uint32_t a, uint32_t b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour with alpha laid over an opaque one.
uint32_t Over(uint32_t color, uint8_t alpha, uint32_t under) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t top = color >> shift & 0xFF;
    const uint32_t bottom = under >> shift & 0xFF;
    // Adding 127 rounds to the nearest value: 255 at alpha 128 over 0 is (32640 + 127) / 255 =
    // 128. Alpha 255 returns the top colour exactly and alpha 0 the one below.
    out |= ((top * alpha + bottom * (255 - alpha) + 127) / 255) << shift;
  }
  return out;
}

// Measures the colours the skin declares, not rendered pixels. Text and background pairs are
// gathered first, then one loop holds them to the same minimum.
TEST(BuiltinSkinTest, EveryTextColourReadsAgainstThePanelUnderIt) {
  if (!BuiltSkinPresent()) GTEST_SKIP() << "built skin not found at " << SkinPath();
  BuiltSkin skin;
  ASSERT_TRUE(skin.loaded()) << skin.error();
  uint32_t panel = 0;
  uint32_t ink = 0;
  ASSERT_TRUE(skin.package().RootColor("panel", &panel));
  ASSERT_TRUE(skin.package().RootColor("ink", &ink));
  struct Pair {
    std::string what;
    uint32_t text;
    uint32_t under;
  };
  std::vector<Pair> pairs;
  // Text on the window panels: their gradient runs from the panel colour to ink.
  skin.package().ForEachVisual([&](const SkinRoleVisual& v) {
    if (v.kind != K::Label) return;
    EXPECT_TRUE(v.hasColor) << v.id;
    // Both ends of the gradient are tried, since a label can lie near either.
    for (uint32_t under : {panel, ink}) pairs.push_back({v.id, v.color, under});
    if (v.hasArtistColor) {
      for (uint32_t under : {panel, ink}) pairs.push_back({v.id + " artist", v.artistColor, under});
    }
    if (v.hasActiveColor) pairs.push_back({v.id + " active", v.activeColor, ink});
    if (v.hasKaraokeFill) pairs.push_back({v.id + " karaoke", v.karaokeFill, ink});
  });
  // Rows of the lists on their own background, selected rows on the selection wash.
  for (const char* id : {"playlist.library", "playlist.list", "playlist.queue"}) {
    const SkinRoleVisual* v = skin.Find(id);
    ASSERT_TRUE(v && v->hasListBg && v->hasColor) << id;
    // The selection colour may be translucent, so the text is measured against what the eye sees:
    // the wash blended over the list's background.
    const uint32_t selected = Over(v->rowSelBg, v->rowSelBgAlpha, v->listBg);
    pairs.push_back({std::string(id) + " row", v->color, v->listBg});
    pairs.push_back({std::string(id) + " duration", v->durationColor, v->listBg});
    pairs.push_back({std::string(id) + " selected", v->titleSelColor, selected});
    pairs.push_back({std::string(id) + " selected duration", v->durationSelColor, selected});
  }
  const SkinRoleVisual* nav = skin.Find("playlist.view_list");
  ASSERT_TRUE(nav->hasListBg);
  pairs.push_back({"playlist.view_list", nav->color, nav->listBg});
  pairs.push_back({"playlist.view_list selected", nav->titleSelColor,
                   Over(nav->rowSelBg, nav->rowSelBgAlpha, nav->listBg)});
  uint32_t menuBg = 0, menuFg = 0, hotBg = 0, hotFg = 0, disabled = 0;
  ASSERT_TRUE(skin.package().RootColor("menu-bg", &menuBg));
  ASSERT_TRUE(skin.package().RootColor("menu-fg", &menuFg));
  ASSERT_TRUE(skin.package().RootColor("menu-hot-fg", &hotFg));
  ASSERT_TRUE(skin.package().RootColor("menu-disabled-fg", &disabled));
  uint8_t hotAlpha = 255;
  // RootColor hands back a colour without its alpha. The hot background may be translucent, so its
  // text is parsed here to get both, and it is blended over the menu's background below.
  ASSERT_TRUE(ParseCssColor(skin.package().RootString("menu-hot-bg"), &hotBg, &hotAlpha));
  pairs.push_back({"menu", menuFg, menuBg});
  pairs.push_back({"menu hot", hotFg, Over(hotBg, hotAlpha, menuBg)});
  pairs.push_back({"menu disabled", disabled, menuBg});
  // Keeps the loop from passing with hardly anything to check. The three lists give 12 pairs, the
  // view list 2 and the menu 3, 17 together, so more than 20 is reached only when labels were
  // visited too.
  ASSERT_GT(pairs.size(), 20u);
  for (const Pair& p : pairs) {
    EXPECT_GE(Contrast(p.text, p.under), kMinContrast)
        << p.what << std::hex << ": text " << p.text << " on " << p.under;
  }
}

TEST(BuiltinSkinTest, HoverChangesOnlyTheButtonUnderThePointer) {
  if (!BuiltSkinPresent()) GTEST_SKIP() << "built skin not found at " << SkinPath();
  BuiltSkin skin;
  ASSERT_TRUE(skin.loaded()) << skin.error();
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  int checked = 0;
  for (const char* window : {"main", "playlist", "eq", "lyrics"}) {
    // No --size is given, so the picture has the design size, the scale in which DesignRect gives
    // its rectangles.
    const Picture normal =
        Render(dir.Path(), std::string(window) + "-normal", std::string("--window ") + window);
    ASSERT_GT(normal.width, 0);
    for (const SkinRoleVisual* v : skin.package().VisualsOfRole(window)) {
      const bool button = v->kind == K::Button || v->kind == K::Toggle || v->kind == K::SeekStep ||
                          v->kind == K::PlayMode;
      // A hidden button has nothing to show under the pointer and would fail the check that its
      // hover looks different.
      if (!button || !v->visible) continue;
      const Picture hover =
          Render(dir.Path(), v->id, std::string("--window ") + window + " --hover " + v->id);
      // Stops when the hover render failed and is 0 wide, before DiffBounds reads it at the normal
      // picture's coordinates.
      ASSERT_EQ(hover.width, normal.width);
      const Rect diff = DiffBounds(normal, hover, 0);
      const Rect inside = skin.DesignRect(v->id);
      // A hover picture equal to the normal one is a failure too: right is 0 when no pixel
      // differs.
      EXPECT_GT(diff.right, 0) << v->id << ": hover looks the same";
      EXPECT_TRUE(diff.left >= inside.left && diff.top >= inside.top &&
                  diff.right <= inside.right && diff.bottom <= inside.bottom)
          << v->id << ": hover changes " << diff.left << "," << diff.top << "-" << diff.right << ","
          << diff.bottom << " outside " << inside.left << "," << inside.top << "-" << inside.right
          << "," << inside.bottom;
      ++checked;
    }
  }
  // Without a minimum the test would pass if the loops found no buttons at all.
  EXPECT_GE(checked, 25);
}

TEST(BuiltinSkinTest, NothingShowsOutsideTheRoundedCorners) {
  if (!BuiltSkinPresent()) GTEST_SKIP() << "built skin not found at " << SkinPath();
  BuiltSkin skin;
  ASSERT_TRUE(skin.loaded()) << skin.error();
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  for (const WindowRender& w : kWindows) {
    const Picture p = Render(dir.Path(), w.window, ReferenceOptions(w));
    ASSERT_GT(p.width, 0);
    const SkinRoleVisual* window = skin.Find(std::string(w.window) + ".window");
    ASSERT_TRUE(window);
    // Design lengths to the rendered size; the shape is the window inset by its board.
    const double sx = double(p.width) / window->width;
    const double sy = double(p.height) / window->height;
    // The radius takes the smaller of the two scales, so the corner stays a circle when width and
    // height grow by different factors.
    const double s = std::min(sx, sy);
    // The board runs top, right, bottom, left, the order of CSS box values, so index 3 belongs to
    // the left side.
    const double left = window->board[3] * sx;
    const double top = window->board[0] * sy;
    const double right = p.width - window->board[1] * sx;
    const double bottom = p.height - window->board[2] * sy;
    const double radius = window->cornerRadius * s;
    int outside = 0;
    int lit = 0;
    for (int32_t y = 0; y < p.height; ++y) {
      for (int32_t x = 0; x < p.width; ++x) {
        // Distances are taken from the middle of the pixel, hence the half.
        const double cx = x + 0.5;
        const double cy = y + 0.5;
        // In a corner, (nx, ny) is the centre of that corner's circle. std::clamp needs its lower
        // bound not above the upper one, so the shape has to be at least two radii wide and high.
        const double nx = std::clamp(cx, left + radius, right - radius);
        const double ny = std::clamp(cy, top + radius, bottom - radius);
        const bool inCorner = (cx < left + radius || cx > right - radius) &&
                              (cy < top + radius || cy > bottom - radius);
        // Positive outside the outline, negative inside. With edges at 0 and radius 10, pixel (0,
        // 0) has its middle 13.4 from the centre (10, 10), so the distance is 3.4 and it counts as
        // outside. Pixel (3, 3) comes to 9.2 - 10 = -0.8 and is inside. Beyond the corners the
        // straight edges decide.
        const double distance = inCorner ? std::hypot(cx - nx, cy - ny) - radius
                                         : std::max({left - cx, cx - right, top - cy, cy - bottom});
        if (distance <= 1.0) continue;  // the edge's antialiased pixel
        ++outside;
        if (p.At(x, y)[3] != 0) ++lit;
      }
    }
    // Rounded corners must leave some pixels outside; with none, the alpha check below would hold
    // without having looked at anything.
    EXPECT_GT(outside, 0) << w.window;
    EXPECT_EQ(lit, 0) << w.window << ": pixels with alpha outside the rounded window";
  }
}

// The candidate that best matches a rectangle of the render, each laid over the render's own
// background colour at the rectangle's top-left corner.
int BestMatch(const Picture& render, const Rect& at, const std::vector<Picture>& candidates) {
  // The one corner pixel stands for the whole background, so the area has to be of nearly one
  // colour and the picture should not cover that corner.
  const uint8_t* bg = render.At(at.left, at.top);
  // Stays -1 when no candidate has the rectangle's size. No expected index is negative, so the
  // caller's comparison then fails.
  int best = -1;
  double bestError = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Picture& c = candidates[i];
    if (c.width != at.right - at.left || c.height != at.bottom - at.top) continue;
    double error = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        const uint8_t* src = c.At(x, y);
        const uint8_t* got = render.At(at.left + x, at.top + y);
        for (int ch = 0; ch < 3; ++ch) {
          // The source is premultiplied, so it is added as it is and the background alone is
          // weighted: 50 at alpha 128 over 200 gives 50 + 200 * 127 / 255 = 149.6.
          const double want = src[ch] + bg[ch] * (255 - src[3]) / 255.0;
          error += std::abs(want - got[ch]);
        }
      }
    }
    // The comparison is strict, so of two equally good candidates the earlier one wins.
    if (best < 0 || error < bestError) {
      best = static_cast<int>(i);
      bestError = error;
    }
  }
  return best;
}

// The result keeps the order and length of names: a picture that fails to load is reported and
// still added, empty, so later indices do not shift. BestMatch then passes over it because its
// size does not fit.
std::vector<Picture> SkinImages(const std::vector<std::string>& names) {
  std::vector<Picture> pictures;
  for (const std::string& name : names) {
    Picture p;
    EXPECT_TRUE(LoadPicture(SkinPath() / "images" / (name + ".png"), &p)) << name;
    pictures.push_back(std::move(p));
  }
  return pictures;
}

TEST(BuiltinSkinTest, PlayModeButtonShowsTheFourModesInCycleOrder) {
  if (!BuiltSkinPresent()) GTEST_SKIP() << "built skin not found at " << SkinPath();
  BuiltSkin skin;
  ASSERT_TRUE(skin.loaded()) << skin.error();
  // Without "--play-modes" the button cycles sequential, repeat all, shuffle, repeat one.
  EXPECT_FALSE(skin.Find("main.play_mode")->hasPlayModes);
  // These are the tool's --mode values, and the pictures loaded next stand in the same order, so
  // index i must mean the same mode in both lists.
  const char* const cycle[] = {"sequential", "loop-all", "shuffle", "loop-one"};
  const std::vector<Picture> glyphs =
      SkinImages({"mode-sequential", "mode-loop-all", "mode-shuffle", "mode-loop-one"});
  // The rectangle must have the size of the mode pictures, or BestMatch finds no candidate to
  // compare.
  const Rect at = skin.DesignRect("main.play_mode");
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  for (int i = 0; i < 4; ++i) {
    const Picture p = Render(dir.Path(), cycle[i], std::string("--window main --mode ") + cycle[i]);
    ASSERT_GT(p.width, 0);
    // The glyph is compared with all four pictures, so a wrong mode shows up as another index
    // instead of merely as a poor match.
    EXPECT_EQ(BestMatch(p, at, glyphs), i) << cycle[i];
  }
}

TEST(BuiltinSkinTest, TimeDisplayShowsTheTimeWithDigitImages) {
  if (!BuiltSkinPresent()) GTEST_SKIP() << "built skin not found at " << SkinPath();
  BuiltSkin skin;
  ASSERT_TRUE(skin.loaded()) << skin.error();
  // A name's position here is also the index of its picture in glyphs, so each name in expected
  // has to occur in this list.
  const std::vector<std::string> names = {
      "digit-0", "digit-1", "digit-2", "digit-3",     "digit-4",    "digit-5",    "digit-6",
      "digit-7", "digit-8", "digit-9", "digit-colon", "digit-dash", "digit-blank"};
  const std::vector<Picture> glyphs = SkinImages(names);
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  const Picture p = Render(dir.Path(), "lcd", "--window main");
  ASSERT_GT(p.width, 0);
  // The stand-in time "01:23" at design size: glyphs side by side with 1-pixel gaps, centred
  // vertically in the display.
  const Rect lcd = skin.DesignRect("main.lcd");
  const char* const expected[] = {"digit-0", "digit-1", "digit-colon", "digit-2", "digit-3"};
  int32_t x = lcd.left;
  for (const char* name : expected) {
    const size_t index = std::find(names.begin(), names.end(), name) - names.begin();
    const Picture& g = glyphs[index];
    // Half of the spare height goes above the glyph: in a display 40 high, a glyph 30 high starts
    // 5 pixels down.
    const int32_t top = lcd.top + (lcd.bottom - lcd.top - g.height) / 2;
    const int match = BestMatch(p, {x, top, x + g.width, top + g.height}, glyphs);
    EXPECT_EQ(match, static_cast<int>(index)) << name << " at x " << x;
    // Steps by the expected glyph's own width, so a narrow colon is handled like a digit: a glyph
    // 20 wide at x 10 puts the next at 31. A mismatch does not disturb where the following glyphs
    // are looked for.
    x += g.width + 1;
  }
}

}  // namespace
