// The ghosting subscription storage: slots reused smallest first, both indexes, salvaging the tail,
// the dump; and the dedicated-server object class.
#include "GameShared/ServerObject/GhostingSubscriptionStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/FileSystem/TempDir.h"
#include "GameShared/ServerObject/DedicatedServerSO.h"
#include "SOTestObjects.h"

namespace GameShared_ServerObject_GhostingSubscriptionStorage_test {
using namespace sotest;

namespace {

SOAddress Client(const char* peer, u64 user) {
  SOAddress a;
  a.peerId = PeerID(peer);
  a.objId = ObjID{0x4100, user};
  return a;
}

// The defaults make a subscription that AddGhoster accepts, so a test changes only the part it is
// about. Kind 1 is the value the dump prints as CLIENT.
GhostingSubscription Sub(u64 obj, const char* peer, u64 user, i32 kind = 1, u8 flags = 3) {
  GhostingSubscription s;
  s.objId = ObjID{0x4001, obj};
  s.subscriber = Client(peer, user);
  s.kind = kind;
  s.flags = flags;
  return s;
}

// The index lookups promise a set of slots, not an order, so results are sorted before they are
// compared.
std::vector<u32> Sorted(const Vector<u32>& v) {
  std::vector<u32> out(v.begin(), v.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(GhostingSubscriptionStorage, SlotsAreReusedSmallestFirstAndTheTailIsSalvaged) {
  GhostingSubscriptionStorage st;
  // Each subscription gets its own object id because adding the same one twice traps. The returned
  // slots are 0 to 4 in order, since nothing is free yet.
  for (u64 i = 0; i < 5; ++i) EXPECT_EQ(st.AddGhoster(Sub(i + 1, "p", 1)), u32(i));
  st.RemoveGhoster(3);
  st.RemoveGhoster(1);
  EXPECT_EQ(std::vector<u32>(st.FreeSlots().begin(), st.FreeSlots().end()), (std::vector<u32>{3, 1}));
  // Slots 1 and 3 are free but slot 4 is live, so there is no free tail to cut and all five slots
  // stay.
  st.Salvage(0);
  EXPECT_EQ(st.SlotCount(), 5u) << "a hole in the middle stays until the slots above it are free";
  EXPECT_EQ(st.AddGhoster(Sub(9, "p", 1)), 1u) << "the smallest free slot first";
  // Slot 1 was just refilled, which leaves 3 as the only hole. Freeing 4 joins it to that hole,
  // and salvaging cuts both, leaving 0, 1 and 2 live.
  st.RemoveGhoster(4);
  st.Salvage(0);
  EXPECT_EQ(st.SlotCount(), 3u) << "slots 4 and 3 were free at the end";
  EXPECT_EQ(st.LiveCount(), 3u);
  EXPECT_TRUE(st.FreeSlots().Empty());
  // Removing the last slot and salvaging shrinks by one.
  st.RemoveGhoster(2);
  // The capture has to exist before Salvage runs, because the hole count is checked only through
  // the logged line.
  LogCapture log;
  st.Salvage(2);  // checks every slot as well
  EXPECT_EQ(st.SlotCount(), 2u);
  bool logged = false;
  for (const auto& l : log.lines) logged |= l.second.find("salvaging 1 holes") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(GhostingSubscriptionStorage, BothIndexesFindTheirSubscriptions) {
  GhostingSubscriptionStorage st;
  const u32 a = st.AddGhoster(Sub(7, "alpha", 1));
  const u32 b = st.AddGhoster(Sub(7, "beta", 2, 2));
  const u32 c = st.AddGhoster(Sub(8, "alpha", 1));
  // Ids that share a bucket still tell apart.
  const u32 d = st.AddGhoster(Sub(7 + (u64(1) << 40), "alpha", 1));
  // The id of d equals 7 in its low 40 bits, so d must be told apart by the full id and stay out
  // of this list.
  EXPECT_EQ(Sorted(st.SlotsOfObject(ObjID{0x4001, 7})), (std::vector<u32>{a, b}));
  EXPECT_EQ(Sorted(st.SlotsOfPeer(PeerID("alpha"))), (std::vector<u32>{a, c, d}));
  EXPECT_EQ(st.Find(ObjID{0x4001, 7}, Client("beta", 2)), i32(b));
  // Object and peer both match b here and only the user differs, so a lookup that compared the
  // peer alone would wrongly find b.
  EXPECT_EQ(st.Find(ObjID{0x4001, 7}, Client("beta", 3)), GhostingSubscriptionStorage::kNone);
  // One removal has to take the slot out of both indexes: object 7 keeps only b, and peer alpha
  // keeps c and d.
  st.RemoveGhoster(a);
  EXPECT_EQ(st.CountOfObject(ObjID{0x4001, 7}), 1u);
  EXPECT_EQ(Sorted(st.SlotsOfPeer(PeerID("alpha"))), (std::vector<u32>{c, d}));
  EXPECT_FALSE(st.IsLive(a));
  // Many slots: the chain arrays grow past their first size.
  for (u64 i = 0; i < 20000; ++i) st.AddGhoster(Sub(100 + i, "gamma", 5));
  EXPECT_EQ(st.SlotsOfPeer(PeerID("gamma")).Size(), 20000u);
  // The first gamma subscription reuses slot 0, freed by a, and the other 19999 are appended after
  // slot 3. That makes 20003 slots with the last one at 20002, which is SlotCount() - 1.
  EXPECT_EQ(st.Find(ObjID{0x4001, 100 + 19999}, Client("gamma", 5)), i32(st.SlotCount() - 1));
}

TEST(GhostingSubscriptionStorage, DumpNamesTheReasons) {
  GhostingSubscriptionStorage st;
  st.AddGhoster(Sub(1, "alpha", 1, 1));
  st.AddGhoster(Sub(2, "alpha", 1, 2));
  st.AddGhoster(Sub(3, "alpha", 1, 0));
  st.AddGhoster(Sub(4, "alpha", 1, 7));
  DictArray out;
  st.Dump(out);
  ASSERT_EQ(out.Size(), 4u);
  // Indexed by slot: kinds 1, 2, 0 and 7. Kind 0 has the name UNKNOWN, while a kind outside the
  // names gives an empty text.
  const char* reasons[] = {"CLIENT", "SERVER_MIRROR", "UNKNOWN", ""};
  for (u32 i = 0; i < 4; ++i) {
    const Dict* d = out[i].AsDict();
    ASSERT_NE(d, nullptr);
    // The fallback "?" differs from every expected text, so a missing key cannot pass for the
    // empty reason of kind 7.
    EXPECT_STREQ(d->GetString("reason", "?"), reasons[i]);
    EXPECT_STREQ(d->GetString("peer", ""), "alpha");
    EXPECT_STREQ(d->GetString("id", ""), ObjID(ObjID{0x4001, u64(i + 1)}).ToString().c_str());
  }
}

TEST(GhostingSubscriptionStorageDeath, BrokenSubscriptionsTrap) {
  struct Case {
    const char* what;
    GhostingSubscription s;
  };
  // Each broken subscription is a good one with a single part cleared, so that part alone is the
  // cause of the trap.
  GhostingSubscription noObject = Sub(1, "p", 1);
  noObject.objId = ObjID();
  GhostingSubscription noPeer = Sub(1, "p", 1);
  noPeer.subscriber.peerId = PeerID();
  GhostingSubscription noUser = Sub(1, "p", 1);
  noUser.subscriber.objId = ObjID();
  for (const Case& c :
       {Case{"no object", noObject}, Case{"no peer", noPeer}, Case{"no user", noUser}, Case{"twice", Sub(1, "p", 1)}}) {
    // The storage is built inside the death statement, so each case starts with one good entry.
    // The "twice" case repeats that entry exactly. The empty pattern accepts whatever text the
    // trap prints.
    EXPECT_DEATH(
        {
          GhostingSubscriptionStorage st;
          st.AddGhoster(Sub(1, "p", 1));
          st.AddGhoster(c.s);
        },
        "")
        << c.what;
  }
}

TEST(DedicatedServerSO, NoFieldsNoMethodsNoStorage) {
  RegisterTestClasses();
  RegisterDedicatedServerSO();
  DedicatedServerSO so;
  // Marking a field on an object without fields is accepted and has no effect, unlike the negative
  // indexes at the end, which trap.
  so.SetFieldDirty(3);
  EXPECT_FALSE(so.IsFieldDirty(3));
  EXPECT_EQ(so.DirtyFieldCount(), 0u);
  EXPECT_FALSE(so.HasUnsavedChanges());
  EXPECT_FALSE(so.IsPersistent());
  // Save and load finish at once with nothing to do.
  ResultFuture save = so.Save();
  ResultFuture load = so.LoadFromDb();
  ASSERT_TRUE(save.IsReady());
  ASSERT_TRUE(load.IsReady());
  EXPECT_EQ(save.Code(), ErrorCode::OK);
  EXPECT_EQ(load.Code(), ErrorCode::OK);
  // The call is answered at once with an error code, so a caller never waits for a method that
  // does not exist.
  SOCallFuture call = so.Dispatch(StringView("Anything"), Dict(), SOCallContext());
  ASSERT_TRUE(call.IsReady());
  EXPECT_EQ(call.Code(), ErrorCode::INVALID_FUNCTION);
  EXPECT_DEATH(so.SetFieldDirty(-1), "");
  EXPECT_DEATH(so.IsFieldDirty(-1), "");
}
}  // namespace GameShared_ServerObject_GhostingSubscriptionStorage_test
