// The socket's receive thread: after a datagram it looks for the next one without blocking for a
// while, then blocks in the kernel again. Datagrams must arrive in both phases and across the turn
// from one to the other, and a stop must end the thread in either phase. While the owner reads the
// socket itself the thread stands aside, and takes over again when the owner stops.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Net/RelNet/Socket.h"

namespace Net_RelNet_SocketReceive_test {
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

std::vector<u8> Bytes(std::initializer_list<int> v) {
  std::vector<u8> out;
  for (int b : v) out.push_back(static_cast<u8>(b));
  return out;
}

// The owner's read takes what is waiting, a group at a time, in order, whole, with the sender,
// skipping empty datagrams, and returns at once when nothing is waiting.
TEST(SocketReceive, ReceiveWaitingTakesQueuedDatagramsWithoutBlocking) {
  RecordingSink sink;
  RelNetSocket2 socket;
  SocketBindParameters p;
  p.bindHost = "127.0.0.1";
  p.sink = &sink;
  ASSERT_EQ(socket.Bind(p, __FILE__, __LINE__), kBindSuccess);  // no receive thread
  std::vector<ReceivedDatagram> store(16);
  std::vector<ReceivedDatagram*> records;
  for (auto& r : store) records.push_back(&r);
  ASSERT_EQ(socket.ReceiveWaiting(records.data(), 16), 1u);  // the bind's test datagram
  EXPECT_EQ(store[0].byteCount, 4);

  std::vector<std::vector<u8>> sent;
  for (int i = 0; i < 20; ++i) sent.push_back(std::vector<u8>(static_cast<size_t>(1 + i * 60), static_cast<u8>(i)));
  for (size_t i = 0; i < sent.size(); ++i) {
    SocketSendParameters sp;
    sp.data = sent[i].data();
    sp.length = static_cast<int>(sent[i].size());
    sp.destination = socket.localAddress;
    ASSERT_EQ(socket.Send(sp, __FILE__, __LINE__), sp.length);
    if (i == 3) {  // an empty datagram between the fourth and the fifth
      u8 none = 0;
      sp.data = &none;
      sp.length = 0;
      socket.Send(sp, __FILE__, __LINE__);
    }
  }
  std::vector<std::vector<u8>> got;
  for (u32 n; (n = socket.ReceiveWaiting(records.data(), 16)) > 0;) {
    EXPECT_LE(n, 16u);
    for (u32 i = 0; i < n; ++i) {
      got.emplace_back(records[i]->data, records[i]->data + records[i]->byteCount);
      EXPECT_EQ(records[i]->sender, socket.localAddress);
      EXPECT_EQ(records[i]->socket, &socket);
    }
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(socket.ReceiveWaiting(records.data(), 16), 0u);
}

TEST(SocketReceive, ThreadStandsAsideWhileTheOwnerReads) {
  ReceivingSocket rs;
  ASSERT_TRUE(rs.ok);
  ASSERT_EQ(rs.sink.WaitForDatagrams(1).size(), 1u);  // the bind's test datagram
  rs.socket.readByOwner.Raise();
  // The thread may be in the kernel's receive already: the next datagram may still be its own.
  rs.SendByte(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  rs.SendByte(2);
  rs.SendByte(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::vector<u8> thread = rs.sink.WaitFor(0);
  EXPECT_TRUE(thread.empty() || thread == Bytes({1}));
  ReceivedDatagram a, b, c;
  ReceivedDatagram* records[3] = {&a, &b, &c};
  u32 n = rs.socket.ReceiveWaiting(records, 3);
  std::vector<u8> all = thread;
  for (u32 i = 0; i < n; ++i) all.push_back(records[i]->data[0]);
  EXPECT_EQ(all, Bytes({1, 2, 3}));  // nothing lost, nothing twice, in order
  rs.socket.readByOwner.Lower();
  rs.SendByte(4);
  thread.push_back(4);
  EXPECT_EQ(rs.sink.WaitFor(thread.size()), thread);  // the thread reads again
  // A stop ends a thread that stands aside too.
  rs.socket.readByOwner.Raise();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_LT(rs.StopSeconds(), 2.0);
  EXPECT_EQ(rs.socket.receiveThreadsActive.load(), 0);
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
}  // namespace Net_RelNet_SocketReceive_test
