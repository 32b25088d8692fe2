// A skin that is dropped for another tells its subscriber (the renderer, which lets its textures
// go).

#include "skin/SkinDropped.h"

#include <gtest/gtest.h>

#include "skin/SkinSet.h"

namespace {

TEST(SkinDropped, EachLoadTellsTheSubscriberOnceAndALoadAsideNever) {
  int told = 0;
  SubscribeSkinDropped([&told] { ++told; });
  SkinSet set;
  set.Load(u"/nonexistent/skin");
  EXPECT_EQ(told, 1);
  set.LoadAside(u"/nonexistent/skin");
  EXPECT_EQ(told, 1);
  set.Load(u"/nonexistent/other");
  EXPECT_EQ(told, 2);
  SubscribeSkinDropped({});
  set.Load(u"/nonexistent/skin");
  EXPECT_EQ(told, 2);
}

}  // namespace
