/*
 * Checks the one-slot holder for an offered update and the cancel signal kept beside it. Taking an
 * update empties the slot, while a cancel both raises a counter and notifies whoever is waiting at
 * that moment, so a later waiter can learn of it from the counter alone.
 */
#include "identity/update/pending_update.h"

#include <gtest/gtest.h>

#include <future>

namespace parcelory::identity::update {
namespace {

TEST(PendingAppUpdate, TakeEmptiesTheSlotAndStoreKeepsOnlyTheLastUpdate) {
  PendingAppUpdate pending;
  EXPECT_EQ(pending.take().has_value(), false);
  pending.store({.version = "0.31.0"});
  pending.store({.version = "0.32.0"});
  const auto taken = pending.take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->version, "0.32.0");
  EXPECT_FALSE(pending.take().has_value());

  pending.store({.version = "0.33.0"});
  pending.clear();
  EXPECT_FALSE(pending.take().has_value());
}

TEST(PendingAppUpdate, ACancelRaisesTheGenerationAndWakesTheWaitingDownload) {
  PendingAppUpdate pending;
  EXPECT_EQ(pending.cancel_generation.load(), 0u);
  // The ticket is taken before the thread starts, so a cancel that arrives before wait_for is
  // entered still wakes the download.
  const auto ticket = pending.cancel_notifier.listen();
  auto download = std::async(std::launch::async, [&] {
    return pending.cancel_notifier.wait_for(ticket, std::chrono::seconds(30));
  });
  EXPECT_EQ(pending.request_cancel(), 1u);
  EXPECT_TRUE(download.get());
  EXPECT_EQ(pending.cancel_generation.load(), 1u);
}

TEST(PendingAppUpdate, ACancelWithNoWaiterLeavesOnlyTheGenerationBehind) {
  PendingAppUpdate pending;
  pending.request_cancel();
  pending.request_cancel();
  EXPECT_EQ(pending.cancel_generation.load(), 2u);
  // A waiter that starts later is not woken by the earlier requests.
  EXPECT_FALSE(pending.cancel_notifier.wait_for(pending.cancel_notifier.listen(), std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace parcelory::identity::update
