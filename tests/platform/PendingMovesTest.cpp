// The move events the window system takes and drops: a late event of a request that a later one
// overtook is dropped; the last request's event and a move made by someone else are taken; another
// place given while a request waits for its answer, or while the window is being mapped, is the
// desktop's adjustment of it.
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

TEST(PendingMoves, AnotherPlaceWhileARequestWaitsIsTheDesktopsAdjustment) {
  using Event = zwin::PendingMoves::Event;
  constexpr zwin::WindowHandle kWindow = 7;
  constexpr int32_t kRequest = -1;  // a step that asks for a move to x
  constexpr int32_t kMapping = -2;  // a step that shows the window, put at x
  constexpr int32_t kMapped = -3;   // the window shows on the screen
  struct Step {
    int32_t x;
    Event event;  // what an event of a move to x is (not for requests)
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"kept on the screen", {{kRequest, Event{}}, {60, Event::Adjusted}}},
      {"answered, then moved by someone else",
       {{kRequest, Event{}}, {10, Event::Answered}, {60, Event::Moved}}},
      {"no request", {{60, Event::Moved}}},
      {"a second event of the adjusted place",
       {{kRequest, Event{}}, {60, Event::Adjusted}, {60, Event::Moved}}},
      {"an overtaken request, then the adjusted place",
       {{kRequest, Event{}}, {kRequest, Event{}}, {10, Event::Stale}, {60, Event::Adjusted}}},
      {"placed elsewhere as it maps, its move answered before",
       {{kRequest, Event{}}, {10, Event::Answered}, {kMapping, Event{}}, {60, Event::Adjusted}}},
      {"placed where it was put", {{kMapping, Event{}}, {10, Event::Answered}}},
      {"placed twice as it maps",
       {{kMapping, Event{}}, {60, Event::Adjusted}, {70, Event::Adjusted}}},
      {"shown where it was put, then moved by someone else",
       {{kMapping, Event{}}, {10, Event::Answered}, {kMapped, Event{}}, {60, Event::Moved}}},
      {"shown with no event, then moved by someone else",
       {{kMapping, Event{}}, {kMapped, Event{}}, {60, Event::Moved}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zwin::PendingMoves moves;
    int32_t next = 10;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.x == kRequest) {
        moves.Requested(kWindow, {next, 0});
        next += 17;
      } else if (s.x == kMapping) {
        moves.Mapping(kWindow, {10, 0});
      } else if (s.x == kMapped) {
        moves.Mapped(kWindow);
      } else {
        EXPECT_EQ(moves.Classify(kWindow, {s.x, 0}), s.event) << i;
      }
    }
  }
}

}  // namespace
