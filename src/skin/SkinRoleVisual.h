#pragma once
// One visual element of a loaded skin (window background, button, slider, list, label,
// separator, decoration), keyed by a dotted id such as "main.seek". Created with these defaults
// while a skin loads, styled from the stylesheet, then read by layout, run-time state, painters
// and windows. Copies share images and shader text.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/PixelImage.h"
#include "skin/SkinVisualKind.h"

// The images of a visual by state (slot i for VisualState i) and the size of its base image.
struct RoleImageSet {
  std::array<std::shared_ptr<PixelImage>, kVisualStateSlotCount> slots;
  int32_t imageWidth = 0;  // of the base image, or of the first state image while none is known
  int32_t imageHeight = 0;

  std::shared_ptr<PixelImage>& operator[](VisualState state) {
    return slots[static_cast<size_t>(state)];
  }
  const std::shared_ptr<PixelImage>& operator[](VisualState state) const {
    return slots[static_cast<size_t>(state)];
  }
  // The first filled slot in the order Normal, Hover, Active, Checked, CheckedHover, Stopped,
  // Playing, Paused, Sequential, LoopAll, Shuffle, LoopOne; null when all are empty.
  std::shared_ptr<PixelImage> FirstAvailable() const;
};

struct SkinRoleVisual {
  static constexpr int kVectorPoints = 16;  // 4 x 4 control points, row by row
  static constexpr uint32_t kWhite = 0xFFFFFF;

  // Vector paint.
  bool vectorFillOn = false;
  std::array<uint32_t, kVectorPoints> vectorFillColors = Filled<uint32_t>(kWhite);
  std::array<uint8_t, kVectorPoints> vectorFillAlphas = Filled<uint8_t>(255);
  std::array<bool, kVectorPoints> vectorFillPointOn = Filled<bool>(true);
  uint8_t vectorFillMode = 0;  // 0 fill, 1 fill and stroke, 2 stroke only
  uint8_t vectorFillPattern = 0;
  float vectorGridSize = 8.0f;
  float vectorDotSize = 8.0f;
  float vectorPatternGap = 4.0f;
  bool vectorFlow = false;
  bool vectorAlphaFlow = true;
  uint8_t vectorFlowMode = 0;  // 1 organic
  float vectorFlowSpeed = 10.0f;
  float vectorFlowDirection = 0.0f;
  bool vectorStrokeUseFill = true;
  std::array<uint32_t, kVectorPoints> vectorStrokeColors = Filled<uint32_t>(kWhite);
  std::array<uint8_t, kVectorPoints> vectorStrokeAlphas = Filled<uint8_t>(255);
  std::array<bool, kVectorPoints> vectorStrokePointOn = Filled<bool>(true);
  bool vectorStrokeFlow = false;
  bool vectorStrokeAlphaFlow = true;
  uint8_t vectorStrokeFlowMode = 0;
  float vectorStrokeFlowSpeed = 10.0f;
  float vectorStrokeFlowDirection = 0.0f;
  float vectorStrokeWidth = 1.0f;
  float vectorCornerRadius = 0.0f;
  bool vectorEllipse = false;

  // Identity, geometry and images.
  std::string id;
  SkinVisualKind kind = SkinVisualKind::Other;
  std::string action;  // action name, or the status text of a label
  std::map<std::string, std::string> parts;
  bool visible = true;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;  // below 1: the size of the first image loaded
  int32_t height = 0;
  int32_t paintOrder = 0;
  RoleImageSet images;
  std::string shader;  // "shader/<name>.hlsl", empty for none
  std::string shaderWhen = "always";
  std::shared_ptr<const std::string> shaderSource;

  // Text and general colour.
  uint32_t color = kWhite;
  uint8_t colorAlpha = 255;
  bool hasColor = false;
  int32_t opacity = 100;
  std::u16string fontFamily = u"Segoe UI";
  std::string fontSource;
  int32_t fontSize = 12;
  uint8_t textAlign = 0;      // 0 not given, 1 left, 2 centre, 3 right
  uint8_t verticalAlign = 0;  // 0 not given, 1 top, 2 middle, 3 bottom

  // Lists and equalizer bands.
  int32_t rowHeight = 24;
  bool hasRowHeight = false;
  int32_t bandCount = 11;
  std::vector<int32_t> bandOffsetX;
  std::vector<int32_t> bandOffsetY;
  bool hasTitleSelColor = false;
  uint32_t titleSelColor = 0xF4FFE8;
  uint8_t titleSelAlpha = 255;
  bool hasRowSelBg = false;
  uint32_t rowSelBg = 0xD77800;
  uint8_t rowSelBgAlpha = 255;
  bool hasListBg = false;
  uint32_t listBg = 0xF8F4F0;
  uint8_t listBgAlpha = 255;
  bool hasDurationColor = false;
  uint32_t durationColor = 0x887766;
  uint8_t durationAlpha = 255;
  bool hasDurationSelColor = false;
  uint32_t durationSelColor = kWhite;
  uint8_t durationSelAlpha = 255;
  int32_t avatarSize = 0;
  int32_t avatarGap = 8;
  std::shared_ptr<PixelImage> rowSeparatorImage;
  int32_t avatarPad = 4;
  int32_t streamGap = -1;
  uint8_t streamContent = 0;  // 0 not given, 1 format, 2 both parts
  std::u16string streamSeparator;
  std::u16string streamFormatSeparator;
  uint8_t avatarMode = 0;  // 1 placeholder
  uint8_t coverShape = 0;  // 0 rectangle, 1 circle, 2 rounded rectangle
  int32_t barWidth = 0;
  uint8_t barStyle = 0;
  int32_t scrollbarWidth = 12;
  bool hasScrollbarTrack = false;
  uint32_t scrollbarTrack = 0xF0ECE8;
  uint8_t scrollbarTrackAlpha = 255;
  bool hasScrollbarThumb = false;
  uint32_t scrollbarThumb = 0xA89A90;
  uint8_t scrollbarThumbAlpha = 255;
  bool hasScrollbarThumbHover = false;
  uint32_t scrollbarThumbHover = 0x8A7A6E;
  uint8_t scrollbarThumbHoverAlpha = 255;
  std::array<int32_t, 4> nineSlice{};  // top, right, bottom, left
  bool nineSliceTile = false;
  std::u16string content;

  // Lyrics, karaoke and track text.
  bool hasActiveColor = false;
  uint32_t activeColor = 0xD77800;
  uint8_t activeAlpha = 255;
  bool hasKaraokeFill = false;
  uint32_t karaokeFill = 0x50C8FF;
  uint8_t karaokeFillAlpha = 255;
  bool karaoke = false;
  bool hasKaraoke = false;
  bool lyrics = true;
  int32_t lyricsNudgeSide = 0;
  bool trackTwoLines = false;
  bool hasArtistColor = false;
  uint32_t artistColor = 0xB0A8A0;
  uint8_t artistAlpha = 255;
  int32_t artistSize = 0;
  int32_t cols = 4;
  int32_t gap = 8;
  int32_t iconSize = 40;
  bool showLabels = true;
  int32_t lineHeight = 0;
  int32_t lyricsFadeMin = 100;
  int32_t lyricsFadeRange = 4;
  int32_t lyricsFocusY = 50;
  int32_t lyricsActiveSize = 0;
  bool lyricsDrag = true;

  // Sliders, play modes and windows.
  int32_t thumbOffsetStart = 0;
  int32_t thumbOffsetEnd = 0;
  int32_t playModes = 15;  // 1 sequential, 2 repeat all, 4 repeat one, 8 shuffle
  bool hasPlayModes = false;
  int32_t playModeIconOffsetX = 0;
  int32_t playModeIconOffsetY = 0;
  bool rotarySlider = false;
  uint8_t resizable = 0;  // 0 not given, 1 fixed, 2 resizable
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  int32_t cornerRadius = 0;
  uint8_t followMain = 0;  // 0 no, 1 height, 2 size
  bool eqEnabled = true;
  float pinX = 0;
  float pinY = 0;
  float originX = 0;
  float originY = 0;
  bool region = false;
  std::string parent;
  std::vector<std::string> fitBounds;
  std::array<int32_t, 4> fitPadding{};  // top, right, bottom, left
  uint8_t flexX = 0;                    // 0 not given, 1 none, 2 grow
  uint8_t flexY = 0;
  int32_t flexGroupX = 1;
  int32_t flexGroupY = 1;
  bool splitWest = false;
  bool splitEast = false;
  bool splitNorth = false;
  bool splitSouth = false;
  int32_t splitMinSize = 0;
  int32_t splitPeerMin = 0;
  int32_t splitHMin = 0;
  bool horizontal = false;
  bool splitShare = false;
  bool backdropArtist = false;
  uint8_t backdropFit = 0;  // 0 cover, 1 contain, 2 stretch
  bool listBackdropCover = false;
  uint8_t libraryScope = 0;  // 0 all, 1 playlists, 2 categories
  bool libraryBottomBar = true;
  std::string luaUiEffect;
  std::string luaUiScript;
  bool hasThemeColor = false;
  uint32_t themeColor = 0x328CDC;
  uint8_t themeAlpha = 255;
  std::array<int32_t, 4> board{};  // top, right, bottom, left
  uint8_t dockSide = 1;            // 0 top, 1 bottom, 2 left, 3 right
  uint8_t spinWhen = 0;            // 0 never, 1 always, 2 while playing
  bool hasSpinWhen = false;
  bool spinCounterClockwise = false;
  float spinSpeed = 0.0f;
  bool textDisplay = false;
  bool seekForward = true;
  int32_t seekSeconds = 10;
  bool hoverBreathe = false;
  float hoverBreathePeriod = 2.0f;

  // A PlayMode visual whose parts name any of "switch", "sequential", "loop-all", "loop-one",
  // "shuffle".
  bool HasPlayModeParts() const;
  // Whether the role shader runs: "playing" while playing, "pause" while paused and not playing,
  // "stop" while neither, anything else always.
  bool ShaderWhenActive(bool playing, bool paused) const;
  // Puts a "background-image" of a rule with the given state into its slot and takes the design
  // size from it where the visual has none (see the slot rules of the stylesheet).
  void SetStateImage(VisualState ruleState, std::shared_ptr<PixelImage> image);

 private:
  template <typename T>
  static constexpr std::array<T, kVectorPoints> Filled(T value) {
    std::array<T, kVectorPoints> a{};
    for (T& v : a) v = value;
    return a;
  }
};
