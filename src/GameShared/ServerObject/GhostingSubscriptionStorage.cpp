/*
 * Keeps ghosting records in a slot vector threaded onto two singly linked hash chains, one by
 * object and one by peer, with slot numbers as links. AddGhoster takes a free slot or grows the
 * vector, then links it into both chains; RemoveGhoster unlinks it from both before blanking the
 * record. A zero object id marks a free slot, so slots, free list and chains have to change
 * together. Lookups walk one chain and compare the full key, since different keys can share a
 * bucket.
 */
#include "GameShared/ServerObject/GhostingSubscriptionStorage.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

namespace {

// The chain array covers a slot index: the smallest power of two above it, at least 32.
void CoverSlot(Vector<i32>& next, u32 slot) {
  if (slot < next.Size()) return;
  // Slot 16384 is the first past the constructor's entries: 32 doubles up to 32768, and the added
  // entries start as kNone.
  u32 n = 32;
  while (n <= slot) n *= 2;
  next.Resize(n, GhostingSubscriptionStorage::kNone);
}

}  // namespace

GhostingSubscriptionStorage::GhostingSubscriptionStorage() {
  m_objHeads.Resize(kBuckets, kNone);
  m_peerHeads.Resize(kBuckets, kNone);
  m_objNext.Resize(kBuckets, kNone);
  m_peerNext.Resize(kBuckets, kNone);
}

// Mixes the id and its type separately, so that equal numbers under different types tend to part.
// The bucket is just the low 14 bits, hence the shifts that fold high bits downward.
u32 GhostingSubscriptionStorage::ObjIdKey(const SOObjId& id) {
  u64 h = id.id64;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  u32 c = u32(id.idType) * 0x85ebca6bu;
  c ^= c >> 13;
  c *= 0xc2b2ae35u;
  c ^= c >> 16;
  return u32(h) ^ (c * 0x2745937fu);
}

const char* GhostingSubscriptionStorage::ReasonName(i32 kind) {
  switch (kind) {
    case 0: return "UNKNOWN";
    case 1: return "CLIENT";
    case 2: return "SERVER_MIRROR";
    default: return "";
  }
}

void GhostingSubscriptionStorage::Link(Vector<i32>& heads, Vector<i32>& next, u32 key, u32 slot) {
  CoverSlot(next, slot);
  i32& head = heads[key & (kBuckets - 1)];
  next[slot] = head;
  head = i32(slot);
}

// Walks with a pointer to the link itself, so removing the head needs no special case: taking 3
// out of 7, 3, 1 makes the link of 7 point to 1.
void GhostingSubscriptionStorage::Unlink(Vector<i32>& heads, Vector<i32>& next, u32 key, u32 slot) {
  i32* at = &heads[key & (kBuckets - 1)];
  while (*at != kNone && *at != i32(slot)) at = &next[u32(*at)];
  CORE_CHECK(*at == i32(slot));  // a live slot is always in its chain
  *at = next[slot];
  next[slot] = kNone;
}

u32 GhostingSubscriptionStorage::AddGhoster(GhostingSubscription subscription) {
  CORE_CHECK(!subscription.objId.IsZero());
  CORE_CHECK(subscription.subscriber.peerId.IsValid());
  CORE_CHECK(!subscription.subscriber.objId.IsZero());
  CORE_CHECK(Find(subscription.objId, subscription.subscriber) == kNone);
  u32 slot;
  if (!m_free.Empty()) {
    slot = m_free.Back();
    m_free.PopBack();
  } else {
    // Doubling, from one slot.
    if (m_slots.Size() == m_slots.Capacity()) m_slots.Reserve(m_slots.Capacity() ? m_slots.Capacity() * 2 : 1);
    slot = m_slots.Size();
    m_slots.EmplaceBack();
  }
  // Both keys are taken before the move, after which the parameter's contents can't be relied on.
  const u32 objKey = ObjIdKey(subscription.objId);
  const u32 peerKey = subscription.subscriber.peerId.Hash();
  m_slots[slot] = static_cast<GhostingSubscription&&>(subscription);
  Link(m_objHeads, m_objNext, objKey, slot);
  Link(m_peerHeads, m_peerNext, peerKey, slot);
  return slot;
}

void GhostingSubscriptionStorage::RemoveGhoster(u32 slot) {
  CORE_CHECK(IsLive(slot));
  GhostingSubscription& s = m_slots[slot];
  // The keys are recomputed from the record, so unlinking has to come before the reset below, and
  // an object id or peer changed in place through At could lead to the wrong chain.
  Unlink(m_objHeads, m_objNext, ObjIdKey(s.objId), slot);
  Unlink(m_peerHeads, m_peerNext, s.subscriber.peerId.Hash(), slot);
  // Inserting in place keeps the descending order: 7 into 9, 5, 2 gives 9, 7, 5, 2.
  u32 at = 0;
  while (at < m_free.Size() && m_free[at] > slot) ++at;
  m_free.Insert(at, slot);
  s = GhostingSubscription();
  // A default record has kind 1, but CheckSlots expects 0 in a free slot.
  s.kind = 0;
}

i32 GhostingSubscriptionStorage::Find(const SOObjId& objId, const SOAddress& subscriber) const {
  i32 found = kNone;
  ForEachOfObject(objId, [&](u32 slot) {
    if (found == kNone && m_slots[slot].subscriber == subscriber) found = i32(slot);
  });
  return found;
}

u32 GhostingSubscriptionStorage::CountOfObject(const SOObjId& objId) const {
  u32 n = 0;
  ForEachOfObject(objId, [&](u32) { ++n; });
  return n;
}

Vector<u32> GhostingSubscriptionStorage::SlotsOfObject(const SOObjId& objId) const {
  Vector<u32> out;
  ForEachOfObject(objId, [&](u32 slot) { out.PushBack(slot); });
  return out;
}

Vector<u32> GhostingSubscriptionStorage::SlotsOfPeer(const PeerID& peer) const {
  Vector<u32> out;
  ForEachOfPeer(peer, [&](u32 slot) { out.PushBack(slot); });
  return out;
}

Vector<u32> GhostingSubscriptionStorage::LiveSlots() const {
  Vector<u32> out;
  for (u32 i = 0; i < m_slots.Size(); ++i)
    if (!m_slots[i].objId.IsZero()) out.PushBack(i);
  return out;
}

void GhostingSubscriptionStorage::Salvage(i32 debugLevel) {
  // The largest free index comes first, so free slots at the tail form a run at the front of the
  // list. With 10 slots and 9, 8, 5 free, two holes go, 8 slots remain and 5 stays free.
  if (!m_free.Empty() && m_free[0] + 1 == m_slots.Size()) {
    u32 holes = 1;
    while (holes < m_free.Size() && m_free[holes] + 1 == m_free[holes - 1]) ++holes;
    if (debugLevel >= 1) CORE_LOG(LOG_INFO, "GhostingSubscriptionStorage: salvaging %u holes", holes);
    m_slots.Resize(m_slots.Size() - holes);
    for (u32 i = holes; i < m_free.Size(); ++i) m_free[i - holes] = m_free[i];
    m_free.Truncate(m_free.Size() - holes);
  }
  if (debugLevel >= 2) CheckSlots();
}

void GhostingSubscriptionStorage::CheckSlots() const {
  for (u32 i = 0; i < m_slots.Size(); ++i) {
    const GhostingSubscription& s = m_slots[i];
    const bool free = s.objId.IsZero();
    if (free) {
      CORE_CHECK(s.subscriber.objId.IsZero() && !s.subscriber.peerId.IsValid() && s.kind == 0);
      continue;
    }
    CORE_CHECK(!s.subscriber.objId.IsZero() && s.subscriber.peerId.IsValid() && s.kind != 0);
    // Finding itself shows that the slot is linked under its object and that no duplicate precedes
    // it in the chain.
    const i32 found = Find(s.objId, s.subscriber);
    CORE_CHECK(found == i32(i) && m_slots[u32(found)].kind == s.kind && m_slots[u32(found)].flags == s.flags);
  }
}

void GhostingSubscriptionStorage::Dump(DictArray& out, String (*describe)(const SOObjId&)) const {
  for (u32 i = 0; i < m_slots.Size(); ++i) {
    const GhostingSubscription& s = m_slots[i];
    if (s.objId.IsZero()) continue;
    Dict& d = out.Append().MakeDict();
    String description = describe ? describe(s.objId) : String();
    if (description.Empty())
      d.SetString("id", s.objId.ToString().View());
    else
      d.SetString("id", description.View());
    d.SetString("user", s.subscriber.objId.ToString().View());
    d.SetString("peer", StringView(s.subscriber.peerId.c_str()));
    d.SetString("reason", ReasonName(s.kind));
  }
}

void GhostingSubscriptionStorage::Clear() {
  m_slots.Clear();
  m_free.Clear();
  // Without this reset the heads would still index slots that are gone.
  for (i32& h : m_objHeads) h = kNone;
  for (i32& h : m_peerHeads) h = kNone;
  for (i32& n : m_objNext) n = kNone;
  for (i32& n : m_peerNext) n = kNone;
}
