/*
 * Registers handlers by action name, dispatches contexts for known, unknown and empty names, and
 * checks which count as handled. One registry serves the whole test, so the call counts at the end
 * cover every dispatch before them.
 */
#include "foundation/ActionRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A handler whose destruction the test can see.
struct Probe {
  // Copies of a Probe share this pointer, so a weak pointer to it expires only when the last copy
  // is gone, the registry's included.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  int* calls;
  void operator()(const ActionContext&) const { ++*calls; }
};

TEST(ActionRegistry, DispatchTable) {
  int first = 0;
  int second = 0;
  ActionRegistry registry;
  std::weak_ptr<int> firstAlive;
  {
    Probe p{std::make_shared<int>(0), &first};
    firstAlive = p.alive;
    registry.Register("transport.play", p);
  }
  registry.Register("transport.play", Probe{std::make_shared<int>(0), &second});
  registry.Register("playlist.noop", [](const ActionContext&) {});
  registry.Register("playlist.empty", nullptr);
  EXPECT_TRUE(firstAlive.expired()) << "the replaced handler is destroyed";
  // Four registrations leave three entries: the repeated name replaced its handler, and the null
  // handler still takes a place.
  EXPECT_EQ(registry.Size(), 3u);

  struct Case {
    const char* action;
    bool handled;
  };
  const Case cases[] = {
      {"", false},                // no lookup
      {"transport.play", true},   // the second handler
      {"Transport.Play", false},  // case matters
      {"playlist.noop", true},    // a do-nothing handler still handles
      {"playlist.empty", false},  // an empty handler does not
      {"transport.stop", false},
  };
  for (const Case& c : cases) {
    ActionContext ctx;
    ctx.action = c.action;
    EXPECT_EQ(registry.Dispatch(ctx), c.handled) << c.action;
  }
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  registry.Clear();
  ActionContext play;
  play.action = "transport.play";
  EXPECT_FALSE(registry.Dispatch(play));
  EXPECT_EQ(second, 1);
}

}  // namespace
