#pragma once
// The working state of one window-layout call, shared by the separator placement and the
// equal-share groups: the scale values of both axes, the edges fixed so far and the separator
// records of the involved roles. Internal to the skin engine. UI thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "skin/SeparatorParts.h"
#include "skin/WindowLayoutState.h"

class SkinPackage;
struct SkinRoleVisual;
struct SkinRuntime;

// The scale values of one axis: design and client extents as passed and the rules that turn
// design positions and lengths into client pixels.
struct LayoutAxis {
  int32_t design = 0;   // as passed
  int32_t client = 0;   // as passed
  int32_t design1 = 1;  // at least 1
  int32_t client1 = 1;
  bool shrink = false;  // the client is smaller than the UI-scaled design
  int32_t extra = 0;    // the room beyond the UI-scaled design

  static LayoutAxis Make(int32_t design, int32_t client);
  int32_t Position(int32_t v) const;     // a design position
  int32_t Length(int32_t v) const;       // a design length
  int32_t UiLength(int32_t v) const;     // a design length, always UI-scaled
  int32_t FarPosition(int32_t v) const;  // a position anchored to the far edge
  int32_t Thickness(int32_t v) const;    // a separator's thickness
};

struct SeparatorRecord {
  const SkinRoleVisual* separator = nullptr;
  SeparatorIdList before;
  SeparatorIdList after;
  bool alongX = true;
};

struct WindowLayoutPass {
  WindowLayoutPass(WindowLayoutState& s, SkinRuntime& r, SkinPackage& p, LayoutAxis ax,
                   LayoutAxis ay)
      : state(s), runtime(r), package(p), x(ax), y(ay) {}

  WindowLayoutState& state;
  SkinRuntime& runtime;
  SkinPackage& package;
  LayoutAxis x;
  LayoutAxis y;
  LayoutKeyMap<int32_t> xStart, xSize, yStart, ySize;
  std::unordered_set<std::string> placed;       // separators the equal-share group placed
  std::vector<const SeparatorRecord*> records;  // sorted: along x by x, then along y by y

  const LayoutAxis& Axis(bool alongX) const { return alongX ? x : y; }
  LayoutKeyMap<int32_t>& Starts(bool alongX) { return alongX ? xStart : yStart; }
  LayoutKeyMap<int32_t>& Sizes(bool alongX) { return alongX ? xSize : ySize; }
};

// Fits, repairs and stores the sizes of the equal-share group among the pass's records (if any)
// and fixes the x edges of its panes and separators.
void PlaceEqualShareGroup(WindowLayoutPass& pass);

// The edge a separator's own placement gave it along its axis.
struct SeparatorEdge {
  bool alongX = true;
  int32_t lo = 0;
  int32_t hi = 0;
};

// What one layout of a set of roles at one size leaves: the placed edges of every pane and the
// edges of each separator.
struct PlacedRoles {
  std::unique_ptr<WindowLayoutPass> pass;
  LayoutKeyMap<SeparatorEdge> separatorEdges;  // by separator id
};

// The shared work of the rectangle queries of one layout pass: each separator's parts resolved
// once, the roles each visual's separators belong to, and the placement of each role set at
// each size. Internal to the window layout.
struct WindowLayoutPassCache {
  struct Parts {
    SeparatorRecord record;
    bool resolved = false;
  };
  std::unordered_map<const SkinRoleVisual*, Parts> parts;  // node-stable: records are pointed to
  // Per role of the fixed list: every id a visible separator of it holds (itself, before, after).
  std::unordered_map<std::string, std::unordered_set<std::string>> involvedIds;
  std::map<std::string, PlacedRoles> placed;  // by roles and sizes
};
