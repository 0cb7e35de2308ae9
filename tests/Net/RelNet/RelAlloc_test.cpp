// The transport's allocation functions: freed blocks of the common sizes serve the next request of
// their size class, a bounded number is kept, and reallocation keeps the contents across classes.
// A started peer has its received-datagram records from the start.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Net/RelNet/RelAlloc.h"
#include "RawUdp.h"

namespace Net_RelNet_RelAlloc_test {
namespace {
using namespace RelNet;

TEST(RelAlloc, AFreedBlockServesTheNextRequestOfItsClassFromAnyThread) {
  // What earlier work in this process kept goes back first (the functions stay): the lists start empty.
  SetAllocationFunctions(nullptr, nullptr, nullptr);
  // Sizes in one class share blocks; the heap is not asked again.
  void* a = REL_ALLOC(300);
  ASSERT_NE(a, nullptr);
  std::memset(a, 0x5A, 300);
  REL_FREE(a);
  const u64 before = HeapCalls();
  void* b = REL_ALLOC(400);
  EXPECT_EQ(b, a);
  EXPECT_EQ(HeapCalls(), before);
  // A block freed on another thread (a datagram handed over) is taken here, once the spares this
  // thread took with its first block are used.
  std::thread([b] { REL_FREE(b); }).join();
  std::vector<void*> taken;
  while (taken.size() < 1000 && (taken.empty() || taken.back() != b)) taken.push_back(REL_ALLOC(260));
  EXPECT_EQ(taken.back(), b);
  EXPECT_EQ(HeapCalls(), before);
  for (void* p : taken) REL_FREE(p);
  REL_FREE(nullptr);  // nothing happens
}

TEST(RelAlloc, OnlyABoundedNumberOfBlocksIsKept) {
  constexpr u32 kCount = 200;  // more blocks of 4 KiB than a class keeps
  std::vector<void*> blocks;
  for (u32 i = 0; i < kCount; ++i) blocks.push_back(REL_ALLOC(4000));
  for (void* p : blocks) REL_FREE(p);
  const u64 before = HeapCalls();
  blocks.clear();
  for (u32 i = 0; i < kCount; ++i) blocks.push_back(REL_ALLOC(4000));
  const u64 asked = HeapCalls() - before;
  EXPECT_GT(asked, 0u);          // those given back come from the heap again
  EXPECT_LT(asked, u64(kCount));  // the kept ones did not
  for (void* p : blocks) REL_FREE(p);
}

TEST(RelAlloc, ReallocationKeepsTheContentsAcrossClassesAndLargeBlocks) {
  struct Step {
    size_t size;
  };
  const Step steps[] = {{10}, {64}, {65}, {900}, {4096}, {5000}, {70000}, {3000}, {20}};
  u8* p = static_cast<u8*>(REL_REALLOC(nullptr, 1));
  ASSERT_NE(p, nullptr);
  p[0] = 7;
  size_t held = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.size);
    u8* q = static_cast<u8*>(REL_REALLOC(p, s.size));
    ASSERT_NE(q, nullptr);
    // Every byte written so far that fits the new size is still there.
    const size_t kept = s.size < held ? s.size : held;
    EXPECT_EQ(q[0], 7);
    for (size_t i = 1; i < kept; ++i) ASSERT_EQ(q[i], static_cast<u8>(i * 31 + 7)) << "byte " << i;
    for (size_t i = held; i < s.size; ++i) q[i] = static_cast<u8>(i * 31 + 7);
    p = q;
    held = s.size;
  }
  REL_FREE(p);
}

// Datagrams that wait for a late cycle (held here by the filter, as a busy update thread would leave
// them) wait in the records the peer made as it started: up to as many as the sockets' buffers hold of
// the largest datagrams, none takes a heap block, and every record handed back serves again.
std::mutex g_heldLock;
std::vector<ReceivedDatagram*> g_held;

bool Hold(RelPeer*, ReceivedDatagram* r) {
  std::lock_guard<std::mutex> g(g_heldLock);
  g_held.push_back(r);
  return false;
}

size_t HeldCount() {
  std::lock_guard<std::mutex> g(g_heldLock);
  return g_held.size();
}

TEST(RelAlloc, DatagramsWaitingForALateCycleTakeNoHeapBlock) {
  using namespace RelNetTest;
  auto peer = StartPeer(2, 2);
  g_held.reserve(2 * kReceiveRecordsPerSocket);
  peer->SetDatagramFilter(&Hold);
  // Whatever the cache kept before goes back: a record the peer lacks must come from the heap.
  const u16 port = PortOf(*peer);  // asking takes a command of the peer's
  SetAllocationFunctions(nullptr, nullptr, nullptr);
  RawSocket raw;
  const u32 burst = kReceiveRecordsPerSocket;
  for (u32 round = 0; round < 2; ++round) {
    const u64 before = HeapCalls();
    for (u32 i = 0; i < burst; ++i) {
      Bytes d(kMaxDatagramBytes - 50, static_cast<u8>(i));
      d[0] = 0xF0;  // no message of the transport
      raw.SendTo(port, d);
      if (i % 32 == 31) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // within the kernel's buffer
    }
    ASSERT_TRUE(WaitFor([&] { return HeldCount() >= burst; })) << HeldCount() << " held";
    EXPECT_EQ(HeapCalls(), before) << "round " << round;
    // Each datagram whole in a record of its own (two threads may read, so in any order).
    std::lock_guard<std::mutex> g(g_heldLock);
    std::vector<bool> seen(burst, false);
    for (ReceivedDatagram* r : g_held) {
      ASSERT_EQ(r->byteCount, static_cast<int>(kMaxDatagramBytes - 50));
      ASSERT_LT(r->data[1], burst);
      EXPECT_FALSE(seen[r->data[1]]);
      seen[r->data[1]] = true;
      EXPECT_EQ(r->data[kMaxDatagramBytes - 51], r->data[1]);
      EXPECT_EQ(r->sender.portHost, raw.port);
      peer->FreeReceived(r, __FILE__, __LINE__);
    }
    g_held.clear();
  }
  peer->SetDatagramFilter(nullptr);
}

// The payloads those datagrams bring wait for the application in the same way: a started peer keeps
// room for one of the largest messages per record, taken on one thread and freed on another.
TEST(RelAlloc, AStartedPeerKeepsRoomForTheLargestPayloadsOfItsRecords) {
  using namespace RelNetTest;
  auto peer = StartPeer(2, 2);
  const u64 before = HeapCalls();
  std::vector<void*> payloads(kReceiveRecordsPerSocket);
  auto highs = [&] {
    for (int round = 0; round < 3; ++round) {
      std::thread([&] {
        for (void*& p : payloads) {
          p = REL_ALLOC(kMaxDatagramBytes - 40);
          ASSERT_NE(p, nullptr);
          std::memset(p, round, kMaxDatagramBytes - 40);
        }
      }).join();
      for (void* p : payloads) REL_FREE(p);
    }
  };
  highs();
  EXPECT_EQ(HeapCalls(), before);
  // A restart finds the room kept: it takes only the peer's own start (its slots), not a room again.
  peer->Shutdown(0, 0, SendPriority::Low);
  const u64 restart = HeapCalls();
  SocketDescription d = LoopbackSocket();
  ASSERT_EQ(peer->Startup(2, &d, 1), StartResult::Started);
  EXPECT_LT(HeapCalls() - restart, 16u);
  const u64 after = HeapCalls();
  highs();
  EXPECT_EQ(HeapCalls(), after);
}

}  // namespace
}  // namespace Net_RelNet_RelAlloc_test
