#pragma once
// A skin package built in code for layout and run-time tests, with a fixed monitor set installed
// for the test's lifetime and the reference short edge restored afterwards.

#include <string>
#include <utility>

#include "platform/window/sim/FixedMonitors.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinManifest.h"
#include "skin/SkinPackage.h"

namespace ztest {

class HandBuiltSkin {
 public:
  HandBuiltSkin() : scope_(monitors) { SetReferenceShortEdge(kDefaultDesignShortEdge); }
  ~HandBuiltSkin() { SetReferenceShortEdge(kDefaultDesignShortEdge); }
  HandBuiltSkin(const HandBuiltSkin&) = delete;
  HandBuiltSkin& operator=(const HandBuiltSkin&) = delete;

  // Adds (or replaces) a visual; the reference stays valid until the visual map rehashes, so
  // finish adding before keeping references.
  SkinRoleVisual& Add(const std::string& id, SkinVisualKind kind, int32_t x, int32_t y, int32_t w,
                      int32_t h, const std::string& parent = std::string()) {
    SkinRoleVisual v;
    v.id = id;
    v.kind = kind;
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    v.parent = parent;
    v.paintOrder = static_cast<int32_t>(package.visuals.size());
    package.visualsOfRoleCache.clear();
    return package.visuals.insert_or_assign(id, std::move(v)).first->second;
  }
  SkinRoleVisual& At(const std::string& id) { return package.visuals.at(id); }

  SkinPackage package;
  zwin::FixedMonitors monitors;

 private:
  zwin::ScopedMonitorGeometry scope_;
};

}  // namespace ztest
