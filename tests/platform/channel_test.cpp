/*
 * Exercises the text channel, one sending end and one receiving end around a queue of strings.
 * Texts arrive in order, and recv blocks until a text arrives or every sender is gone, when it
 * yields nullopt. Once the receiver is gone, send returns false, and an end that has been moved
 * from does nothing.
 */
#include "platform/channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Channel, ReceivesInOrderAndQueuedTextsOutliveTheSender) {
  auto [tx, rx] = platform::text_channel();
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx.send("b"));
  { platform::TextSender gone = std::move(tx); }
  // The sender was destroyed in the block above, yet both queued texts are still delivered before
  // the end is reported.
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(rx.recv(), "b");
  EXPECT_EQ(rx.recv(), std::nullopt);  // every sender gone, nothing queued
}

TEST(Channel, RecvBlocksUntilATextOrTheLastSenderGoes) {
  auto [tx, rx] = platform::text_channel();
  // The only sender lives in the thread, so once the thread ends the second recv returns nullopt
  // instead of blocking.
  std::thread sender([tx = std::move(tx)]() mutable { tx.send("/home/u/Music"); });
  EXPECT_EQ(rx.recv(), "/home/u/Music");
  sender.join();
  EXPECT_EQ(rx.recv(), std::nullopt);

  auto [tx2, rx2] = platform::text_channel();
  // The only sender is destroyed without sending, and that alone must wake the blocked recv with
  // nullopt.
  std::thread dropper([tx2 = std::move(tx2)]() mutable { platform::TextSender gone = std::move(tx2); });
  EXPECT_EQ(rx2.recv(), std::nullopt);
  dropper.join();
}

TEST(Channel, SendFailsWhenTheReceiverIsGone) {
  auto [tx, rx] = platform::text_channel();
  { platform::TextReceiver gone = std::move(rx); }
  EXPECT_FALSE(tx.send("late"));
}

TEST(Channel, MovedFromEndsAreInert) {
  auto [tx, rx] = platform::text_channel();
  platform::TextSender moved = std::move(tx);
  EXPECT_FALSE(tx.send("x"));  // NOLINT(bugprone-use-after-move): the moved-from end refuses
  EXPECT_TRUE(moved.send("y"));
  platform::TextReceiver rmoved = std::move(rx);
  EXPECT_EQ(rx.recv(), std::nullopt);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(rmoved.recv(), "y");
}

}  // namespace
