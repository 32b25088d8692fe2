/*
 * One process-wide atomic holds the value: a relaxed load sees a whole number but orders no other
 * data around it.
 */
#include "skin/DesignShortEdge.h"

#include <atomic>

#include "skin/SkinManifest.h"

namespace {

std::atomic<int32_t> gShortEdge{kDefaultDesignShortEdge};

}  // namespace

int32_t ReferenceShortEdge() { return gShortEdge.load(std::memory_order_relaxed); }

void SetReferenceShortEdge(int32_t pixels) { gShortEdge.store(pixels, std::memory_order_relaxed); }
