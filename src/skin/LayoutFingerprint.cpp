/*
 * Condenses the inputs of the layout into 64-bit values, so that comparing two numbers tells
 * whether something changed. Each function feeds fields into a LayoutHasher, and map entries get a
 * hasher of their own whose result is merged into an outer one. Counts go in beside the contents.
 * Object addresses take part in two of the fingerprints, so those mean something only within the
 * running process.
 */
#include "skin/LayoutFingerprint.h"

#include <vector>

#include "foundation/Fnv1a.h"
#include "skin/MainSplitDrag.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutState.h"

namespace {

// The finaliser of splitmix64: every input bit reaches every output bit.
uint64_t Mix(uint64_t x) {
  // Each step can be undone, so two different inputs never give the same output.
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

uint64_t Bits(float f) {
  uint32_t u = 0;
  static_assert(sizeof u == sizeof f);
  // Copies the bit pattern, so 0.0 and -0.0 count as different. The result fills only the low 32
  // bits, which lets callers pack two floats into one word.
  __builtin_memcpy(&u, &f, sizeof u);
  return u;
}

template <typename Map>
void MergeSizes(LayoutHasher& out, const Map& map) {
  // Each map is reduced to a single value first, so an entry of one map cannot pass for the same
  // entry of the next one added to out.
  LayoutHasher part;
  for (const auto& [key, size] : map) {
    LayoutHasher entry;
    entry.Add(key);
    // Going through uint32_t keeps a negative size from spreading its sign into the upper half.
    entry.Add(static_cast<uint64_t>(static_cast<uint32_t>(size)));
    part.Merge(entry.Value());
  }
  out.Add(part.Value());
  out.Add(map.size());
}

}  // namespace

void LayoutHasher::Add(std::string_view text) { Add(Fnv1a64(text) ^ text.size()); }

// sum_ is mixed before the xor, so equal values in h_ and sum_ do not simply cancel out. The
// hasher itself is not changed and can take more input.
uint64_t LayoutHasher::Value() const { return Mix(h_ ^ Mix(sum_)); }

uint64_t VisualLayoutFingerprint(SkinPackage& package,
                                 std::initializer_list<std::string_view> roles) {
  LayoutHasher e;
  e.Add(package.visualBuilds);
  e.Add(package.loaded ? 1 : 0);
  e.Add(package.visuals.size());
  for (const std::string_view role : roles) {
    const std::vector<SkinRoleVisual*>& visuals = package.VisualsOfRole(role);
    e.Add(visuals.size());
    for (const SkinRoleVisual* p : visuals) {
      // A null entry adds nothing of its own but is still part of the count above.
      if (!p) continue;
      const SkinRoleVisual& v = *p;
      // The address makes a visual that was built anew elsewhere count as a change, even with
      // equal fields.
      e.Add(reinterpret_cast<uintptr_t>(&v));
      // Packs two 32-bit values into one word. The unsigned cast matters for the low half: with x
      // 2 and y -1 the word is 0x00000002FFFFFFFF, where a sign-extended y would wipe out x.
      e.Add((uint64_t{static_cast<uint32_t>(v.x)} << 32) | static_cast<uint32_t>(v.y));
      e.Add((uint64_t{static_cast<uint32_t>(v.width)} << 32) | static_cast<uint32_t>(v.height));
      e.Add((Bits(v.pinX) << 32) | Bits(v.pinY));
      e.Add((Bits(v.originX) << 32) | Bits(v.originY));
      e.Add((uint64_t{static_cast<uint32_t>(v.minWidth)} << 32) |
            static_cast<uint32_t>(v.minHeight));
      e.Add((uint64_t{static_cast<uint32_t>(v.flexGroupX)} << 32) |
            static_cast<uint32_t>(v.flexGroupY));
      e.Add((uint64_t{static_cast<uint32_t>(v.splitMinSize)} << 32) |
            static_cast<uint32_t>(v.splitPeerMin));
      e.Add(static_cast<uint32_t>(v.splitHMin));
      // The first four fields get eight bits each and the others one bit each from 32 to 40. A
      // further flag needs a bit of its own above these, or two different states could look alike.
      const uint64_t flags = uint64_t{v.flexX} | uint64_t{v.flexY} << 8 |
                             uint64_t{static_cast<uint8_t>(v.kind)} << 16 |
                             uint64_t{v.resizable} << 24 | uint64_t{v.visible} << 32 |
                             uint64_t{v.splitWest} << 33 | uint64_t{v.splitEast} << 34 |
                             uint64_t{v.splitNorth} << 35 | uint64_t{v.splitSouth} << 36 |
                             uint64_t{v.horizontal} << 37 | uint64_t{v.splitShare} << 38 |
                             uint64_t{v.lyrics} << 39 | uint64_t{v.action.empty()} << 40;
      e.Add(flags);
      for (const int32_t pad : v.fitPadding) e.Add(static_cast<uint32_t>(pad));
      for (const int32_t inset : v.nineSlice) e.Add(static_cast<uint32_t>(inset));
      // Of fitBounds and parts only the number of entries counts, as only the emptiness of action
      // does above; a change inside them must show through another input, such as visualBuilds.
      e.Add(v.fitBounds.size());
      e.Add(v.parts.size());
      e.Add(std::string_view(v.parent));
    }
  }
  return e.Value();
}

uint64_t VisibilityFingerprint(const SkinRuntime& runtime) {
  LayoutHasher out;
  out.Add(reinterpret_cast<uintptr_t>(runtime.package));
  for (const auto& [id, state] : runtime.stateOverrides) {
    // Hashing id and state together ties them to each other, so two ids that swap their states
    // give a different pair of entries.
    LayoutHasher e;
    e.Add(id);
    e.Add(state);
    out.Merge(e.Value());
  }
  out.Add(runtime.stateOverrides.size());
  return out.Value();
}

// Covers the stored sizes and the drag in progress, so the value also changes while a separator
// moves and dragCurrentSize follows it.
uint64_t LayoutStateFingerprint(const WindowLayoutState& state) {
  LayoutHasher out;
  out.Add(state.libraryNavigationCollapsed ? 1 : 0);
  MergeSizes(out, state.paneSizes);
  MergeSizes(out, state.paneSizeClientWidths);
  MergeSizes(out, state.paneSizeClientHeights);
  LayoutHasher groups;
  for (const auto& [role, group] : state.equalGroups) {
    LayoutHasher e;
    e.Add(role);
    for (const int32_t size : group.sizes) e.Add(static_cast<uint32_t>(size));
    // The number of sizes goes in as well as the sizes, since groups can have different pane
    // counts.
    e.Add(group.sizes.size());
    e.Add(static_cast<uint32_t>(group.lastAvailable));
    groups.Merge(e.Value());
  }
  out.Add(groups.Value());
  out.Add(state.equalGroups.size());
  out.Add(uint64_t{state.dragActive} | uint64_t{state.dragAlongX} << 1);
  out.Add(state.dragSeparatorId);
  for (const int32_t v :
       {state.dragPressCoord, state.dragStartSize, state.dragLimit, state.dragClientWidth,
        state.dragSpanStart, state.dragSpanEnd, state.dragEqualIndex, state.dragCurrentSize}) {
    out.Add(static_cast<uint32_t>(v));
  }
  return out.Value();
}

// Takes in the sizes and the fields of the drag; signed fields pass through uint32_t as in
// MergeSizes.
uint64_t SplitDragFingerprint(const MainSplitDrag& drag) {
  LayoutHasher out;
  MergeSizes(out, drag.sizes);
  out.Add(static_cast<uint32_t>(drag.northTop));
  out.Add(drag.edge);
  out.Add(drag.visualId);
  for (const int32_t v : {drag.anchor, drag.startSize, drag.peerMin})
    out.Add(static_cast<uint32_t>(v));
  return out.Value();
}
