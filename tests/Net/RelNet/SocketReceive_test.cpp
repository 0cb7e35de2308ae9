// The socket's receive thread: after a datagram it looks for the next one without blocking for a
// while, then blocks in the kernel again. Datagrams must arrive in both phases and across the turn
// from one to the other, and a stop must end the thread in either phase.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Net/RelNet/Socket.h"

namespace {
using namespace RelNet;

class RecordingSink : public DatagramSink {
 public:
  // A datagram whose byte has the high bit set is handed over slowly (a sink busy for longer than
  // the thread looks without blocking), so that the next receive starts after the looking is over.
  void OnReceived(ReceivedDatagram* r) override {
    if (r->byteCount == 1 && (r->data[0] & 0x80)) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (r->byteCount == 1) m_firstBytes.push_back(r->data[0]);
      m_datagrams.emplace_back(r->data, r->data + r->byteCount);
    }
    delete r;
  }
  void FreeReceived(ReceivedDatagram* r, const char*, int) override { delete r; }
  ReceivedDatagram* AllocReceived(const char*, int) override { return new ReceivedDatagram; }

  // Waits up to 5 s for `count` one-byte datagrams; returns their bytes in arrival order.
  std::vector<u8> WaitFor(size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_firstBytes.size() >= count || std::chrono::steady_clock::now() > end) return m_firstBytes;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // Waits up to 5 s for `count` datagrams of any length; returns them in arrival order.
  std::vector<std::vector<u8>> WaitForDatagrams(size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_datagrams.size() >= count || std::chrono::steady_clock::now() > end) return m_datagrams;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  void ClearDatagrams() {
    std::lock_guard<std::mutex> g(m_lock);
    m_datagrams.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<u8> m_firstBytes;
  std::vector<std::vector<u8>> m_datagrams;
};

struct ReceivingSocket {
  RecordingSink sink;
  RelNetSocket2 socket;
  bool ok = false;
  ReceivingSocket() {
    SocketBindParameters p;
    p.bindHost = "127.0.0.1";
    p.sink = &sink;
    ok = socket.Bind(p, __FILE__, __LINE__) == kBindSuccess && socket.StartReceiveThread(0);
  }
  void SendByte(u8 b) {
    SocketSendParameters sp;
    sp.data = &b;
    sp.length = 1;
    sp.destination = socket.localAddress;
    ASSERT_EQ(socket.Send(sp, __FILE__, __LINE__), 1);
  }
  // Stops the thread the way the peer does: the flag, then a datagram to wake a blocked receive.
  double StopSeconds() {
    auto t0 = std::chrono::steady_clock::now();
    socket.stopReceiving.store(true);
    u8 zero[4] = {};
    SocketSendParameters sp;
    sp.data = zero;
    sp.length = 4;
    sp.destination = socket.localAddress;
    socket.Send(sp, __FILE__, __LINE__);
    socket.JoinReceiveThread();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
};

TEST(SocketReceive, DatagramsArriveWhileLookingAndAfterBlockingAgain) {
  // Pauses between sends: none (looking), well past any looking window (blocked), and a mix; and
  // datagrams the sink takes long over.
  struct Step {
    int pauseMs;
    bool slowSink;
  };
  const Step kSteps[] = {{0, false}, {0, false}, {30, false}, {0, false}, {30, false}, {30, false},
                         {1, false}, {0, true},  {0, false},  {0, true},  {30, true},  {0, false}};
  ReceivingSocket rs;
  ASSERT_TRUE(rs.ok);
  std::vector<u8> sent;
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSteps[i].pauseMs));
    u8 b = static_cast<u8>((kSteps[i].slowSink ? 0x80 : 0x40) + i);
    rs.SendByte(b);
    sent.push_back(b);
    // Each arrives before the next is sent, so a thread that stopped receiving after a phase shows here.
    EXPECT_EQ(rs.sink.WaitFor(sent.size()), sent) << "datagram " << i;
  }
  EXPECT_LT(rs.StopSeconds(), 2.0);
}

// SendMany hands the kernel groups of datagrams, and runs of equal-sized ones as single segmented
// sends: every datagram arrives whole, with its own length, in order, across groups, around one
// that must go alone (a time-to-live), where a run ends on a shorter datagram or breaks on a longer
// one, and alone or in pairs.
TEST(SocketReceive, SendManyDeliversEveryDatagramWholeAndInOrder) {
  const std::vector<std::vector<int>> kLengthCases = {
      {1},
      {1, 1},
      std::vector<int>(kSendBatchDatagrams, 1300),
      std::vector<int>(2 * kSendBatchDatagrams + 7, 40),
      {100, 100, 100, 7, 100, 100, 300, 300, 2, 2, 2, 1, 500, 9, 9},
  };
  for (const std::vector<int>& lengths : kLengthCases) {
    const u32 count = static_cast<u32>(lengths.size());
    SCOPED_TRACE(count);
    ReceivingSocket rs;
    ASSERT_TRUE(rs.ok);
    ASSERT_EQ(rs.sink.WaitForDatagrams(1).size(), 1u);  // the test datagram of the bind
    rs.sink.ClearDatagrams();
    std::vector<std::vector<u8>> datagrams(count);
    std::vector<SocketSendParameters> batch(count);
    for (u32 i = 0; i < count; ++i) {
      datagrams[i].assign(static_cast<size_t>(lengths[i]), static_cast<u8>(i));
      datagrams[i].back() = static_cast<u8>(0x40 + lengths[i] % 64);  // the end of each is its own
      batch[i].data = datagrams[i].data();
      batch[i].length = lengths[i];
      batch[i].destination = rs.socket.localAddress;
      batch[i].ttl = i == kSendBatchDatagrams / 2 ? 5 : 0;
    }
    rs.socket.SendMany(batch.data(), count, __FILE__, __LINE__);
    EXPECT_EQ(rs.sink.WaitForDatagrams(count), datagrams);
    EXPECT_LT(rs.StopSeconds(), 2.0);
  }
}

TEST(SocketReceive, StopEndsTheThreadWhileLookingAndWhileBlocked) {
  for (int idleMs : {0, 30}) {
    ReceivingSocket rs;
    ASSERT_TRUE(rs.ok);
    rs.SendByte(1);
    ASSERT_EQ(rs.sink.WaitFor(1).size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
    EXPECT_LT(rs.StopSeconds(), 2.0) << "after " << idleMs << " ms idle";
    EXPECT_EQ(rs.socket.receiveThreadsActive.load(), 0);
  }
}

}  // namespace
