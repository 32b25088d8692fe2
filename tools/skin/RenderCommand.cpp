// zelvo-skin render SKIN --out OUT.png [--window ROLE] [--size WxH] [--monitor WxH] [--hover ID]
// [--press ID] [--playing|--paused] [--mode sequential|loop-all|shuffle|loop-one] [--time-ms N]
// [--rows N] [--recording]:
// builds one frame of a skin window with the window scene builder and renders it through the GPU
// backend. The windows' own painters are stood in for: sliders at 0.35, the equalizer bands of a
// preset, the time display at "01:23", a stream row. The list panes are the program's painter
// over N stand-in rows (--rows, 40 by default): the second row selected, the first playing.
// --recording prints the
// scene's items. --monitor puts the window on one monitor of that size (none: the system's monitors), which
// sizes the parts drawn at the monitor's UI factor, such as slider thumbs.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "engine/EqPresets.h"
#include "lib/text/Utf.h"
#include "platform/window/sim/FixedMonitors.h"
#include "render/WindowRenderScene.h"
#include "render/painters/ImagePainters.h"
#include "render/painters/LcdDigitsPainter.h"
#include "render/painters/PainterScale.h"
#include "render/painters/ScopedRoleShader.h"
#include "render/painters/SliderPainters.h"
#include "render/painters/StreamPainters.h"
#include "render/painters/TextPainters.h"
#include "render/painters/WindowSceneBuilder.h"
#include "skin/MainSplitDrag.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "skin/WindowVisualLayout.h"
#include "windows/ListPaneMetrics.h"
#include "windows/ListPaneModel.h"
#include "windows/ListPaneView.h"

namespace {

constexpr const char* kUsage =
    "usage: render SKIN --out OUT.png [--window main|playlist|eq|lyrics] [--size WxH] "
    "[--monitor WxH] [--hover ID] [--press ID] [--playing|--paused] "
    "[--mode sequential|loop-all|shuffle|loop-one] [--time-ms N] [--rows N] [--recording]";
constexpr int32_t kFallbackWidth = 800;  // a window without a design size
constexpr int32_t kFallbackHeight = 600;
constexpr float kStandInSliderValue = 0.35f;
// An index into the preset table, read with at(), so a table too short for it throws instead of
// reading past the end.
constexpr size_t kStandInPreset = 1;  // the first preset after Flat
constexpr float kEqGainRange = 12;    // dB either side of 0
constexpr char16_t kStandInTime[] = u"01:23";
constexpr uint32_t kDefaultLineColor = 0xFFFFFF;
constexpr int32_t kLineWeight = 400;
constexpr int32_t kDefaultRows = 40;
constexpr int64_t kMaxRows = 10000000;
constexpr int32_t kStandInPlaylists = 6;
constexpr double kStandInFirstSeconds = 151;  // 2:31, each row 37 s longer, wrapping at 7 min
constexpr int32_t kStandInStepSeconds = 37;
constexpr int32_t kStandInSpanSeconds = 270;

struct ModeName {
  const char* name;
  PlayModeVisual mode;
};
// The option parser matches these names exactly, including case. A new mode needs an entry here
// and its name in the usage text.
constexpr ModeName kModes[] = {{"sequential", PlayModeVisual::Sequential},
                               {"loop-all", PlayModeVisual::LoopAll},
                               {"shuffle", PlayModeVisual::Shuffle},
                               {"loop-one", PlayModeVisual::LoopOne}};

// The defaults describe a stopped main window at its design size. The skin and the output path
// have no default, and the parser requires both.
struct RenderOptions {
  std::string skin;
  std::string out;
  std::string role = "main";
  int32_t width = 0;  // 0: the window's design size
  int32_t height = 0;
  int32_t monitorWidth = 0;  // 0: no monitor
  int32_t monitorHeight = 0;
  std::string hover;
  std::string press;
  int playState = 0;  // 0 stopped, 1 playing, 2 paused
  PlayModeVisual mode = PlayModeVisual::Sequential;
  int64_t timeMs = 0;
  int32_t rows = kDefaultRows;
  bool recording = false;
};

// The lists the panes show in a render: numbered tracks by a few artists, the temporary list and
// some saved playlists.
class StandInPaneModel final : public ListPaneModel {
 public:
  // Builds the library rows once: the temporary list first, then the saved playlists with 12, 21,
  // 30 and so on up to 57 tracks. The temporary list takes its count from the row option, so it
  // agrees with TrackCount. FooterText relies on that first row being there.
  StandInPaneModel(int32_t rows, bool paused) : rows_(rows), paused_(paused) {
    LibraryPaneRow temporary;
    temporary.displayName = u"\u4E34\u65F6\u5217\u8868";
    temporary.trackCount = static_cast<uint64_t>(rows);
    temporary.countText = FormatCountText(temporary.trackCount);
    library_.push_back(temporary);
    static constexpr const char16_t* kNames[kStandInPlaylists] = {
        u"Evening Jazz", u"Focus", u"Road Trip", u"Piano Works", u"Rainy Day", u"Workout"};
    for (int32_t i = 0; i < kStandInPlaylists; ++i) {
      LibraryPaneRow r;
      r.kind = PlaylistSource::Saved;
      r.displayName = kNames[i];
      r.trackCount = static_cast<uint64_t>(12 + i * 9);
      r.countText = FormatCountText(r.trackCount);
      library_.push_back(r);
    }
  }
  int32_t TrackCount() override { return rows_; }
  bool TrackRow(int32_t row, PaneTrackRow* out) override {
    // Rejects rows outside the list before out is touched. It also keeps row non-negative for the
    // artist index below.
    if (row < 0 || row >= rows_) return false;
    static constexpr const char16_t* kArtists[] = {u"Aria Lane", u"The Northern Lights",
                                                   u"Kite Harbor", u"Mira Sol"};
    // The digits are ASCII, so widening them one char at a time to char16_t gives the right text.
    const std::string n = std::to_string(row + 1);
    out->path = u"/music/track" + std::u16string(n.begin(), n.end()) + u".flac";
    out->title = u"Track " + std::u16string(n.begin(), n.end());
    out->artist = kArtists[row % 4];
    // Row 0 lasts 151 s and row 7 lasts 151 + 259 = 410 s. For row 8 the product is 296, which
    // wraps to 26 and gives 177 s.
    out->duration = kStandInFirstSeconds + (row * kStandInStepSeconds) % kStandInSpanSeconds;
    return true;
  }
  bool IsTrackSelected(int32_t row) override { return row == 1; }
  // With no rows there is nothing to play, which is told by -1 instead of an index.
  int32_t PlayingRow() override { return rows_ > 0 ? 0 : -1; }
  bool Paused() override { return paused_; }
  std::u16string FooterText() override { return library_.front().displayName; }
  // Hands out a pointer to the member, so it is valid only as long as the model lives. The rows do
  // not change after the constructor.
  const std::vector<LibraryPaneRow>* LibraryRows() override { return &library_; }
  int32_t SelectedLibraryRow() override { return 0; }
  uint64_t LibraryTrackCount() override { return static_cast<uint64_t>(rows_); }

 private:
  int32_t rows_;
  bool paused_;
  std::vector<LibraryPaneRow> library_;
};

// The first argument is taken as the skin, whatever it looks like. A repeated option overwrites
// the earlier value, and a missing --out fails at the end.
bool ParseOptions(const std::vector<std::string>& args, RenderOptions* o) {
  if (args.empty()) return false;
  o->skin = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--playing" || a == "--paused") {
      o->playState = a == "--playing" ? 1 : 2;
    } else if (a == "--recording") {
      // Options without a value must be tested before the hasValue check that follows. That check
      // lets the later branches read args[++i] without a bounds test of their own.
      o->recording = true;
    } else if (!hasValue) {
      return false;
    } else if (a == "--out") {
      o->out = args[++i];
    } else if (a == "--window") {
      o->role = args[++i];
      if (o->role != "main" && o->role != "playlist" && o->role != "eq" && o->role != "lyrics")
        return false;
    } else if (a == "--size") {
      if (!ParseToolSize(args[++i], &o->width, &o->height)) return false;
    } else if (a == "--monitor") {
      if (!ParseToolSize(args[++i], &o->monitorWidth, &o->monitorHeight)) return false;
    } else if (a == "--hover") {
      o->hover = args[++i];
    } else if (a == "--press") {
      o->press = args[++i];
    } else if (a == "--mode") {
      const std::string& name = args[++i];
      bool known = false;
      for (const ModeName& m : kModes) {
        if (name == m.name) {
          o->mode = m.mode;
          known = true;
        }
      }
      if (!known) return false;
    } else if (a == "--rows") {
      char* end = nullptr;
      const long long rows = std::strtoll(args[++i].c_str(), &end, 10);
      // The end test rejects trailing text such as "40x". strtoll returns the largest long long
      // when a number is too big, so the upper limit catches overflow too, and the cast below is
      // then exact.
      if (*end != '\0' || rows < 0 || rows > kMaxRows) return false;
      o->rows = static_cast<int32_t>(rows);
    } else if (a == "--time-ms") {
      char* end = nullptr;
      o->timeMs = std::strtoll(args[++i].c_str(), &end, 10);
      if (*end != '\0' || o->timeMs < 0) return false;
    } else {
      return false;
    }
  }
  return !o->out.empty();
}

// The state a window would give: hover and press from the options, the shuffle and repeat
// buttons checked by the mode, play/pause checked while playing, play state and mode as asked.
GpuRoleState StandInState(const RenderOptions& o, SkinRuntime& runtime, const SkinRoleVisual& v) {
  // A pressed visual counts as hovered too, so --press alone gives the state of a button under the
  // mouse. The ids are compared whole, and an empty option matches nothing.
  GpuRoleState s;
  s.pressed = !o.press.empty() && v.id == o.press;
  s.hover = s.pressed || (!o.hover.empty() && v.id == o.hover);
  if (v.id == "main.shuffle") s.checked = o.mode == PlayModeVisual::Shuffle;
  // The repeat button is checked for both loop modes, while shuffle has its own button; sequential
  // leaves both unchecked.
  if (v.id == "main.repeat")
    s.checked = o.mode == PlayModeVisual::LoopAll || o.mode == PlayModeVisual::LoopOne;
  if (v.action == "transport.play_pause") s.checked = o.playState == 1;
  if (v.kind == SkinVisualKind::PlayState) s.playState = static_cast<uint8_t>(o.playState);
  if (v.kind == SkinVisualKind::PlayMode)
    s.playMode = static_cast<uint8_t>(runtime.ShownPlayMode(v, o.mode));
  return s;
}

// The equalizer's values 0..1 of a preset: the preamp first, then the ten bands, 0 dB beyond.
std::vector<float> PresetBandValues(int32_t count) {
  // Maps a gain from -12..12 dB to 0..1: -12 gives 0, 0 gives 0.5 and +6 gives 18 / 24 = 0.75.
  // Slot 0 is the preamp, so band i - 1 goes to slot i, and the i <= kEqBandCount limit keeps that
  // index inside the bands. Slots after the last band keep the initial 0.5.
  const EqPreset& preset = EqPresetTable().at(kStandInPreset);
  std::vector<float> values(static_cast<size_t>(std::max(count, 1)), 0.5f);
  for (size_t i = 0; i < values.size() && i <= kEqBandCount; ++i) {
    const float gain = i == 0 ? preset.preamp : preset.bands[i - 1];
    values[i] = (gain + kEqGainRange) / (2 * kEqGainRange);
  }
  return values;
}

// The visuals the list panes draw themselves in the window that hosts them.
bool IsPaneVisual(const SkinRoleVisual& v) {
  // The kind test matters as well as the prefix: a "playlist." visual of another kind, such as a
  // background, is not the panes' to draw and goes on to the ordinary path.
  if (!v.id.starts_with("playlist.")) return false;
  switch (v.kind) {
    case SkinVisualKind::List:
    case SkinVisualKind::Button:
    case SkinVisualKind::Toggle:
    case SkinVisualKind::PlayMode:
    case SkinVisualKind::IconGrid:
    case SkinVisualKind::IconList:
      return true;
    default:
      return false;
  }
}

// What stands in for the windows' own painters.
bool StandInDraw(const RenderOptions& o, SkinRuntime& runtime, WindowRenderScene& scene,
                 const SkinRoleVisual& v, const RenderRect& rect, const RenderRectF* clip) {
  const uint32_t lineColor = v.hasColor ? v.color : kDefaultLineColor;
  // A label gets the time as text in the visual's colour. Other kinds get it as digits, with
  // "main.lcd." as the prefix passed for the digit visuals.
  if (v.id == "main.lcd") {
    if (v.kind == SkinVisualKind::Label) {
      PaintTextRole(scene, v, rect, kStandInTime, lineColor, runtime.VisualAlpha(v.id), kLineWeight,
                    clip);
    } else {
      PaintLcdDigitsRole(scene, runtime, "main.lcd.", rect, kStandInTime, clip);
    }
    return true;
  }
  if (v.id == "main.stream" || v.id.starts_with("main.stream.")) {
    PaintStreamRole(scene, v, rect, {u"Title", u"Artist", u"Album"},
                    {u"FLAC", u"44.1 kHz", u"16 bit"}, lineColor, runtime.VisualAlpha(v.id), 0, 0,
                    clip);
    return true;
  }
  switch (v.kind) {
    case SkinVisualKind::HSlider:
      PaintSliderRole(scene, runtime, v, rect, kStandInSliderValue, StandInState(o, runtime, v),
                      clip);
      return true;
    case SkinVisualKind::VSliderBank: {
      // The same count sizes the vector and is passed to the painter, so the pointer covers what
      // the painter is told to read. The minimum of 1 keeps it valid for a visual that declares no
      // bands.
      const int32_t count = std::max(v.bandCount, 1);
      const std::vector<float> values = PresetBandValues(count);
      PaintEqBandsRole(scene, runtime, v, rect, values.data(), count, -1, clip);
      return true;
    }
    default:
      // False tells the caller that nothing was drawn here, which leaves backgrounds, buttons and
      // the like to the scene builder.
      return false;
  }
}

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new kind. Until it has a name, such a kind prints "?".
const char* ItemKindName(SceneItemKind kind) {
  switch (kind) {
    case SceneItemKind::SolidRect:
      return "solid";
    case SceneItemKind::Image:
      return "image";
    case SceneItemKind::TintedImage:
      return "tinted";
    case SceneItemKind::RectBatch:
      return "rects";
    case SceneItemKind::VectorGradient:
      return "vector";
  }
  return "?";
}

// Prints a summary line and then one line per item in scene order. Optional parts such as image,
// rotation, clip and shader appear only when the item has them. A shader that has a name but no
// source is marked "(not active)".
void PrintRecording(const WindowRenderScene& scene) {
  std::printf("scene %dx%d opacity %u corner %.1f, %zu items, %zu resident images\n", scene.width,
              scene.height, scene.opacity, scene.cornerRadius, scene.items.size(),
              scene.residentImages.size());
  for (const SceneItem& item : scene.items) {
    const RenderRectF& d = item.dest;
    std::printf("  %s %.1f,%.1f %.1fx%.1f", ItemKindName(item.kind), d.left, d.top,
                d.right - d.left, d.bottom - d.top);
    if (item.image.id != 0) {
      std::printf(" image#%" PRIu64 " %dx%d", item.image.id, item.image.width, item.image.height);
    }
    if (item.kind == SceneItemKind::RectBatch) std::printf(" %zu rects", item.rects.size());
    std::printf(" alpha %.2f", item.color.a);
    if (item.rotation != 0) std::printf(" rotated %.1f", item.rotation);
    if (item.hasClip) {
      std::printf(" clip %.1f,%.1f,%.1f,%.1f", item.clip.left, item.clip.top, item.clip.right,
                  item.clip.bottom);
    }
    if (!item.shaderName.empty()) {
      std::printf(" shader %s%s", item.shaderName.c_str(),
                  item.shaderSource ? "" : " (not active)");
    }
    std::printf("\n");
  }
}

int RunRender(const std::vector<std::string>& args) {
  RenderOptions o;
  if (!ParseOptions(args, &o)) {
    PrintToolError(kUsage);
    return 2;
  }
  zwin::FixedMonitors monitors;
  // Declared after the monitors it refers to, so it is destroyed before them. Being optional, it
  // can stay empty without --monitor, and when set it lasts to the end of the function, so layout,
  // painting and rendering fall under the same monitor.
  std::optional<zwin::ScopedMonitorGeometry> monitorScope;
  if (o.monitorWidth > 0) {
    monitors.SetSingle(o.monitorWidth, o.monitorHeight);
    monitorScope.emplace(monitors);
  }
  SkinSet set;
  if (!set.Load(Utf8ToWide(o.skin))) {
    PrintToolError(WideToUtf8(set.loadError));
    return 1;
  }
  if (!set.package.loaded) {
    PrintToolError("not a stylesheet skin");
    return 1;
  }
  SkinPackage& package = set.package;
  const SkinRoleVisual* window = package.FindVisual(o.role + ".window");
  const int32_t designW = window && window->width > 0 ? window->width : kFallbackWidth;
  const int32_t designH = window && window->height > 0 ? window->height : kFallbackHeight;
  // Without --size the client area equals the design size, so the base layout has no difference in
  // size to spread.
  if (o.width == 0) {
    o.width = designW;
    o.height = designH;
  }

  SkinRuntime& runtime = set.runtime;
  runtime.nowMs = static_cast<uint64_t>(o.timeMs);
  // The play clock stays at 0 while stopped, but the general clock still moves. With --time-ms
  // 5000, playing and paused give 5000 for both clocks; stopped gives 5000 and 0.
  runtime.playClockMs = o.playState != 0 ? static_cast<uint64_t>(o.timeMs) : 0;
  runtime.RememberPlayMode(o.mode);
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
  const int playState = o.playState;
  // The lambda is stored outside this function, so it captures a copy of the state. A reference to
  // the local options would dangle once the function returns.
  SetRoleShaderSources({[playState] { return playState; }, nullptr});

  // The windows' layout chain: design rectangle, the main split's stored sizes, then
  // separators, equal-share groups and the library fold.
  const RectMapFn rectMap = [&](const SkinRoleVisual& v) {
    RenderRect r = BaseVisualRect(runtime, v, designW, designH, o.width, o.height);
    // The stored split belongs to the main window, so other windows skip this step. The rectangle
    // it yields is the input of the step after it.
    if (o.role == "main") r = ApplySplitSizeToRect(set.splitDrag, v, r, designW, o.width);
    return ComputeWindowVisualRect(set.layout, v, r, runtime, designW, designH, o.width, o.height);
  };
  const GpuRoleStateFn stateOf = [&](const SkinRoleVisual& v) {
    return StandInState(o, runtime, v);
  };
  // The window that hosts the panes draws them at its first pane visual, as the windows do.
  const bool hostsPanes = package.embeddedPanes ? o.role == "main" : o.role == "playlist";
  // Declared before the view that keeps a pointer to it, so it outlives the view.
  StandInPaneModel paneModel(o.rows, o.playState == 2);
  ListPaneView panes(nullptr, &paneModel);
  panes.Attach(0, o.role);
  // Pane buttons take their state from the same function as the window's other visuals, so
  // --hover, --press and --mode work alike on both.
  panes.SetButtonState([&](const SkinRoleVisual& v) { return StandInState(o, runtime, v); });
  bool panesPainted = false;
  const RoleDrawFn drawRole = [&](WindowRenderScene& scene, const SkinRoleVisual& v,
                                  const RenderRect& rect, const RenderRectF* clip) {
    if (hostsPanes && IsPaneVisual(v)) {
      // One Paint call draws all the panes, so it runs for the first pane visual the builder
      // reaches. Later pane visuals just return true, which claims them without drawing the panes
      // again.
      if (!panesPainted) {
        panesPainted = true;
        // The panes are painted from within one visual's draw call. The empty shader keeps a
        // shader set for that visual from applying to the panes' items, and the pop must match it
        // so that the visuals after it get their own back.
        scene.PushShader({}, nullptr, {}, nullptr);
        panes.Paint(scene, runtime, rectMap);
        scene.PopShader();
      }
      return true;
    }
    return StandInDraw(o, runtime, scene, v, rect, clip);
  };

  WindowRenderScene scene;
  {
    // The rectangle map works on set.layout, so the whole scene build runs inside one layout pass.
    // The block ends the pass before the finished scene is printed and rendered.
    const ScopedLayoutPass pass(set.layout);
    BuildWindowScene(scene, runtime, o.role, o.width, o.height, rectMap, stateOf, drawRole);
  }
  // Printed before rendering, so the item list is available even when the PNG cannot be made.
  if (o.recording) PrintRecording(scene);
  int32_t fw = 0;
  int32_t fh = 0;
  // Passes the same time as the runtime clocks above, so the renderer and the scene agree on the
  // moment shown.
  if (!RenderSceneToPng(scene, o.width, o.height, o.out, &fw, &fh, o.timeMs)) return 1;
  std::printf("%s: %s window %dx%d, %zu items\n", o.out.c_str(), o.role.c_str(), fw, fh,
              scene.items.size());
  return 0;
}

// Its construction at static initialization adds the command to the tool. The option text here is
// separate from kUsage, so a new option has to be added to both.
const SkinToolCommandRegistration kRegistration({"render",
                                                 "render SKIN --out OUT.png [--window ROLE] "
                                                 "[--size WxH] [--monitor WxH] [--hover ID] "
                                                 "[--press ID] "
                                                 "[--playing|--paused] [--mode MODE] "
                                                 "[--time-ms N] [--rows N] [--recording]",
                                                 "renders one frame of a skin window to a PNG",
                                                 &RunRender});

}  // namespace
