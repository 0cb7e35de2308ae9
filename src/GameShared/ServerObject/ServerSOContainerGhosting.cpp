// The server container's subscribers, replicas and inbound messages: log-ins, ghost requests,
// replicas from owners and calls by name.
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptSystem.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "GameShared/ServerObject/ServerSOContainer.h"

#include "GameShared/ServerObject/SOCallStats.h"
#include "GameShared/ServerObject/SOReplicaStats.h"
#include "Net/AsyncService.h"
#include "Net/StatsdClient.h"
#include "Net/Proto/ProtoServer.h"

namespace {

// A query of mask 0xFFFF pins one exact type id, which is how the services are matched. Mask
// 0xC000 with value 0x4000 looks at the top two bits alone and so covers 0x4000 to 0x7FFF, the
// range that IsObjectClassId accepts.
ProtoRouteQuery Rule(u16 mask, u16 value) {
  ProtoRouteQuery q;
  q.mask = mask;
  q.value = value;
  return q;
}

// Inbound ghost requests and calls test this before GetOrCreateSO, so an id of a service or of any
// other kind is answered with an error instead of bringing an object to life.
bool IsObjectClassId(const SOObjId& id) { return id.idType >= 0x4000 && id.idType <= 0x7FFF; }

// The type id is the class base joined with the hash of the class name. DelayReplicaForDebug goes
// the other way: it masks the id with 0x3FFF and compares what is left with the bare hash.
u16 ClassHashOf(const char* name) { return u16(kSOClassTypeBase | SOClassNameHashOnly(StringView(name))); }

// A server subscribes under its peer id and the object service's id, not under an object of its
// own. SV_WantGhost and SV_Unghost must both build the address here, because a record is found by
// object and whole subscriber address together. The returned reference is to the caller's own
// variable.
const SOAddress& ServiceSubscriber(const PeerID& peer, SOAddress& out) {
  out.peerId = peer;
  out.objId = SOObjId{SVC_SO_SERVICE, 0};
  return out;
}

}  // namespace

void SV_SOContainer::SetProto(ProtoServer* proto) {
  CORE_CHECK(proto != nullptr);
  m_proto = proto;
  for (SOMessageSet* set : {&SOContainerP::Set(), &GameDataP::Set(), &RPCP::Set()})
    set->RegisterInto(proto->Channels());
  proto->Channels().AddHandler(SOContainerP::kMsgSetId, Rule(0xFFFF, SVC_DEDICATED_SERVER), this);
  proto->Channels().AddHandler(SOContainerP::kMsgSetId, Rule(0xFFFF, SVC_SO_SERVICE), this);
  // Messages to server objects take the same handler as those to the two services above. Handle
  // tells them apart by message set and code, and reads the object from the destination.
  proto->Channels().AddHandler(SOContainerP::kMsgSetId, Rule(0xC000, 0x4000), this);
  proto->Channels().AddHandler(RPCP::kMsgSetId, Rule(0xC000, 0x4000), this);
  // The service id is added only when the server does not list it yet, so a repeated call leaves
  // one entry.
  bool served = false;
  for (const ObjID& o : proto->ServedIds()) served |= o.idType == SVC_SO_SERVICE;
  if (!served) proto->ServedIds().PushBack(SOObjId{SVC_SO_SERVICE, 0});
  // The flag keeps a later call from adding the watch rules a second time. These rules are what
  // makes OnLinkReady and OnLinkClosing run, and with them the clean-up in OnPeerDisconnected.
  if (!m_watching) {
    for (u16 service : {u16(SVC_DEDICATED_SERVER), u16(SVC_SO_SERVICE), u16(SVC_CL_SO_SERVICE)})
      proto->AddWatchRule(Rule(0xFFFF, service), this);
    m_watching = true;
  }
}

bool SV_SOContainer::IsServerLink(const ProtoLink& link) const {
  // Granted by the proto server only after its allow-list admitted the peer's key.
  return link.serverRoleGranted;
}

// The pointer leads into m_peers and must not be held across a log-in or a disconnect, which set
// and erase entries there. HandleCall copies the principal for that reason, since its continuation
// may run much later.
const Principal* SV_SOContainer::PeerPrincipal(const PeerID& peer) const {
  const auto* e = m_peers.Find(peer);
  return e ? &e->value.principal : nullptr;
}

// Must be asked before the object is created: once it is live here the first test lets everything
// through. The queue limit comes before the test for server links, so it binds servers as well,
// while the budget below concerns clients alone.
ErrorCode SV_SOContainer::AdmitLoad(const ProtoLink& link, const SOObjId& id) {
  if (GetSO(id, false)) return ErrorCode::OK;
  if (LoadingQueueSize() >= u32(so_loadingQueueLimit.Int())) {
    // Logged once per thousand refusals: a flood must not become a flood of log lines too.
    if (m_queueFullRefusals++ % 1000 == 0)
      CORE_LOG(LOG_WARNING, "SV_SOContainer: loading queue full (%u, so_loadingQueueLimit), %s for %s refused",
               LoadingQueueSize(), id.ToString().c_str(), link.peerId.c_str());
    return ErrorCode::SERVER_UNAVAILABLE;
  }
  if (IsServerLink(link)) return ErrorCode::OK;
  auto* e = m_peers.Find(link.peerId);
  if (!e) return ErrorCode::NOT_LOGGED_IN;
  PeerRecord& peer = e->value;
  const i64 now = SONow();
  const f64 burst = f64(so_peerLoadBurst.Int());
  // Elapsed milliseconds times loads per second, over 1000: at a rate of 20, a pause of 250 ms
  // adds 5.0. Fractions stay in the budget, so many short pauses add up to the same as one long
  // one. The cap that follows limits what a long idle time can save up to one burst.
  peer.loadBudget += f64(now - peer.budgetAt) * f64(so_peerLoadRate.Int()) / 1000.0;
  if (peer.loadBudget > burst) peer.loadBudget = burst;
  // The time moves on for a refused load too. The refill for the time passed is already in the
  // budget, so leaving the old time would count it twice at the next request.
  peer.budgetAt = now;
  // A load costs one whole unit. With 0.75 left the request is refused and the 0.75 is kept; at a
  // rate of 5 the next load is admitted 50 ms later.
  if (peer.loadBudget < 1.0) {
    if (peer.refusedLoads++ % 1000 == 0)
      CORE_LOG(LOG_WARNING, "SV_SOContainer: %s asks for loads faster than so_peerLoadRate, %s refused",
               link.peerId.c_str(), id.ToString().c_str());
    return ErrorCode::SERVER_UNAVAILABLE;
  }
  peer.loadBudget -= 1.0;
  return ErrorCode::OK;
}

// The plain answer to ghost and unghost requests. Log-ins, calls and the online count have result
// messages of their own.
void SV_SOContainer::Answer(const ProtoMessage& request, ErrorCode code) {
  ProtoMsgPtr answer(SOContainerP::Result::Create());
  static_cast<SOContainerP::Result&>(*answer).result = code;
  m_proto->Reply(request, static_cast<ProtoMsgPtr&&>(answer));
}

// ---- ghosting ----

bool SV_SOContainer::ShoudSOSuicide(ServerObject* so) { return GhosterCount(so->GetId().objId) == 0; }

u32 SV_SOContainer::GhosterCount(const SOObjId& id) const { return m_ghosters.CountOfObject(id); }

// Decides from the two ids alone and neither creates nor loads anything, so it can be asked before
// AdmitLoad. HandleCall applies the same rule to callers, with the principal's object id in the
// subscriber's place.
ErrorCode SV_SOContainer::CheckGhostAccess(const SOAddress& subscriber, const SOObjId& id) const {
  const u16 who = subscriber.objId.idType;
  if (who <= ObjID::kTypeHashMask) return ErrorCode::OK;  // another server
  if (subscriber.objId == id) return ErrorCode::OK;
  if (who != ClassHashOf("KepUser") || id.idType < kSOClassTypeBase) return ErrorCode::ACCESS_DENIED;
  // Objects any user may look at.
  for (const char* open :
       {"RichPresence", "Clan", "UserProfile", "UserOffers", "CustomGameLobby", "Party", "Achievements"})
    if (id.idType == ClassHashOf(open)) return ErrorCode::OK;
  // For the classes not listed above, a user reaches objects that carry the user's own number.
  // User 42 may ghost an object with id64 42 of another class, but gets ACCESS_DENIED for id64 43.
  return id.id64 == subscriber.objId.id64 ? ErrorCode::OK : ErrorCode::ACCESS_DENIED;
}

// Records the subscriber, creating the object when needed, then brings this node's own ghost up to
// what the subscriber wants and arranges the first replica. Calling it again for a known
// subscriber changes the flags and forces a full replica; it adds no second record and does not
// report the subscriber to the object again.
ErrorCode SV_SOContainer::AddGhoster(const SOAddress& subscriber, const SOObjId& id, i32 kind, u8 flags) {
  const ErrorCode access = CheckGhostAccess(subscriber, id);
  if (access != ErrorCode::OK) return access;
  ServerObject* so = IsObjectClassId(id) ? GetOrCreateSO(id, Dict(), 0) : nullptr;
  if (!so) {
    CORE_LOG(LOG_WARNING, "SV_SOContainer::AddGhoster: !so for %s from %s", id.ToString().c_str(),
             subscriber.ToString().c_str());
    return ErrorCode::SO_NOT_FOUND;
  }
  if (so_debugGhosting.Int())
    CORE_LOG(LOG_INFO, "SV_SOContainer::AddGhoster: %s to %s", so->GetDescription().c_str(),
             subscriber.ToString().c_str());
  const i32 known = m_ghosters.Find(id, subscriber);
  if (known != GhostingSubscriptionStorage::kNone) {
    SOGhostingRecord& record = m_ghosters.At(u32(known));
    record.lastSent.Clear();  // the next replica to it is full
    record.flags = flags;
  } else {
    SOGhostingRecord r;
    r.objId = id;
    r.subscriber = subscriber;
    r.kind = kind;
    r.flags = flags;
    // The object is handed the stored record, not the local one, which has been moved from by
    // then.
    so->OnGhosterAdded(m_ghosters.At(m_ghosters.AddGhoster(static_cast<SOGhostingRecord&&>(r))));
  }
  TryUpdateGhostingFlags(so);
  // The first replica goes out through the dirty set once the object has loaded. The new record's
  // lastSent is empty, so SendSoReplica takes its full branch for it. The continuation may run
  // long after this call, so it checks that the container still exists and looks the object up
  // again by id.
  if (flags & SOGF_FULL) {
    so->WhenLoaded().Then([self = m_self](Result<SOObjId>& r) {
      SV_SOContainer* c = *self;
      if (!c || r.code != ErrorCode::OK) return;
      if (ServerObject* loaded = c->GetSO(r.value, false)) c->OnSODirty(loaded);
    });
  }
  return ErrorCode::OK;
}

// Does nothing when there is no such record, so a repeated unghost is harmless. The object is told
// while the record still exists, and the flags are worked out after it has gone, so that this
// subscriber's wishes no longer count.
void SV_SOContainer::RemoveGhoster(const SOAddress& subscriber, const SOObjId& id) {
  const i32 slot = m_ghosters.Find(id, subscriber);
  if (slot == GhostingSubscriptionStorage::kNone) return;
  if (so_debugGhosting.Int())
    CORE_LOG(LOG_INFO, "SV_SOContainer::RemoveGhoster: unghosting %s to %s", id.ToString().c_str(),
             subscriber.peerId.c_str());
  // The object may be gone already. The record is removed all the same, only the notice and the
  // flag update are skipped.
  ServerObject* so = GetSO(id, false);
  if (so) so->OnGhosterRemoved(m_ghosters.At(u32(slot)), subscriber.peerId);
  m_ghosters.RemoveGhoster(u32(slot));
  m_ghosters.Salvage(so_debugGhosting.Int());
  if (so) TryUpdateGhostingFlags(so);
}

// Applies to ghosts alone, since an owned object has its data here. The flags are worked out
// afresh from the object's own request and all its subscribers, so they can shrink as well as
// grow: if the last subscriber with SOGF_NOTIFICATIONS leaves and the object did not ask for it
// itself, the bit is dropped and the owner is told.
void SV_SOContainer::TryUpdateGhostingFlags(ServerObject* so) {
  if (so->GetMode() != ServerObject::MODE_GHOST) return;
  u8 wanted = so->RequestedGhostingFlags();
  m_ghosters.ForEachOfObject(so->GetId().objId, [&](u32 slot) { wanted = u8(wanted | m_ghosters.At(slot).flags); });
  const u8 old = so->GhostingFlags();
  if (wanted == old) return;
  if (so_debugStates.Int())
    CORE_LOG(LOG_INFO, "SV_SOContainer::TryUpdateGhostingFlags: %s had flags %u, changing to %u",
             so->GetDescription().c_str(), unsigned(old), unsigned(wanted));
  so->SetGhostingFlags(wanted);
  // A ready ghost without SOGF_FULL was not sent the content, as SendSoReplica skips such
  // subscribers. It has to go through loading again so that callers waiting on WhenLoaded see the
  // data and not an empty object.
  if ((wanted & SOGF_FULL) && !(old & SOGF_FULL) && so->IsReady()) {
    if (so_debugStates.Int())
      CORE_LOG(LOG_INFO, "SV_SOContainer::TryUpdateGhostingFlags: reloading %s", so->GetDescription().c_str());
    ReloadFromLookUp(so);
    return;
  }
  if (!so->GetId().peerId.IsValid() || !m_proto) return;  // the look-up in flight sends the flags
  if (so_debugStates.Int())
    CORE_LOG(LOG_INFO, "SV_SOContainer::TryUpdateGhostingFlags: re-ghosting %s", so->GetDescription().c_str());
  ProtoMsgPtr msg(SOContainerP::SV_WantGhost::Create());
  auto& want = static_cast<SOContainerP::SV_WantGhost&>(*msg);
  // The owner passes this value to AddGhoster as the record's kind. Kind 2 marks a relaying
  // server: it gets the WriteToDict form of the content, notifications as a rebound, and server
  // notifications passed on.
  want.reason = 2;
  want.initData = so->InitialParameters();
  want.flags = wanted;
  want.dest = so->GetId();
  want.src.peerId = MyPeer();
  want.src.objId = so->GetId().objId;
  // The id is copied for the answer's callback, because the object may have died by the time the
  // answer comes.
  const SOObjId id = so->GetId().objId;
  SOSendRequest(*m_proto, static_cast<ProtoMsgPtr&&>(msg), SOContainerP::Result::kId,
                [self = m_self, id](ErrorCode e, ProtoMessage* m) {
                  // A failure of the request and a refusal by the owner are folded into one code,
                  // so both end in the same log line and the same pop from the loading queue.
                  if (e == ErrorCode::OK && m) e = static_cast<SOContainerP::Result&>(*m).result;
                  SV_SOContainer* c = *self;
                  if (!c || e == ErrorCode::OK) return;
                  CORE_LOG(LOG_ERROR, "SV_SOContainer::TryUpdateGhostingFlags: failed to SV_WantGhost. so %s. error %s",
                           id.ToString().c_str(), ErrorCodeName(e));
                  c->PopFromLoadingQueue(id, e);
                });
}

// The owner's peer id is cleared because it is no longer known or must be asked anew. While it is
// empty, TryUpdateGhostingFlags sends no request of its own and leaves the flags to the look-up.
// The state is set before the push, so the queue's next pass finds the object at the look-up step.
void SV_SOContainer::ReloadFromLookUp(ServerObject* so) {
  so->LoadingStarted();
  SOAddress a = so->GetId();
  a.peerId.Reset();
  so->SetAddress(a);
  so->SetLoadingState(ServerObject::LS_LOOKING_UP);
  PushIntoLoadingQueue(so);
}

void SV_SOContainer::DropUnidentifiedLinks() {
  if (!m_proto) return;
  // Links are gathered first and closed afterwards, so that Disconnect does not run inside
  // ForEachLink's walk over them.
  Vector<ProtoLink*> unknown;
  m_proto->ForEachLink([&unknown](ProtoLink& link) {
    if (!link.outgoing && link.peerRole == 0 && link.state < PPS_DISCONNECTING) unknown.PushBack(&link);
  });
  for (ProtoLink* link : unknown) m_proto->Disconnect(*link, ErrorCode::NETWORK);
}

// Each slot is tested again right before use, because the list was taken before the loop and a
// record named in it may have gone since.
void SV_SOContainer::ReplicateToGhosters(ServerObject* so, bool originDied) {
  for (u32 slot : m_ghosters.SlotsOfObject(so->GetId().objId))
    if (m_ghosters.IsLive(slot)) SendSoReplica(so, m_ghosters.At(slot), originDied);
}

// Sends one of three things: a bare error, a diff against what this subscriber got last, or the
// full content. The record's lastSent is the sender's copy of the receiver's baseline, and both
// sides must apply the same diffs in the same order for it to stay true.
void SV_SOContainer::SendSoReplica(ServerObject* so, SOGhostingRecord& record, bool originDied) {
  if (!m_proto) return;
  if (so_debugReplicas.Int())
    CORE_LOG(LOG_INFO, "SV_SOContainer::SendSoReplica: %s to %s", so->GetDescription().c_str(),
             record.subscriber.peerId.c_str());
  const SOObjId id = so->GetId().objId;
  CORE_CHECK(!id.IsZero());
  ProtoMsgPtr msg(SOContainerP::Replica::Create());
  auto& replica = static_cast<SOContainerP::Replica&>(*msg);
  replica.dest.peerId = record.subscriber.peerId;
  replica.dest.objId = id;
  replica.src.peerId = MyPeer();
  replica.src.objId = id;
  replica.originDied = originDied;
  const PeerID peer = record.subscriber.peerId;
  // This comes before the test of the flags, so a subscriber without SOGF_FULL also learns that
  // the object failed. The replica carries no content then.
  if (so->IsError()) {
    replica.error = ErrorCode::SO_LOADING_ERROR;
    m_proto->Send(peer, static_cast<ProtoMsgPtr&&>(msg));
    return;
  }
  if (!(record.flags & SOGF_FULL)) return;
  const bool partialOn = so_partialReplication.Int() != 0;
  const u32 changed = so->DirtyFieldCount();
  // A diff needs a baseline and a small change. With 3 dirty fields and a filled lastSent a diff
  // is sent; with 11 dirty fields, or after AddGhoster cleared lastSent, the full content is.
  if (partialOn && !record.lastSent.Empty() && changed <= 10) {
    if (changed == 0) return;
    Dict fields;
    const u32 written = so->WriteDirtyFields(fields, replica.partials, record.kind != 2);
    if (written == 0) return;
    // The dirty fields are laid over a copy of the last content and the diff is taken between the
    // two. With {a:1, b:2} sent before and b now 3, the diff holds b beside its signature. If b
    // was set and then put back to 2, only the signature is left and nothing is sent.
    Dict newer(record.lastSent);
    for (const DictEntry& f : fields) newer.SetValue(f.key.Key(), f.value);
    replica.content = Dict::MakeDiff(record.lastSent, newer, true);
    if (replica.content.Count() <= 1) return;  // the signature alone: nothing changed
    CORE_CHECK(Dict::ApplyDiff(record.lastSent, replica.content));
  } else {
    replica.partials.Clear();
    if (record.kind == 2)
      so->WriteToDict(replica.content);
    else
      so->WriteReplica(replica.content);
    // The full content becomes the baseline for later diffs. With partial replication off no
    // baseline is kept here, and every replica takes this branch.
    if (partialOn) record.lastSent = replica.content;
  }
  // Measured before the message is handed over, because the replica is a reference into it and
  // both the delay and the send below move it away.
  if (m_replicaStats && so_collectReplicaStats.Int()) {
    const u64 size = m_replicaStats->Record(replica.content, !replica.partials.Empty());
    StaticString<127> tag;
    tag.Format("direction=out,so=%s", SOClassNameOf(id.idType));
    SOStatsAdd(StringView("replica-bytes"), kStatsdMetricReplicaBytes, size, tag.View(), false);
  }
  if (DelayReplicaForDebug(so, msg)) return;
  const PeerErrorCode pec = m_proto->Send(peer, static_cast<ProtoMsgPtr&&>(msg));
  if (!IsSendAccepted(pec))
    CORE_LOG(LOG_WARNING, "SV_SOContainer::SendSoReplica: %s to %s: %s", so->GetDescription().c_str(), peer.c_str(),
             PeerErrorCodeName(pec));
}

// On every path that returns false the message is left untouched, so the caller can still send it.
// On true the timer's callback owns it.
bool SV_SOContainer::DelayReplicaForDebug(ServerObject* so, ProtoMsgPtr& msg) {
  const i64 seconds = so_debugSendDelay.Int();
  const char* filter = so_debugSendDelayFilter.GetString();
  if (seconds < 1 || !filter || !*filter) return false;
  // The object's type id without its class bits is compared with the hash of the filter's name, so
  // the setting takes a plain class name and applies to all objects of that class.
  if (SOClassNameHashOnly(StringView(filter)) != (so->GetId().objId.idType & 0x3FFF)) return false;
  Vesnor::async::AsyncService* service = Vesnor::async::AsyncService::Get();
  if (!service) return false;  // no loop to wait on: sent at once
  if (so_debugReplicas.Int())
    CORE_LOG(LOG_INFO, "SV_SOContainer::SendSoReplica: %s delayed by %lld s", so->GetDescription().c_str(),
             (long long)seconds);
  service->StartTimer(
      "so_debugSendDelay",
      [self = m_self, delayed = static_cast<ProtoMsgPtr&&>(msg)](Vesnor::async::AsyncTimerContext*) mutable {
        SV_SOContainer* c = *self;
        // The timer may fire after the container has gone or lost its proto server; the delayed
        // message is then dropped.
        if (!c || !c->m_proto) return;  // the container went: so did its subscribers
        const PeerID peer = delayed->dest.peerId;
        const PeerErrorCode pec = c->m_proto->Send(peer, static_cast<ProtoMsgPtr&&>(delayed));
        if (!IsSendAccepted(pec))
          CORE_LOG(LOG_WARNING, "SV_SOContainer::SendSoReplica: delayed replica to %s: %s", peer.c_str(),
                   PeerErrorCodeName(pec));
      },
      seconds * 1000, false);
  return true;
}

void SV_SOContainer::OnPeerConnected(ProtoLink& link) {
  CORE_LOG(LOG_INFO, "SV_SOContainer: OnPeerConnected '%s'", link.peerId.c_str());
  // Loads that wait for their next retry tick are tried again at once when a link of the admin
  // role comes up.
  if (link.peerRole == SVC_ADMIN) ReleaseRetriesNow();
}

// Undoes what the peer had here in three steps: its subscriptions are removed, ghosts of objects
// it owned are failed or sent to look for an owner again, and its log-in record with the load
// budget is erased.
void SV_SOContainer::OnPeerDisconnected(ProtoLink& link) {
  const PeerID peer = link.peerId;
  CORE_LOG(LOG_INFO, "SV_SOContainer: OnPeerDisconnected '%s' (%s)", peer.c_str(),
           link.outgoing ? "outbound" : "inbound");
  for (u32 slot : m_ghosters.SlotsOfPeer(peer)) {
    // Removing one record can take others of the list with it, so each slot is tested before its
    // record is read.
    if (!m_ghosters.IsLive(slot)) continue;
    const SOGhostingRecord& r = m_ghosters.At(slot);
    // Both arguments are copies on purpose. They would otherwise refer into the record that
    // RemoveGhoster deletes while it is still using them.
    RemoveGhoster(SOAddress(r.subscriber), SOObjId(r.objId));
  }
  m_ghosters.Salvage(so_debugGhosting.Int());
  // Ghosts of the peer's objects look for an owner again.
  Vector<SOObjId> orphans;
  // Only ids are gathered here. The loop below pops and reloads objects, which may change the set
  // being walked, so it finds each object again and skips those that have gone.
  for (u32 i = 0; i < ObjectCount(); ++i) {
    ServerObject* so = ObjectAt(i);
    if (so->GetMode() == ServerObject::MODE_GHOST && !so->IsDisposing() && so->GetId().peerId == peer)
      orphans.PushBack(so->GetId().objId);
  }
  for (const SOObjId& id : orphans) {
    ServerObject* so = GetSO(id, false);
    if (!so) continue;
    // A ghost still loading was waiting for an answer that can no longer come from this peer, so
    // its load ends with NETWORK. A ready one stays alive and goes back to the look-up.
    if (!so->IsReady()) {
      PopFromLoadingQueue(id, ErrorCode::NETWORK);
      continue;
    }
    ReloadFromLookUp(so);
  }
  m_peers.Erase(peer);
}

// ---- notifications ----

void SV_SOContainer::SendClientNotification(const SOAddress& address, StringView name, const Dict& params) {
  ProtoMsgPtr msg(SOContainerP::ClientNotification::Create());
  auto& n = static_cast<SOContainerP::ClientNotification&>(*msg);
  n.method.Assign(name);
  n.params = params;
  m_pendingNotifications.PushBack(PendingNotification{address, static_cast<ProtoMsgPtr&&>(msg)});
}

void SV_SOContainer::SendPendingNotifications() {
  if (!m_proto) {
    m_pendingNotifications.Clear();
    return;
  }
  // The list is taken over before anything is sent, so a notification queued during the sends
  // lands in the empty member list and waits for the next call.
  Vector<PendingNotification> pending(static_cast<Vector<PendingNotification>&&>(m_pendingNotifications));
  m_pendingNotifications.Clear();
  for (PendingNotification& p : pending) {
    const SOObjId id = p.target.objId;
    const Vector<u32> slots = m_ghosters.SlotsOfObject(id);
    if (slots.Empty()) continue;  // nobody listens
    auto& n = static_cast<SOContainerP::ClientNotification&>(*p.message);
    bool relays = false;
    for (u32 slot : slots) {
      const SOGhostingRecord& r = m_ghosters.At(slot);
      if (!(r.flags & SOGF_NOTIFICATIONS)) continue;
      // Relaying servers are only noted in this pass. They share the single rebound built after
      // it, while direct subscribers get the notification itself.
      if (r.kind == 2) {
        relays = true;
        continue;
      }
      SOAddress to;
      to.peerId = r.subscriber.peerId;
      to.objId = id;
      const PeerErrorCode pec = m_proto->SendOnBehalf(to, ProtoMsgPtr(p.message), p.target);
      if (pec != PEC_OK)
        CORE_LOG(LOG_ERROR, "SV_SOContainer::SendPendingNotifications: %s (src: %s)", PeerErrorCodeName(pec),
                 p.target.ToString().c_str());
    }
    if (!relays) continue;
    // One rebound serves every relaying server; it finds the object by the source's id.
    ProtoMsgPtr rebound(SOContainerP::ClientNotificationRebound::Create());
    auto& b = static_cast<SOContainerP::ClientNotificationRebound&>(*rebound);
    b.method = n.method;
    b.params.Swap(n.params);
    for (u32 slot : slots) {
      const SOGhostingRecord& r = m_ghosters.At(slot);
      if (!(r.flags & SOGF_NOTIFICATIONS) || r.kind != 2) continue;
      SOAddress to;
      to.peerId = r.subscriber.peerId;
      to.objId = SOObjId{SVC_SO_SERVICE, 0};
      const PeerErrorCode pec = m_proto->SendOnBehalf(to, ProtoMsgPtr(rebound), p.target);
      if (pec != PEC_OK)
        CORE_LOG(LOG_ERROR, "SV_SOContainer::SendPendingNotifications: %s (src: %s), relay %s", PeerErrorCodeName(pec),
                 p.target.ToString().c_str(), r.subscriber.peerId.c_str());
    }
  }
}

// An address on another node is refused with an error line. An accepted notification is sent to
// this node itself and comes back through Handle, which is why the ServerNotification case there
// accepts the node's own link beside server links.
void SV_SOContainer::SendServerNotification(const SOAddress& address, StringView name, const Dict& params) {
  if (!m_proto || !(address.peerId == MyPeer())) {
    CORE_LOG(LOG_ERROR, "SV_SOContainer::SendServerNotification: id.peerId != m_proto->GetMyPeerID()");
    return;
  }
  ProtoMsgPtr msg(SOContainerP::ServerNotification::Create());
  auto& n = static_cast<SOContainerP::ServerNotification&>(*msg);
  n.method.Assign(name);
  n.params = params;
  m_proto->SendOnBehalf(address, static_cast<ProtoMsgPtr&&>(msg), address);
}

// ---- inbound messages ----

PeerErrorCode SV_SOContainer::Handle(ProtoLink& link, ProtoMessage& message) {
  if (message.GetSetId() == RPCP::kMsgSetId) {
    if (!message.dest.objId.IsServerObject()) return PEC_BAD_DISPATCH;
    switch (message.GetCode()) {
      case RPCP::Call::kId: return HandleCall(link, message, static_cast<RPCP::Call&>(message), false);
      case RPCP::CallIgnoreRes::kId: return HandleCall(link, message, static_cast<RPCP::CallIgnoreRes&>(message), true);
      default: return PEC_BAD_MESSAGE_CODE;
    }
  }
  if (message.GetSetId() != SOContainerP::kMsgSetId) return PEC_BAD_DISPATCH;
  // A request that is refused is answered with an error code and still returns PEC_OK. The PEC_BAD
  // codes are returned without an answer, for messages that this kind of link may not send or that
  // are unknown here.
  const bool server = IsServerLink(link);
  const SOObjId dest = message.dest.objId;
  SOAddress subscriber;
  switch (message.GetCode()) {
    case SOContainerP::CL_LogIn::kId: return HandleLogIn(link, static_cast<SOContainerP::CL_LogIn&>(message));
    case SOContainerP::CL_WantGhost::kId: {
      const Principal* p = PeerPrincipal(link.peerId);
      ErrorCode e = ErrorCode::OK;
      if (!m_startupComplete)
        e = ErrorCode::SERVER_STARTING_UP;
      else if (!p)
        e = ErrorCode::NOT_LOGGED_IN;
      else if (!IsObjectClassId(dest))
        e = ErrorCode::SO_NOT_FOUND;
      else {
        // The subscriber is built from the link and its log-in, never from the message. CL_Unghost
        // builds the same pair, which is how it finds the record again.
        subscriber.peerId = link.peerId;
        subscriber.objId = p->netObjId.objId;
        // Refused by the ghost rules or by the load limits before anything is made or read.
        e = CheckGhostAccess(subscriber, dest);
        if (e == ErrorCode::OK) e = AdmitLoad(link, dest);
        if (e == ErrorCode::OK)
          e = AddGhoster(subscriber, dest, 1, static_cast<SOContainerP::CL_WantGhost&>(message).flags);
      }
      Answer(message, e);
      return PEC_OK;
    }
    case SOContainerP::CL_Unghost::kId: {
      const Principal* p = PeerPrincipal(link.peerId);
      if (server) {
        CORE_LOG(LOG_ERROR, "CL_UnghostHandlerR: servers should not unghost?");
        Answer(message, ErrorCode::INVALID_PARAMS);
      } else if (!p) {
        Answer(message, ErrorCode::NOT_LOGGED_IN);
      } else {
        subscriber.peerId = link.peerId;
        subscriber.objId = p->netObjId.objId;
        RemoveGhoster(subscriber, dest);
        Answer(message, ErrorCode::OK);
      }
      return PEC_OK;
    }
    case SOContainerP::SV_Unghost::kId:
      if (!server) {
        CORE_LOG(LOG_ERROR, "SV_UnghostHandlerR: clients should not SV_Unghost");
        Answer(message, ErrorCode::INVALID_PARAMS);
      } else {
        RemoveGhoster(ServiceSubscriber(link.peerId, subscriber), dest);
        Answer(message, ErrorCode::OK);
      }
      return PEC_OK;
    case SOContainerP::SV_WantGhost::kId: {
      // The object is created with the asking server's initial parameters before AddGhoster runs,
      // because AddGhoster would create it with an empty Dict. The reason sent becomes the
      // record's kind.
      auto& want = static_cast<SOContainerP::SV_WantGhost&>(message);
      ErrorCode e = ErrorCode::OK;
      if (!m_startupComplete)
        e = ErrorCode::SERVER_STARTING_UP;
      else if (!server || !(message.dest.peerId == MyPeer()) || !IsObjectClassId(dest))
        e = ErrorCode::INVALID_PARAMS;
      else if (e = AdmitLoad(link, dest); e == ErrorCode::OK)
        e = GetOrCreateSO(dest, static_cast<Dict&&>(want.initData), 0)
                ? AddGhoster(ServiceSubscriber(link.peerId, subscriber), dest, want.reason, want.flags)
                : ErrorCode::SO_NOT_FOUND;
      Answer(message, e);
      return PEC_OK;
    }
    case SOContainerP::Replica::kId: {
      if (!server) return PEC_BAD_DISPATCH;
      auto& replica = static_cast<SOContainerP::Replica&>(message);
      const SOObjId id = replica.src.objId;
      ServerObject* so = GetSO(id, false);
      // A replica without a ghost to take it means that the sender still counts this node as a
      // subscriber. Any load waiting under the id is failed, and the sender is told to unghost so
      // that it stops sending.
      if (!so || so->IsDisposing() || so->GetMode() != ServerObject::MODE_GHOST || id.IsZero()) {
        CORE_LOG(LOG_WARNING, "ReplicaHandler: no ghost here for %s", replica.src.ToString().c_str());
        PopFromLoadingQueue(id, ErrorCode::INVALID_PARAMS);
        ProtoMsgPtr stop(SOContainerP::SV_Unghost::Create());
        stop->dest = replica.src;
        stop->src.peerId = MyPeer();
        stop->src.objId = id;
        m_proto->Send(link.peerId, static_cast<ProtoMsgPtr&&>(stop));
        return PEC_OK;
      }
      if (replica.error != ErrorCode::OK) {
        CORE_LOG(LOG_ERROR, "SV_SOContainer::ReplicaHandler: message->error == %s", ErrorCodeName(replica.error));
        // In LS_UNKNOWN or LS_ERR the ghost dies at once. In any other state the error goes
        // through the loading queue.
        if (so->GetLoadingState() != ServerObject::LS_UNKNOWN && so->GetLoadingState() != ServerObject::LS_ERR)
          PopFromLoadingQueue(id, replica.error);
        else
          so->Die("ReplicaHandler: message->error");
        return PEC_OK;
      }
      if (replica.originDied) {
        CORE_LOG(LOG_INFO, "ReplicaHandler: message->originDied from %s", replica.src.ToString().c_str());
        so->Die("ReplicaHandler: message->originDied");
        return PEC_OK;
      }
      // The address is kept and set again after the read, so whatever the content brings, the
      // ghost still points to its owner.
      const SOAddress keep = so->GetId();
      if (replica.IsPartial()) {
        // A diff fits only the baseline it was made against, and a loading ghost may not have that
        // one. It waits for the full replica, which is what ends the load below.
        if (so->IsLoading()) {
          CORE_LOG(LOG_WARNING, "Partial replica from %s for %s in loading state, ignoring it",
                   replica.src.ToString().c_str(), so->GetDescription().c_str());
          return PEC_OK;
        }
        // A diff that does not apply shows that the two baselines have drifted apart. Every later
        // diff would build on the wrong content, so the ghost dies instead of showing it.
        if (!Dict::ApplyDiff(so->ReplicaBaseline(), replica.content)) {
          CORE_LOG(LOG_ERROR, "SV_SOContainer::ReplicaHandler: !ApplyDiff() for %s, sent from %s",
                   so->GetDescription().c_str(), replica.src.ToString().c_str());
          so->Die("ReplicaHandler: failed ApplyDiff");
          return PEC_OK;
        }
        so->ReadPartial(so->ReplicaBaseline(), replica.partials.Data(), replica.partials.Size());
        // The received fields are marked dirty so that this node can pass them on: SendSoReplica
        // counts and writes dirty fields for the ghost's own subscribers.
        for (u8 index : replica.partials) so->SetFieldDirty(index);
      } else {
        so->ReplicaBaseline().Swap(replica.content);
        so->ReadFromDict(so->ReplicaBaseline());
        so->MarkAllDirty();
      }
      so->SetAddress(keep);
      if (so->IsLoading()) {
        // The queue entry is removed before LoadingComplete, so that whatever completion sets off
        // no longer finds the object waiting there.
        PopFromLoadingQueue(id, ErrorCode::OK);
        so->LoadingComplete();
      }
      // The object is looked up again because completing the load may have ended its life. If it
      // lives, it goes to the dirty set and from there to its subscribers.
      if (ServerObject* still = GetSO(id, false)) OnSODirty(still);
      return PEC_OK;
    }
    case SOContainerP::ServerNotification::kId: {
      if (!server && !(link.peerId == MyPeer())) return PEC_BAD_DISPATCH;
      auto& n = static_cast<SOContainerP::ServerNotification&>(message);
      ServerObject* so = GetSO(dest, false);
      if (!so || !so->IsReady()) return PEC_OK;
      // Every node adds its id to the route before passing the notification on. If A sends to B
      // and B back to A, A finds itself in the route [A, B] and stops there, without running the
      // method a second time.
      for (const SharedString& hop : n.route)
        if (hop == MyPeer().id) {
          CORE_LOG(LOG_WARNING, "ServerNotificationHandler: breaking loop: method %s, so %s", n.method.c_str(),
                   so->GetDescription().c_str());
          return PEC_OK;
        }
      // This must come before the copies are made below, since each clone carries the route as it
      // stands.
      n.route.PushBack(MyPeer().id);
      so->InvokeServerNotification(n.method.View(), n.params);
      for (u32 slot : m_ghosters.SlotsOfObject(dest)) {
        const SOGhostingRecord& r = m_ghosters.At(slot);
        if (r.kind != 2) continue;
        SOAddress to;
        to.peerId = r.subscriber.peerId;
        to.objId = dest;
        m_proto->SendOnBehalf(to, ProtoMsgPtr(message.Clone()), message.src);
      }
      return PEC_OK;
    }
    case SOContainerP::ClientNotificationRebound::kId: {
      if (!server) return PEC_BAD_DISPATCH;
      auto& n = static_cast<SOContainerP::ClientNotificationRebound&>(message);
      const SOObjId id = message.src.objId;
      // Only direct clients are served here. Subscribers of kind 2 are passed over, so a rebound
      // goes through one relay and no further.
      for (u32 slot : m_ghosters.SlotsOfObject(id)) {
        const SOGhostingRecord& r = m_ghosters.At(slot);
        if (r.kind != 1) continue;
        ProtoMsgPtr out(SOContainerP::ClientNotification::Create());
        auto& c = static_cast<SOContainerP::ClientNotification&>(*out);
        c.method = n.method;
        c.params = n.params;
        SOAddress to;
        to.peerId = r.subscriber.peerId;
        to.objId = id;
        const PeerErrorCode pec = m_proto->SendOnBehalf(to, static_cast<ProtoMsgPtr&&>(out), message.src);
        if (pec != PEC_OK) CORE_LOG(LOG_ERROR, "CL_SOContainer::SendClientNotification: %s", PeerErrorCodeName(pec));
      }
      return PEC_OK;
    }
    case SOContainerP::GetOnlineCount::kId: {
      ProtoMsgPtr answer(SOContainerP::GetOnlineCountResult::Create());
      auto& counts = static_cast<SOContainerP::GetOnlineCountResult&>(*answer).onlineCount;
      if (m_onlineCounter) counts = m_onlineCounter->CountOnline();
      counts.uniqMacHashes = 0;
      m_proto->Reply(message, static_cast<ProtoMsgPtr&&>(answer));
      return PEC_OK;
    }
    case SOContainerP::BroadcastSystemNotification::kId: {
      const auto& b = static_cast<SOContainerP::BroadcastSystemNotification&>(message);
      BroadcastSystemNotification(b.notificationType, b.param);
      return PEC_OK;
    }
    case SOContainerP::StressMsg::kId:  // the load tests' message
      Answer(message, ErrorCode::OK);
      return PEC_OK;
    case SOContainerP::ClientNotification::kId:
    case SOContainerP::SystemNotification::kId: return PEC_BAD_DISPATCH;
    default: return PEC_BAD_MESSAGE_CODE;
  }
}

u32 SV_SOContainer::BroadcastSystemNotification(i32 notificationType, i64 param) {
  if (!m_proto) return 0;
  // Peer ids are collected before the first send, so nothing is sent while the links are being
  // walked and no link pointer is held in between.
  Vector<PeerID> clients;
  m_proto->ForEachLink([&](ProtoLink& link) {
    if (link.state == PPS_READY && link.peerRole == 0) clients.PushBack(link.peerId);
  });
  u32 sent = 0;
  for (const PeerID& peer : clients) {
    ProtoMsgPtr msg(SOContainerP::SystemNotification::Create());
    auto& n = static_cast<SOContainerP::SystemNotification&>(*msg);
    n.notificationType = notificationType;
    n.param = param;
    SOAddress to;
    to.peerId = peer;
    to.objId = ObjID{SVC_CL_SO_SERVICE, 0};
    const PeerErrorCode pec = m_proto->SendOnBehalf(to, static_cast<ProtoMsgPtr&&>(msg), SOAddress());
    if (pec == PEC_OK)
      ++sent;
    else
      CORE_LOG(LOG_WARNING, "SV_SOContainer::BroadcastSystemNotification: %s to %s", PeerErrorCodeName(pec),
               peer.c_str());
  }
  return sent;
}

// The first test that fails decides the answer, and a principal is stored only when all have
// passed. A failed log-in on a link that had logged in before leaves the earlier record in place.
PeerErrorCode SV_SOContainer::HandleLogIn(ProtoLink& link, SOContainerP::CL_LogIn& msg) {
  ErrorCode e = ErrorCode::OK;
  // A client must serve this service id, because it is the address that
  // BroadcastSystemNotification sends to.
  bool offersClientService = false;
  for (const ObjID& o : link.servedIds) offersClientService |= o.idType == SVC_CL_SO_SERVICE;
  const AuthToken& token = msg.token;
  if (!m_startupComplete) {
    e = ErrorCode::SERVER_STARTING_UP;
  } else if (IsServerLink(link)) {
    e = ErrorCode::INVALID_PARAMS;
  } else if (!offersClientService) {
    e = ErrorCode::PROTO_VERSION_MISMATCH;
  } else if (token.uid == 0 || token.expiresAt < SONow()) {
    e = ErrorCode::NOT_LOGGED_IN;
  } else if (!m_tokenVerifier) {
    // Without a way to check the issuer's signature no token is taken on trust.
    CORE_LOG(LOG_ERROR, "SV_SOContainer::LogIn: no token verifier, %s refused", link.peerId.c_str());
    e = ErrorCode::NOT_LOGGED_IN;
  } else {
    e = m_tokenVerifier->Verify(token, SONow());
    if (e != ErrorCode::OK)
      CORE_LOG(LOG_WARNING, "SV_SOContainer::LogIn: token of uid %lld from %s refused: %s", (long long)token.uid,
               link.peerId.c_str(), ErrorCodeName(e));
  }
  if (e == ErrorCode::OK) {
    CVar* maintenance = CVar::Find("sv_maintenance");
    if (maintenance && maintenance->Int() != 0) {
      // During maintenance only a role that has permission 1 gets in. When no role container
      // exists, every log-in is refused.
      UserRolesContainer* roles = UserRolesContainer::Instance();
      if (!roles || !roles->FindRole(StringView(token.role.c_str())).Has(1)) e = ErrorCode::SERVER_AT_MAINTENANCE;
    }
  }
  if (e == ErrorCode::OK) {
    Principal p;
    // HandleCall reads this value as the mark of a user, and lets such a caller run listed methods
    // only.
    p.pt = 1;
    p.at = 1;
    if (token.circuit.Empty()) {
      // For uid 42 this is the KepUser object with id64 42. CheckGhostAccess compares that number
      // with the id64 of what the client asks for.
      p.netObjId.objId = SOObjId{ClassHashOf("KepUser"), u64(token.uid)};
      p.role = SharedString(StringView(token.role.c_str()));
    }
    PeerRecord record;
    record.principal = static_cast<Principal&&>(p);
    record.loadBudget = f64(so_peerLoadBurst.Int());
    record.budgetAt = SONow();
    // A repeated log-in of the link keeps the budget it has left.
    if (const auto* known = m_peers.Find(link.peerId)) {
      record.loadBudget = known->value.loadBudget;
      record.budgetAt = known->value.budgetAt;
      record.refusedLoads = known->value.refusedLoads;
    }
    m_peers.Set(link.peerId, static_cast<PeerRecord&&>(record));
  }
  ProtoMsgPtr answer(SOContainerP::LoginResult::Create());
  static_cast<SOContainerP::LoginResult&>(*answer).result = e;
  m_proto->Reply(msg, static_cast<ProtoMsgPtr&&>(answer));
  // The answer is handed to the proto server first; loading the user's objects is not part of the
  // log-in and does not hold it up.
  if (e == ErrorCode::OK && token.circuit.Empty()) StartSessionCalls(token, msg.macHash);
  return PEC_OK;
}

// The user's own objects learn of the new session; nobody waits for these calls, and an object whose
// class this node does not serve is skipped without a word.
void SV_SOContainer::StartSessionCalls(const AuthToken& token, i32 macHash) {
  auto userObject = [&](const char* className) -> ServerObject* {
    if (!ClassRegistry::FindByName(className)) return nullptr;
    return GetOrCreateSO(SOObjId{ClassHashOf(className), u64(token.uid)}, Dict(), 0);
  };
  if (ServerObject* user = userObject("KepUser")) {
    Dict session;
    session.SetInt("sessionId", token.sessionId);
    MakeCall(user, "SetSessionId", static_cast<Dict&&>(session), 1);
    // A fresh Dict is needed for each call, because the one before it was moved into its call.
    Dict time;
    time.SetInt64("time", SONow());
    MakeCall(user, "SetLastLoginTime", static_cast<Dict&&>(time), 1);
    MakeCall(user, "Fen_CheckPurchases", Dict());
  }
  if (ServerObject* achievements = userObject("Achievements")) {
    Dict session;
    session.SetInt("sessionId", token.sessionId);
    MakeCall(achievements, "SetSessionId", static_cast<Dict&&>(session), 1);
  }
  if (ServerObject* presence = userObject("RichPresence")) {
    Dict mac;
    mac.SetInt("macHash", macHash);
    MakeCall(presence, "SetCurrentMACHash", static_cast<Dict&&>(mac), 1);
  }
}

// Runs a call by name on an object that may still have to load. Refusals that need no object are
// answered first, then the object is brought in, and its continuation checks the caller against
// the object. After that the call either runs here, when the object is owned, or goes to the
// owner. Every result passes through finish.
PeerErrorCode SV_SOContainer::HandleCall(ProtoLink& link, ProtoMessage& msg, RPCCallBody& body, bool ignoreResult) {
  // The added reference is taken over by the pointer on the next line. It keeps the request alive
  // after Handle has returned, because the reply is tied to it and may be sent much later.
  msg.AddRef();
  ProtoMsgPtr keep(&msg);
  // Copied into each continuation, so one place decides whether an answer is sent. When the caller
  // ignores the result, or the container has gone, nothing is.
  auto finish = [self = m_self, keep, ignoreResult](ErrorCode code, DictValue&& value) {
    SV_SOContainer* c = *self;
    if (!c || ignoreResult || !c->m_proto) return;
    ProtoMsgPtr answer(RPCP::Result::Create());
    auto& r = static_cast<RPCP::Result&>(*answer);
    r.callError = code;
    r.result = static_cast<DictValue&&>(value);
    c->m_proto->Reply(*keep, static_cast<ProtoMsgPtr&&>(answer));
  };
  const SOObjId id = msg.dest.objId;
  if (!m_startupComplete) return finish(ErrorCode::SERVER_STARTING_UP, DictValue()), PEC_OK;
  if (!IsObjectClassId(id)) return finish(ErrorCode::SO_NOT_FOUND, DictValue()), PEC_OK;
  // A server names whom it calls for; a client is whom it logged in as. Who may not call, by the
  // log-in or by the ghost rules, is refused before any object is made or read for the call.
  Principal principal;
  if (IsServerLink(link)) {
    principal = body.principal;
  } else if (const Principal* p = PeerPrincipal(link.peerId)) {
    principal = *p;
  } else {
    return finish(ErrorCode::NOT_LOGGED_IN, DictValue()), PEC_OK;
  }
  if (const ErrorCode ghostRule = CheckGhostAccess(principal.netObjId, id); ghostRule != ErrorCode::OK)
    return finish(ghostRule, DictValue()), PEC_OK;
  if (const ErrorCode admitted = AdmitLoad(link, id); admitted != ErrorCode::OK)
    return finish(admitted, DictValue()), PEC_OK;
  // Asks for the full content. On a node that does not own the object this brings in a ghost, from
  // which the owner's address is known once it has loaded.
  ServerObject* so = GetOrCreateSO(id, Dict(), SOGF_FULL);
  if (!so) return finish(ErrorCode::SO_NOT_FOUND, DictValue()), PEC_OK;
  so->WhenLoaded().Then([self = m_self, id, principal, ignoreResult, method = String(body.method.View()),
                         params = static_cast<Dict&&>(body.params), finish](Result<SOObjId>& r) mutable {
    SV_SOContainer* c = *self;
    if (!c) return;
    if (r.code != ErrorCode::OK) return finish(r.code, static_cast<DictValue&&>(r.detail));
    // The object is found again by id and not by the earlier pointer, since it may have died while
    // the call waited.
    ServerObject* target = c->GetSO(id, true);
    if (!target) return finish(ErrorCode::SO_LOADING_ERROR, DictValue());
    SOCallContext context;
    context.kind = 1;
    context.principal = principal;
    ErrorCode e = target->CheckCallAccess(context);
    // Both a client's own principal and a server calling for a user count as a user here, so the
    // limit to listed methods holds also when the call came through another node.
    const bool userCall =
        principal.pt == 1 || (principal.pt == 2 && principal.netObjId.objId.idType == ClassHashOf("KepUser"));
    if (e == ErrorCode::OK && userCall && !target->IsListedMethod(method.View())) e = ErrorCode::ACCESS_DENIED;
    if (e == ErrorCode::OK) e = c->CheckGhostAccess(principal.netObjId, id);
    if (e != ErrorCode::OK) return finish(e, DictValue());
    if (target->GetMode() == ServerObject::MODE_NORMAL) {
      target->OnRequestSpam(context);
      c->DispatchMeasured(target, method.View(), static_cast<Dict&&>(params), context,
                          SOCallRecord::kFlagReceived | (ignoreResult ? SOCallRecord::kFlagIgnoreResult : 0))
          .Then([self, id, finish](Result<DictValue>& out) mutable {
            // Changes made by the call are processed before the answer goes out, without waiting
            // for the next dirty pass. The object is looked up again because the call may have
            // ended its life.
            if (SV_SOContainer* owner = *self)
              if (ServerObject* changed = owner->GetSO(id, false))
                if (changed->HasUnsavedChanges()) owner->ProcessDirtySO(changed);
            finish(out.code, static_cast<DictValue&&>(out.code == ErrorCode::OK ? out.value : out.detail));
          });
      return;
    }
    // A ghost: the owner runs it, for the same caller.
    ProtoMsgPtr forward(RPCP::Call::Create());
    auto& call = static_cast<RPCP::Call&>(*forward);
    // The original caller is sent along. The owner takes it from the body, as the call arrives
    // over a server link, and applies its own access checks to that caller and not to this node.
    call.principal = principal;
    call.method.Assign(method.View());
    call.params.Swap(params);
    call.dest = target->GetId();
    call.src.peerId = c->MyPeer();
    call.src.objId = id;
    // The forwarded message is a Call that has a result, even when the first caller ignores it;
    // finish then drops the result here.
    SOSendCall(*c->m_proto, static_cast<ProtoMsgPtr&&>(forward)).Then([finish](Result<DictValue>& out) mutable {
      finish(out.code, static_cast<DictValue&&>(out.code == ErrorCode::OK ? out.value : out.detail));
    });
  });
  return PEC_OK;
}

// ---- configuration ----

bool ApplyLuaConfig(StringView text, u32 role) {
  if (text.empty()) return true;
  CORE_LOG(LOG_INFO, "ApplyLuaConfig: new config is being applied...");
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts) {
    CORE_LOG(LOG_ERROR, "ApplyLuaConfig: Failed to apply new config: %s", "no script state");
    return false;
  }
  lua_State* L = scripts->State();
  // The stack height is restored after the run, whatever the chunk or a failed load leaves on the
  // stack.
  const int top = lua_gettop(L);
  // Builds a table with the role's name at index 1 and makes it the global before the chunk runs,
  // so the configuration can choose its values by role.
  lua_newtable(L);
  lua_pushstring(L, GetServiceName(role));
  lua_rawseti(L, -2, 1);
  lua_setglobal(L, "services");
  // The chunk is called only when it has compiled, and a failure of either step is reported in the
  // same way. Settings made before a script error are not taken back.
  const bool ok = scripts->LoadBuffer(StringView("ApplyLuaConfig"), text.data(), text.size(), false) &&
                  scripts->CallChunk(StringView("ApplyLuaConfig"), false);
  lua_settop(L, top);
  if (!ok) {
    CORE_LOG(LOG_ERROR, "ApplyLuaConfig: Failed to apply new config: %s", scripts->LastError());
    return false;
  }
  CORE_LOG(LOG_INFO, "ApplyLuaConfig: done.");
  return true;
}
