// `GhostingSubscriptionStorage`: who ghosts which server object on a back-end node. Subscriptions
// live in slots; two chained hash indexes of 16,384 buckets find them by object and by peer in
// constant time; freed slots are reused smallest first (kept in descending order), so the tail of
// the slot vector empties and `Salvage` can give it back.
//
// Adding a subscription without an object, a peer or a user, or one equal to a stored one in all
// three, is a broken invariant. The container's thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOObjId.h"

// One subscriber of an object: a client (kind 1, its peer and its user object's id) or a server that
// relays to its own subscribers (kind 2, its peer and {SOService, 0}); kind 0 is unspecified.
struct SOGhostingRecord {
  SOObjId objId;
  SOAddress subscriber;  // the peer that ghosts the object, and its own object
  i32 kind = 1;
  u8 flags = 0;
  Dict lastSent;  // the record as this subscriber holds it; empty until its first replica
};
using GhostingSubscription = SOGhostingRecord;

class GhostingSubscriptionStorage {
 public:
  static constexpr u32 kBuckets = 16384;
  static constexpr i32 kNone = -1;

  GhostingSubscriptionStorage();

  // The slot the subscription went to.
  u32 AddGhoster(GhostingSubscription subscription);
  void RemoveGhoster(u32 slot);
  // The slot of the subscription of that object by that subscriber, or kNone.
  i32 Find(const SOObjId& objId, const SOAddress& subscriber) const;
  GhostingSubscription& At(u32 slot) { return m_slots[slot]; }
  const GhostingSubscription& At(u32 slot) const { return m_slots[slot]; }
  bool IsLive(u32 slot) const { return slot < m_slots.Size() && !m_slots[slot].objId.IsZero(); }

  // f(slot) for each subscription of the object (or of the peer); f may not add or remove.
  template <class F>
  void ForEachOfObject(const SOObjId& objId, F&& f) const {
    for (i32 s = m_objHeads[ObjIdKey(objId) & (kBuckets - 1)]; s != kNone; s = m_objNext[u32(s)])
      if (m_slots[u32(s)].objId == objId) f(u32(s));
  }
  template <class F>
  void ForEachOfPeer(const PeerID& peer, F&& f) const {
    for (i32 s = m_peerHeads[peer.Hash() & (kBuckets - 1)]; s != kNone; s = m_peerNext[u32(s)])
      if (m_slots[u32(s)].subscriber.peerId == peer) f(u32(s));
  }
  u32 CountOfObject(const SOObjId& objId) const;
  // The slots of the object (or of the peer), newest first: a copy, so callers may remove while walking it.
  Vector<u32> SlotsOfObject(const SOObjId& objId) const;
  Vector<u32> SlotsOfPeer(const PeerID& peer) const;
  // Every live slot, in slot order.
  Vector<u32> LiveSlots() const;

  // Gives back the free slots at the end of the slot vector; with debugLevel >= 2 checks every slot.
  void Salvage(i32 debugLevel);
  // One object per live subscription: "id" (describe(objId), or its id text when describe gives
  // nothing), "user", "peer", "reason" ("UNKNOWN", "CLIENT", "SERVER_MIRROR", "" for others).
  void Dump(DictArray& out, String (*describe)(const SOObjId&) = nullptr) const;
  void Clear();

  u32 SlotCount() const { return m_slots.Size(); }
  u32 LiveCount() const { return m_slots.Size() - m_free.Size(); }
  const Vector<u32>& FreeSlots() const { return m_free; }

  static u32 ObjIdKey(const SOObjId& id);
  static const char* ReasonName(i32 kind);

 private:
  void Link(Vector<i32>& heads, Vector<i32>& next, u32 key, u32 slot);
  void Unlink(Vector<i32>& heads, Vector<i32>& next, u32 key, u32 slot);
  void CheckSlots() const;

  Vector<GhostingSubscription> m_slots;
  Vector<u32> m_free;  // descending: the smallest is last
  Vector<i32> m_objHeads, m_objNext;
  Vector<i32> m_peerHeads, m_peerNext;
};
