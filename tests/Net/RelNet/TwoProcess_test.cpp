// Two peers in two processes: the test starts this same executable again as an echo server (only its
// helper test runs there), connects to it and exchanges messages in every delivery mode.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "PeerTestSupport.h"

namespace Net_RelNet_TwoProcess_test {
namespace {
using namespace RelNetTest;

// The echo server side: runs only in the child process started below.
TEST(TwoProcessHelper, EchoServer) {
  // The variable is set only in the forked child, so a normal run of the whole executable skips
  // this test instead of waiting for a client.
  const char* fdText = std::getenv("RELNET_ECHO_FD");
  if (!fdText) GTEST_SKIP() << "runs only as the helper process of TwoProcess tests";
  int fd = std::atoi(fdText);
  auto server = StartPeer(2, 2);
  u16 port = PortOf(*server);
  // The port goes out as a raw u16, since both ends run the same executable, and only after the
  // peer has started.
  ASSERT_EQ(::write(fd, &port, sizeof(port)), static_cast<ssize_t>(sizeof(port)));
  ::close(fd);
  bool done = false;
  // The deadline keeps the child from lingering if the client never connects or fails midway.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < end) {
    while (PeerPacket* p = server->Receive()) {
      if (p->data[0] == MessageId::FirstUserId && p->length >= 2) {
        // The client puts the mode in the second byte, so each echo returns in the mode it was
        // sent with. The packet is released only afterwards, because Send reads from its data.
        DeliveryMode mode = static_cast<DeliveryMode>(p->data[1]);
        server->Send(p->data, static_cast<int>(p->length), SendPriority::Immediate, mode, 0, PeerTarget(p->guid),
                     false);
      }
      if (p->data[0] == MessageId::Disconnected) done = true;
      server->ReleasePacket(p);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(done);
  server->Shutdown(100);
  // Leaves at once with a status the parent can check: 0 if a disconnect was seen, 3 if the time
  // ran out.
  std::_Exit(done ? 0 : 3);
}

TEST(TwoProcess, PeersInTwoProcessesExchangeEveryMode) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipefd[0]);
    char fdText[16];
    std::snprintf(fdText, sizeof(fdText), "%d", pipefd[1]);
    ::setenv("RELNET_ECHO_FD", fdText, 1);
    // The filter limits the new process to the helper test, so it does not fork again.
    const char* argv[] = {"net_relnet_test", "--gtest_filter=TwoProcessHelper.EchoServer", nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    // Reached only when execv fails; the forked copy must not go on running the parent's tests.
    std::_Exit(127);
  }
  ::close(pipefd[1]);
  u16 port = 0;
  // Blocks until the port arrives. With the parent's write end closed, a child that dies early
  // gives end of file and n is 0, not a hang.
  ssize_t n = ::read(pipefd[0], &port, sizeof(port));
  ::close(pipefd[0]);
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof(port)));

  auto client = StartPeer(1, 0);
  Collected cc;
  ASSERT_EQ(client->Connect("127.0.0.1", port, nullptr, 0), ConnectResult::Started);
  ASSERT_TRUE(WaitFor([&] {
    Drain(*client, cc);
    return cc.Has(MessageId::ConnectAccepted);
  }));
  RelNetGUID server = cc.guids.back();
  const DeliveryMode modes[4] = {DeliveryMode::ReliableOrdered, DeliveryMode::Reliable,
                                 DeliveryMode::UnreliableSequenced, DeliveryMode::Unreliable};
  for (u32 i = 0; i < 100; ++i) {
    // Modes rotate with i, 25 messages each: ordered gets 0, 4, ... 96.
    u8 m[4] = {MessageId::FirstUserId, static_cast<u8>(modes[i % 4]), static_cast<u8>(i), 0};
    client->Send(m, 4, SendPriority::High, modes[i % 4], 0, PeerTarget(server), false);
  }
  std::vector<int> ordered, reliable, sequenced, unreliable;
  ASSERT_TRUE(WaitFor([&] {
    while (PeerPacket* p = client->Receive()) {
      if (p->data[0] == MessageId::FirstUserId) {
        switch (static_cast<DeliveryMode>(p->data[1])) {
          case DeliveryMode::ReliableOrdered: ordered.push_back(p->data[2]); break;
          case DeliveryMode::Reliable: reliable.push_back(p->data[2]); break;
          case DeliveryMode::UnreliableSequenced: sequenced.push_back(p->data[2]); break;
          default: unreliable.push_back(p->data[2]); break;
        }
      }
      client->ReleasePacket(p);
    }
    // Both reliable modes must return all 25, while the unreliable ones may lose up to five.
    return ordered.size() == 25 && reliable.size() == 25 && sequenced.size() >= 20 && unreliable.size() >= 20;
  }));
  for (int k = 0; k < 25; ++k) EXPECT_EQ(ordered[k], 4 * k);
  // Gaps are allowed here, but an older or repeated number is not.
  for (size_t k = 1; k < sequenced.size(); ++k) EXPECT_GT(sequenced[k], sequenced[k - 1]);
  client->CloseConnection(PeerTarget(server), true);
  ASSERT_TRUE(WaitFor([&] {
    Drain(*client, cc);
    return cc.Has(MessageId::Disconnected);
  }));
  int status = 0;
  // The helper leaves its loop on the disconnect, so this wait is short.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace Net_RelNet_TwoProcess_test
