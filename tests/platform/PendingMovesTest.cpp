// The move events the window system takes and drops: a late event of a request that a later one
// overtook is dropped; the last request's event and a move made by someone else are taken.
#include "platform/window/PendingMoves.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PendingMoves, OnlyTheEventsOfOvertakenRequestsAreDropped) {
  constexpr zwin::WindowHandle kWindow = 7;
  constexpr zwin::WindowHandle kOther = 8;
  // A request to move to x, or an event of a move to x that is dropped or taken.
  enum Kind { kRequest, kTaken, kDropped };
  struct Step {
    Kind kind;
    int32_t x;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"each event in time", {{kRequest, 10}, {kTaken, 10}, {kRequest, 20}, {kTaken, 20}}},
      {"the first event after the second request",
       {{kRequest, 10}, {kRequest, 27}, {kDropped, 10}, {kTaken, 27}}},
      {"two overtaken",
       {{kRequest, 10},
        {kRequest, 27},
        {kRequest, 44},
        {kDropped, 10},
        {kDropped, 27},
        {kTaken, 44}}},
      {"an overtaken event after the last one's",
       {{kRequest, 10}, {kRequest, 27}, {kTaken, 27}, {kDropped, 10}, {kTaken, 27}}},
      {"an event reported twice, the second after a move back",
       {{kRequest, 10}, {kTaken, 10}, {kRequest, 27}, {kDropped, 10}, {kTaken, 27}}},
      {"someone else moved it", {{kRequest, 10}, {kTaken, 99}, {kTaken, 10}}},
      {"no request", {{kTaken, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zwin::PendingMoves moves;
    moves.Requested(kOther, {10, 0});
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.kind == kRequest) {
        moves.Requested(kWindow, {s.x, 0});
      } else {
        EXPECT_EQ(moves.IsStale(kWindow, {s.x, 0}), s.kind == kDropped) << i;
      }
    }
    // Another window's requests are its own.
    EXPECT_FALSE(moves.IsStale(kOther, {10, 0}));
  }
}

}  // namespace
