// The main window's content visuals: the spectrum, the cover, the text roles and the lyrics view,
// drawn from what the application tells the window each frame (MainWindowHost's content calls).
#include <algorithm>
#include <array>
#include <string_view>

#include "render/painters/TextPainters.h"
#include "skin/SkinSet.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

namespace {

// Matched against the ids in the skin; a visual with another id goes to the general text painter.
constexpr std::string_view kVisId = "main.vis";
constexpr std::string_view kCoverId = "main.cover";
constexpr std::string_view kLyricsId = "main.lyrics";
constexpr std::string_view kPositionId = "main.position";
constexpr std::string_view kDurationId = "main.duration";
constexpr int32_t kTimeWeight = 400;
constexpr uint8_t kLyricsAlpha = 255;

}  // namespace

// Without a lyrics source the snapshot keeps its default while the offset is still filled in, so
// callers test the snapshot before reading it.
LyricsTimeline MainSkinWindow::CurrentLyrics() {
  LyricsTimeline t;
  if (const LyricsSnapshotSource* source = host_.LyricsSource()) t.snapshot = source->Snapshot();
  t.offsetSeconds = host_.LyricsOffsetSeconds();
  return t;
}

// Picks out the visuals whose picture changes as the track plays. The cover is not named here; its
// fade is tracked by coverFading_.
bool MainVisualFollowsPlayback(const SkinRoleVisual& visual) {
  return visual.id == kVisId || visual.id == kLyricsId || visual.id == kPositionId ||
         visual.id == kDurationId || MainTextFollowsPosition(visual);
}

// Gives the text a live visual would show now. The two time displays use the same formulas as
// DrawContentRole, and both must change together or the reported text will differ from the drawn
// one.
bool MainSkinWindow::LiveTextShown(const SkinRoleVisual& v, std::u16string* text) const {
  if (v.id == kPositionId || v.id == kDurationId) {
    *text =
        FormatLcdTime(v.id == kDurationId ? (framePlayback_.open ? framePlayback_.duration : 0.0)
                                          : LcdSeconds(facts_));
    return true;
  }
  return PositionTextShown(v, facts_, text);
}

// The frame's text facts: the application's part, then what only the window knows. The playback
// facts are read once here and serve every content role of the frame.
void MainSkinWindow::FillFrameFacts() {
  // Starts from defaults so that a field the host leaves alone does not keep last frame's value.
  facts_ = MainWindowTextFacts{};
  framePlayback_ = host_.Playback();
  const MainWindowPlayback& pb = framePlayback_;
  facts_.playback.trackOpen = pb.open;
  facts_.playback.position = pb.position;
  facts_.playback.duration = pb.duration;
  facts_.playingOrPaused = pb.state == 1 || pb.state == 2;
  facts_.lyrics = CurrentLyrics();
  // The host receives the facts with playback and lyrics already in them; the fields set after
  // this call belong to the window and replace anything the host put there.
  host_.FillTextFacts(facts_);
  facts_.nowMs = static_cast<uint64_t>(system_.Clock().NowMs());
  facts_.seekPreviewing = seekPending_ || seekDragging_;
  facts_.seekPreview = seekPreview_;
  facts_.designWidth = designWidth_;
  facts_.frameWidth = clientWidth_;
  facts_.volume = volumeValue_;
}

// Needs a loaded skin and a FillFrameFacts call earlier in the frame. Returns true for the visuals
// painted here, otherwise the text painter's answer.
bool MainSkinWindow::DrawContentRole(WindowRenderScene& scene, const SkinRoleVisual& v,
                                     const RenderRect& rect, const RenderRectF* clip) {
  SkinRuntime& runtime = host_.Skin()->runtime;
  const MainWindowPlayback& pb = framePlayback_;
  // Busy counts as active, so the visuals stay alive while a track is being opened or switched.
  const bool active = pb.state == 1 || pb.state == 2 || pb.busy;
  if (v.id == kVisId) {
    std::array<float, kSpectrumPoints> samples{};
    double rate = 0;
    SpectrumSamples input;
    // When inactive nothing is read: the count is 0 and the buffer stays zeroed.
    input.count = active ? host_.ReadVisSamples(samples.data(), kSpectrumPoints, &rate) : 0;
    input.samples = samples.data();
    input.sampleRate = rate;
    PaintMainVisRole(spectrum_, scene, runtime, v, rect, clip, false, active, input);
    return true;
  }
  if (v.id == kCoverId) {
    const uint64_t now = static_cast<uint64_t>(system_.Clock().NowMs());
    // The painter must stand left of the ||, since a flag already set would otherwise skip the
    // painting. A fade once noted stays noted here; this function does not clear it.
    coverFading_ = PaintMainCoverRole(coverFade_, scene, runtime, v, rect, clip,
                                      host_.CoverSource(), active, now) ||
                   coverFading_;
    return true;
  }
  if (v.id == kLyricsId) {
    PaintLyricsRole(lyricsView_, scene, rect, &v, AccentColor(runtime), host_.LyricsSource(),
                    lyricsScroll_, pb.open ? pb.position : 0.0, kLyricsAlpha, clip);
    return true;
  }
  if (v.id == kPositionId || v.id == kDurationId) {
    const double seconds = v.id == kDurationId ? (pb.open ? pb.duration : 0.0) : LcdSeconds(facts_);
    PaintTextRole(scene, v, rect, FormatLcdTime(seconds), MainLineColor(runtime, v),
                  runtime.VisualAlpha(v.id), kTimeWeight, clip);
    return true;
  }
  // textState_ is shared with the mouse code, which reads lastNudge from it and writes
  // hoveredNudge into it.
  return DrawMainWindowTextRole(scene, runtime, v, rect, clip, facts_, textState_);
}
