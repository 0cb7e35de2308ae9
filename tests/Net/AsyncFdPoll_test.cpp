// Readiness of a descriptor owned elsewhere (one end of a socket pair): the events asked for are the
// ones reported, asking again for the running events keeps them, and a new handler takes over.
#include "Net/AsyncFdPoll.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Net/AsyncService.h"
#include "Net/NetTestSupport.h"

namespace Net_AsyncFdPoll_test {
using namespace Vesnor::async;

namespace {

class AsyncFdPollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetTest::EnsureConsoleRegistry();
    AsyncService::Init();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0);
  }
  void TearDown() override {
    m_poll.Close();
    AsyncService::Shutdown();
    close(m_fds[0]);
    close(m_fds[1]);
  }
  // Runs the loop briefly and returns what the handler saw.
  void Spin() {
    for (int i = 0; i < 5; ++i) AsyncService::Poll(1);
  }
  FdPollHandler Recorder(int* calls) {
    return [this, calls](i32 status, bool readable, bool writable) {
      ++*calls;
      m_status = status;
      m_readable = m_readable || readable;
      m_writable = m_writable || writable;
    };
  }
  void Forget() { m_readable = m_writable = false; }

  int m_fds[2] = {-1, -1};
  AsyncFdPoll m_poll;
  i32 m_status = 1;
  bool m_readable = false, m_writable = false;
};

TEST_F(AsyncFdPollTest, ReportsWhatIsAskedAndKeepsItWhenAskedAgain) {
  int calls = 0;
  ASSERT_TRUE(m_poll.Watch(AsyncService::Get(), m_fds[0], true, false, Recorder(&calls)));
  Spin();
  EXPECT_EQ(calls, 0) << "nothing to read yet";

  ASSERT_EQ(write(m_fds[1], "x", 1), 1);
  Spin();
  EXPECT_GT(calls, 0);
  EXPECT_EQ(m_status, 0);
  EXPECT_TRUE(m_readable);
  EXPECT_FALSE(m_writable) << "writability was not asked for";

  // Asking for the running events again changes nothing: the unread byte is still reported.
  Forget();
  calls = 0;
  ASSERT_TRUE(m_poll.SetEvents(true, false));
  Spin();
  EXPECT_GT(calls, 0);
  EXPECT_TRUE(m_readable);

  Forget();
  ASSERT_TRUE(m_poll.SetEvents(true, true));
  Spin();
  EXPECT_TRUE(m_writable);

  // Stopped: nothing comes, although the byte is unread and the socket writable.
  ASSERT_TRUE(m_poll.SetEvents(false, false));
  ASSERT_TRUE(m_poll.SetEvents(false, false));
  Forget();
  calls = 0;
  Spin();
  EXPECT_EQ(calls, 0);

  ASSERT_TRUE(m_poll.SetEvents(true, false));
  Spin();
  EXPECT_TRUE(m_readable);
}

TEST_F(AsyncFdPollTest, ANewHandlerWithTheSameEventsTakesOver) {
  int first = 0, second = 0;
  ASSERT_TRUE(m_poll.Watch(AsyncService::Get(), m_fds[0], true, false, Recorder(&first)));
  ASSERT_TRUE(m_poll.Watch(AsyncService::Get(), m_fds[0], true, false, Recorder(&second)));
  ASSERT_EQ(write(m_fds[1], "x", 1), 1);
  Spin();
  EXPECT_EQ(first, 0);
  EXPECT_GT(second, 0);
  EXPECT_TRUE(m_readable);
}

}  // namespace
}  // namespace Net_AsyncFdPoll_test
