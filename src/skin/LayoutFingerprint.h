#pragma once
// Fingerprints of what the window layout reads, for the windows that keep laid-out rectangles
// between frames: two equal fingerprints mean the layout would place every visual as before.
// Cheap beside the layout itself (no allocation, a pass over the visuals' layout fields). UI
// thread.

#include <cstdint>
#include <initializer_list>
#include <string_view>

class SkinPackage;
struct SkinRuntime;
struct WindowLayoutState;
struct MainSplitDrag;

// Folds values into a 64-bit hash; each step is a bijection of the running value, so a change of
// one value always changes the result. Unordered collections fold each entry's own hash with
// Merge, so their order does not matter.
class LayoutHasher {
 public:
  void Add(uint64_t value) {
    h_ ^= value;
    h_ = ((h_ << 23) | (h_ >> 41)) * 0x100000001B3ULL;
  }
  void Add(std::string_view text);
  void Merge(uint64_t entryHash) { sum_ += entryHash; }
  uint64_t Value() const;

 private:
  uint64_t h_ = 0x9E3779B97F4A7C15ULL;
  uint64_t sum_ = 0;
};

// Every field that the layout reads of the visuals of the roles (design rectangle, pins, origins,
// flex, split and fit fields, minimum sizes, default visibility, kind, parent), with the visuals'
// addresses and the package's builds: edits of loaded visuals and reloads change it.
uint64_t VisualLayoutFingerprint(SkinPackage& package,
                                 std::initializer_list<std::string_view> roles);
// The run-time visibility overrides and the package the runtime shows.
uint64_t VisibilityFingerprint(const SkinRuntime& runtime);
// The stored pane sizes, equal-share groups, separator drag and folded navigation.
uint64_t LayoutStateFingerprint(const WindowLayoutState& state);
// The stored split sizes, north top and split drag.
uint64_t SplitDragFingerprint(const MainSplitDrag& drag);
