/*
 * Checks that closing a handle cancels its token and takes it out of the process-wide cancel
 * registry, first for one handle and then for several running requests at once.
 */
#include "foundation/WebHandleRegistry.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/net/sim/BlockingTransfer.h"

namespace {

TEST(WebHandleRegistry, CloseHandleClearsAndUnregisters) {
  WebHandle none;
  CloseWinHttpHandle(none);  // nothing for a null handle
  EXPECT_EQ(none, nullptr);

  WebHandle h = std::make_shared<znet::CancelToken>();
  RegisterWinHttpHandle(h);
  // The close nulls h, so a second reference is needed to ask the registry and the token about it
  // afterwards.
  WebHandle keep = h;
  EXPECT_TRUE(znet::CancelRegistry::Instance().Contains(keep));
  CloseWinHttpHandle(h);
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(znet::CancelRegistry::Instance().Contains(keep));
  EXPECT_TRUE(keep->IsCancelled());
}

TEST(WebHandleRegistry, CloseAllEndsOpenRequests) {
  std::vector<std::future<bool>> requests;
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i) {
    requests.push_back(std::async(std::launch::async, [&] {
      znet::BlockingTransfer request;  // registers with the process-wide registry
      // Raised only after the constructor has registered the transfer, so a count of 3 means the
      // close below reaches all three.
      ++started;
      return request.Run(60'000);
    }));
  }
  while (started.load() < 3) std::this_thread::yield();
  CloseAllWinHttpHandles();
  for (auto& r : requests) {
    ASSERT_EQ(r.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(r.get());  // each owner's call failed
  }
  EXPECT_EQ(znet::CancelRegistry::Instance().Count(), 0u);
  UnregisterWinHttpHandle(nullptr);
}

}  // namespace
