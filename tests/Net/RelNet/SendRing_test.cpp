// A sending thread's ring of small sends: entries wrap round the ring's end (padding a rest too
// short for them), a full ring refuses an entry rather than overwriting one not read yet, and a
// writer and a reader on two threads see every entry once, whole and in order. On a peer, a ring
// that fills while nothing takes it hands the rest of the sends to the command list, and the
// messages of that thread and of the threads after it still leave in the order they were sent.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "PeerTestSupport.h"

namespace Net_RelNet_SendRing_test {
namespace {
using namespace RelNetTest;

u8 PayloadByte(u64 order, u32 k) { return static_cast<u8>(order * 31 + k * 7 + 1); }

struct RingFixture {
  SendRing ring;
  RingFixture() { ring.bytes = static_cast<u8*>(std::malloc(SendRing::kBytes)); }
  ~RingFixture() { std::free(ring.bytes); }

  bool Write(u64 order, u32 payload) {
    u32 newTail;
    SendRing::Entry* e = ring.Reserve(payload, &newTail);
    if (!e) return false;
    e->order = order;
    e->bytes = payload;
    e->bitCount = payload * 8;
    for (u32 k = 0; k < payload; ++k) e->Payload()[k] = PayloadByte(order, k);
    ring.Commit(newTail);
    return true;
  }
  // The next entry must be `order` with its payload intact; false when there is none.
  bool ReadExpecting(u64 order, u32 payload) {
    SendRing::Entry* e = ring.Peek();
    if (!e) return false;
    EXPECT_EQ(e->order, order);
    EXPECT_EQ(e->bytes, payload);
    for (u32 k = 0; k < e->bytes && k < payload; ++k)
      if (e->Payload()[k] != PayloadByte(order, k)) {
        ADD_FAILURE() << "entry " << order << " byte " << k;
        break;
      }
    ring.Pop(e);
    return true;
  }
};

// Payload sizes chosen so that the lap's end falls at different places: rests shorter than a header
// (skipped by both sides without a mark) and longer ones (marked), over several laps, with the
// reader keeping up at a distance and the writer filling the ring whenever it can.
TEST(SendRing, WrapsRoundAndRefusesWhenFull) {
  const u32 sizes[] = {0, 1, 100, 128, 37, 64, 120, 5};
  for (u32 size : sizes) {
    SCOPED_TRACE(size);
    RingFixture f;
    u64 written = 0, read = 0;
    for (int lap = 0; lap < 6; ++lap) {
      // Fill: the ring takes entries until the next would overwrite one not read yet.
      while (f.Write(written, size + static_cast<u32>(written % 3))) ++written;
      const u64 held = written - read;
      EXPECT_GE(held * SendRing::EntrySize(size + 2), SendRing::kBytes - 2 * SendRing::EntrySize(size + 2));
      EXPECT_LE(held * SendRing::EntrySize(size), SendRing::kBytes);
      f.ring.TakeLimit();
      // Read a part; the space it frees is written again, across the lap's end.
      for (u64 n = held / 3 + 1; n > 0; --n, ++read) ASSERT_TRUE(f.ReadExpecting(read, size + static_cast<u32>(read % 3)));
      f.ring.PublishHead();
      EXPECT_TRUE(f.Write(written, size + static_cast<u32>(written % 3)));
      ++written;
    }
    // What the reader has not taken by its limit waits for the next one.
    EXPECT_TRUE(f.ring.Pending());
    f.ring.TakeLimit();
    while (read < written) {
      ASSERT_TRUE(f.ReadExpecting(read, size + static_cast<u32>(read % 3)));
      ++read;
    }
    EXPECT_EQ(f.ring.Peek(), nullptr);
    f.ring.PublishHead();
    EXPECT_FALSE(f.ring.Pending());
  }
}

// The writer notes a wake-up owed when it finds the reader caught up with everything before its
// entry, and not while the reader is behind.
TEST(SendRing, WakeIsOwedOnlyWhenTheReaderHadCaughtUp) {
  RingFixture f;
  ASSERT_TRUE(f.Write(0, 10));
  EXPECT_TRUE(f.ring.wakeOwed);
  f.ring.wakeOwed = false;
  ASSERT_TRUE(f.Write(1, 10));
  EXPECT_FALSE(f.ring.wakeOwed);  // the first is still unread
  f.ring.TakeLimit();
  ASSERT_TRUE(f.ReadExpecting(0, 10));
  ASSERT_TRUE(f.ReadExpecting(1, 10));
  f.ring.PublishHead();
  ASSERT_TRUE(f.Write(2, 10));
  EXPECT_TRUE(f.ring.wakeOwed);
}

// One writer and one reader on two threads across many laps: every entry once, whole, in order.
TEST(SendRing, WriterAndReaderOnTwoThreads) {
  RingFixture f;
  constexpr u64 kEntries = 200000;
  std::thread writer([&] {
    for (u64 i = 0; i < kEntries; ++i)
      while (!f.Write(i, static_cast<u32>(i % 129))) std::this_thread::yield();
  });
  u64 read = 0;
  while (read < kEntries) {
    f.ring.TakeLimit();
    while (read < kEntries && f.ReadExpecting(read, static_cast<u32>(read % 129))) ++read;
    f.ring.PublishHead();
    if (::testing::Test::HasFailure()) break;
  }
  writer.join();
  EXPECT_EQ(read, kEntries);
}

// The client's update thread is held (in its hook, outside any cycle) and its application does
// not poll, so nothing takes its sends: the sending thread's ring fills and the rest of its sends,
// small and large, go to the command list. Then other threads send, one after another (more of
// them than there are rings, so the last use the list from the start), and the first thread again.
// Once the update thread runs, the server must see every message once, whole, and in the order
// they were sent on the one ordered channel.
TEST(SendRing, FullRingAndListKeepTheOrderOfSends) {
  UpdateGate gate;
  auto server = StartPeer(2, 2);
  auto client = std::make_unique<RelPeer>();
  client->SetUpdateHook(&UpdateGate::Hook, &gate);
  SocketDescription d = LoopbackSocket();
  ASSERT_EQ(client->Startup(1, &d, 1), StartResult::Started);
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  gate.hold.store(true);
  ASSERT_TRUE(WaitFor([&] { return gate.held.load(); }));

  const PeerTarget target(server->GetMyGuid());
  std::atomic<u32> sent{0};
  auto sendSome = [&](u32 count) {
    for (u32 n = 0; n < count; ++n) {
      const u32 i = sent.fetch_add(1);
      u8 msg[300];
      const u32 length = i % 7 == 6 ? 300 : 100;  // beyond the ring's payload limit: a record
      msg[0] = MessageId::FirstUserId;
      std::memcpy(msg + 1, &i, sizeof(i));
      for (u32 k = 5; k < length; ++k) msg[k] = PayloadByte(i, k);
      client->Send(msg, static_cast<int>(length), SendPriority::High, DeliveryMode::ReliableOrdered, 0, target,
                   false);
    }
  };
  // More than one ring holds: SendRing::kBytes over the size of a 100-byte entry.
  const u32 firstRun = SendRing::kBytes / SendRing::EntrySize(100) * 3 / 2;
  sendSome(firstRun);
  for (int t = 0; t < 6; ++t) std::thread([&] { sendSome(150); }).join();
  sendSome(150);
  const u32 total = sent.load();

  gate.hold.store(false);
  u32 next = 0;
  bool inOrder = true, intact = true;
  bool done = WaitFor(
      [&] {
        while (PeerPacket* p = server->Receive()) {
          if (p->data[0] == MessageId::FirstUserId && p->length >= 5) {
            u32 i;
            std::memcpy(&i, p->data + 1, sizeof(i));
            inOrder = inOrder && i == next;
            intact = intact && p->length == (i % 7 == 6 ? 300u : 100u);
            for (u32 k = 5; intact && k < p->length; ++k) intact = p->data[k] == PayloadByte(i, k);
            ++next;
          }
          server->ReleasePacket(p);
        }
        return next >= total;
      },
      20000);
  EXPECT_TRUE(done) << next << " of " << total;
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(intact);
  EXPECT_EQ(next, total);
}

}  // namespace
}  // namespace Net_RelNet_SendRing_test
