/*
 * Keeps the server objects of one node: finds each object's owner, loads it here or subscribes to
 * it elsewhere, and queues its writes. Update drives the work: each call runs the saving queue,
 * the loading queue, the dirty set and the ownership pass, while answers from the registry, the
 * database and other nodes arrive through continuations that find the container by m_self and the
 * object by id. m_owned lists the ids this node may write, each with an expiry, and MayWrite
 * consults it before queued and final writes. BeginShutdown only queues the last writes, so Update
 * must go on being called until they have drained.
 */
#include "GameShared/ServerObject/ServerSOContainer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Stats/StatsTable.h"
#include "Core/Time/Clock.h"
#include "Core/Text/String.h"
#include "GameShared/ServerObject/SOCallStats.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/StatsdClient.h"

DURN_RTTI_CLASS(SV_SOContainer, SOContainer);

namespace {

// Orders ids by type first, then by number, so {0x4001, 9} comes before {0x4002, 1}. OnLookedUp
// inserts into m_owned by this order and OwnedIndex does its binary search by it, so the two must
// go on sharing this function.
bool IdLess(const SOObjId& a, const SOObjId& b) { return a.idType != b.idType ? a.idType < b.idType : a.id64 < b.id64; }

// A write that fails for these reasons fails again: the object's record itself is at fault.
bool IsPermanentSaveError(ErrorCode e) {
  // A code that is not listed here makes OnSaved keep the object and write again after a growing
  // delay.
  return e == ErrorCode::INVALID_PARAMS || e == ErrorCode::PARSE_ERROR || e == ErrorCode::ACCESS_DENIED ||
         e == ErrorCode::UNIMPLEMENTED;
}

// These codes say that the registry cannot answer yet. HandleLoadingStepError keeps such an object
// queued for another look-up, while other errors end its loading.
bool IsRetryableLookUpError(ErrorCode e) {
  return e == ErrorCode::RAFT_NOT_READY || e == ErrorCode::SO_REGISTRY_NOT_READY;
}

}  // namespace

// ---- the one-node registry ----

Future<SOAddress> SOSelfOwnerRegistry::FindOrCreate(const SOObjId& id, bool) {
  // Names this node as owner of whatever id is asked for and ignores the flag. The future is ready
  // at once, so a look-up needs no network round trip.
  SOAddress owner;
  owner.peerId = m_self;
  owner.objId = id;
  return MakeReadyValueFuture(static_cast<SOAddress&&>(owner));
}

Future<SOOwnageRefresh> SOSelfOwnerRegistry::RefreshOwnage(const Vector<SOObjId>&) {
  // An empty outcome lists nothing as failed or lost, which RegistryLogic reads as a confirmation
  // of every id sent.
  return MakeReadyValueFuture(SOOwnageRefresh());
}

// ---- creation and reset ----

SV_SOContainer::SV_SOContainer() {
  Rtti::RegisterClass(&SV_SOContainer::s_class);
  SetClass(&SV_SOContainer::s_class);
  m_dirtySet.Reserve(4096);
  m_savingIndex.Reserve(4096);
  m_owned.Reserve(64);
}

// Continuations hold a copy of m_self instead of this. Clearing the pointer it leads to comes
// before the rest of the teardown, so an answer that arrives from here on finds null and does
// nothing.
SV_SOContainer::~SV_SOContainer() {
  *m_self = nullptr;
  Detach();
  Reset();
  LeaveProto(this, this);
}

void SV_SOContainer::Init() {
  SOContainer::Init();
  Rtti::RegisterClass(&SV_SOContainer::s_class);
  // Once per statsd start (its shutdown empties its table): the table's values go out as "so.*".
  if (!StatsdClient::IsRegistered(Stats().MetricId()))
    StatsdClient::RegisterMetric(Stats().MetricId(), kStatsdCategorySo, nullptr);
  if (!StatsdClient::IsRegistered(RegistryStats().MetricId()))
    StatsdClient::RegisterMetric(RegistryStats().MetricId(), kStatsdCategorySoReg, nullptr);
}

// The table is a function-local static: it is made at first use and shared by all containers of
// the process.
StatsTable& SV_SOContainer::Stats() {
  static StatsTable table("SO", kStatsEntries, kStatsPeriodMs);
  return table;
}

StatsTable& SV_SOContainer::RegistryStats() {
  static StatsTable table("SOReg", kStatsEntries, kStatsPeriodMs);
  return table;
}

void SOStatsAdd(StringView name, i32 metric, u64 value, StringView tag, bool gauge) {
  // A name and tag count as new when both their total and their current value are zero. New ones
  // are refused once a single free entry is left, while known ones go on counting.
  StatsTable& stats = SV_SOContainer::Stats();
  // Tags with class names grow with the classes: a full table keeps its entries and drops new ones.
  if (stats.EntryCount() + 1 >= SV_SOContainer::kStatsEntries && stats.Total(name, tag) == 0 &&
      stats.Value(name, tag) == 0) {
    // Static, so the error is logged once per process and not for each dropped value.
    static bool told = false;
    if (!told)
      CORE_LOG(LOG_ERROR, "SV_SOContainer: the SO statistics table is full, %.*s %.*s dropped", int(name.len), name.ptr,
               int(tag.len), tag.ptr);
    told = true;
    return;
  }
  // Gauges such as queue lengths are reported on every Update; adding them up would count the same
  // waiting entries again each time.
  if (gauge)
    stats.SetMax(name, metric, value, tag);
  else
    stats.Add(name, metric, value, tag);
}

// Sends one count straight to statsd, past the statistics table. The key names the first tag: key
// "type" with code "saving" gives "type=saving,so=<class name>". A longer text is cut to
// kExtraTagsMax characters by snprintf.
void SOStatsdCount(i32 metric, StringView code, u16 classHash, const char* key) {
  char tag[StatsdClient::kExtraTagsMax + 1];
  snprintf(tag, sizeof tag, "%s=%.*s,so=%s", key, int(code.len), code.ptr, SOClassNameOf(classHash));
  StatsdClient::Counter(2, kStatsdCategorySo, metric, 1, 1.0f, tag);
}

// While m_resetting is set, OnSODirty ignores changes and GetOrCreateSO returns null, so objects
// ending in the base class's shutdown cannot bring in new work.
void SV_SOContainer::Shutdown() {
  m_resetting = true;
  SOContainer::Shutdown();
  m_resetting = false;
}

// Without a protocol this returns a default PeerID, so a caller that compares against it has to
// check the validity of the id as well.
const PeerID& SV_SOContainer::MyPeer() const {
  static const PeerID none;
  return m_proto ? m_proto->MyPeerId() : none;
}

// Drops all work and ends all objects. Queued writes are discarded here, not carried out; to have
// them written, BeginShutdown and further Update calls must come first. The last loop ends only
// when ObjectCount reaches zero, so it relies on Die taking the object out of the container.
void SV_SOContainer::Reset() {
  m_resetting = true;
  m_dirtySet.Clear();
  PopAllFromLoadingQueue(ErrorCode::SERVER_SHUTDOWN);
  if (SavingQueueSize())
    CORE_LOG(LOG_ERROR, "SV_SOContainer::Reset: %u writes were still queued", SavingQueueSize());
  ClearSavingQueue();
  m_saveRetries.Clear();
  m_pendingNotifications.Clear();
  // Subscribers on other nodes are told by the end of their links.
  if (m_proto)
    for (u32 slot : m_ghosters.LiveSlots()) {
      // Subscribers on this node have no link to close and are passed over, as are those whose
      // link is already gone.
      const SOGhostingRecord& r = m_ghosters.At(slot);
      if (r.subscriber.peerId.IsValid() && !(r.subscriber.peerId == MyPeer()))
        if (ProtoLink* link = m_proto->FindLink(r.subscriber.peerId))
          m_proto->Disconnect(*link, ErrorCode::SERVER_SHUTDOWN);
    }
  m_ghosters.Clear();
  while (ObjectCount()) ObjectAt(0)->Die("SV_SOContainer::Reset");
  m_resetting = false;
}

// Stops new objects, fails those still loading and queues a write for every ready object in normal
// mode that has something to save. The flag is set before the loading queue is emptied, so that
// error paths run by the pops cannot create objects again. Nothing is written here:
// ProcessSavingQueue does that in later updates.
void SV_SOContainer::BeginShutdown() {
  m_shuttingDown = true;
  PopAllFromLoadingQueue(ErrorCode::SERVER_SHUTDOWN);
  // The objects are collected first, because the steps below run object code that might change the
  // container while it is being indexed.
  Vector<ServerObject*> owned;
  for (u32 i = 0; i < ObjectCount(); ++i) owned.PushBack(ObjectAt(i));
  for (ServerObject* so : owned) {
    if (so->GetMode() != ServerObject::MODE_NORMAL || so->IsError() || !so->IsReady()) continue;
    // An object is left out only if all three signs agree: no unsaved changes, zero dirtiness and
    // no save deadline.
    if (!so->HasUnsavedChanges() && so->GetDirtynessLevel() == 0.0f && so->SaveDeadline() == kSONever) continue;
    // The write is queued right here, so the next ProcessDirtySet need not handle the object for
    // the same changes.
    m_dirtySet.Erase(so->GetId().objId);
    PushIntoSavingQueue(so);
    so->ClearDirtiness();
    so->ClearSaveDeadline();
    so->OnDirtyPass();
  }
  CORE_LOG(LOG_INFO, "SV_SOContainer::BeginShutdown: %u writes to drain", SavingQueueSize());
}

// ---- GetOrCreateSO ----

ServerObject* SV_SOContainer::GetOrCreateSO(const SOObjId& id) {
  return GetOrCreateSO(id, Dict(), m_defaultGhostingFlags);
}

// Returns the object at once, usually before it is loaded: a new one starts as a ghost without an
// owner, and the loading queue takes it from there. For an object that already exists, initParams
// is ignored and the flags are added to those requested so far. Null means shutdown, an ending
// object, a full queue or a failed creation.
ServerObject* SV_SOContainer::GetOrCreateSO(const SOObjId& id, Dict&& initParams, u8 flags) {
  CORE_CHECK(id.idType >= 0x4000 && id.idType <= 0x7FFF);
  if (m_resetting || m_shuttingDown) return nullptr;
  if (ServerObject* so = GetSO(id, true)) {
    // An object on its way out still holds its id, so no second one is made beside it; the caller
    // has to ask again later.
    if (so->GetLifecycleState() == ServerObject::UNKNOWN || so->IsDisposing()) {
      CORE_LOG(LOG_WARNING, "SV_SOContainer::GetOrCreateSO: bad state for so: %s", so->GetDescription().c_str());
      return nullptr;
    }
    const u32 ls = so->GetLoadingState();
    if (ls != ServerObject::LS_UNKNOWN && ls != ServerObject::LS_ERR && !IsInLoadingQueue(id))
      CORE_LOG(LOG_ERROR, "SV_SOContainer::AssureInLoadingQueue: %s is NOT in loading queue but is loading (%s)",
               so->GetDescription().c_str(), ServerObject::LoadingName(ls));
    // Flags are only ever added here, so one caller's request cannot take away what another asked
    // for.
    so->SetRequestedGhostingFlags(u8(so->RequestedGhostingFlags() | flags));
    TryUpdateGhostingFlags(so);
    return GetSO(id, false);
  }
  // The limit applies to new objects only, since existing ones were returned above. One refusal in
  // a thousand is logged, so that a full queue does not flood the log as well.
  if (LoadingQueueSize() >= u32(so_loadingQueueLimit.Int())) {
    if (m_queueFullRefusals++ % 1000 == 0)
      CORE_LOG(LOG_WARNING, "SV_SOContainer::GetOrCreateSO: loading queue full (%u, so_loadingQueueLimit), %s not made",
               LoadingQueueSize(), id.ToString().c_str());
    return nullptr;
  }
  ServerObject* so = CreateObjectFor(id, "SV_SOContainer");
  if (!so) return nullptr;
  // The address has no peer yet; OnLookedUp fills in the owner.
  SOAddress address;
  address.objId = id;
  so->SetAddress(address);
  so->SetOwner(this);
  so->SetMode(ServerObject::MODE_GHOST);
  so->InitialParameters().Swap(initParams);
  so->SetGhostingFlags(flags);
  so->SetRequestedGhostingFlags(flags);
  so->LoadingStarted();
  so->SetLoadingState(ServerObject::LS_LOOKING_UP);
  PushIntoLoadingQueue(so);
  Insert(so);
  return so;
}

// ---- loading queue ----

bool SV_SOContainer::IsInLoadingQueue(const SOObjId& id) const { return m_loadingIndex.Contains(id); }

// Fails every queued object with the given code. Reset and BeginShutdown set their flags before
// calling this, which makes GetOrCreateSO refuse; otherwise an error path that asks for an object
// again could keep the outer loop going.
void SV_SOContainer::PopAllFromLoadingQueue(ErrorCode code) {
  // Popping runs the objects' error paths, which may pop others: each id is checked again first.
  while (!m_loadingIndex.Empty()) {
    Vector<SOObjId> ids;
    ids.Reserve(m_loadingIndex.Size());
    for (const LoadingQueueEntry& e : m_loadingQueue)
      if (!e.id.IsZero()) ids.PushBack(e.id);
    for (const SOObjId& id : ids)
      if (IsInLoadingQueue(id)) PopFromLoadingQueue(id, code);
  }
}

// Closes the holes and keeps the push order, moving each index along with its entry. For example
// [A, hole, C] becomes [A, C], and the index of C goes from 2 to 1.
void SV_SOContainer::CompactLoadingQueue() {
  u32 to = 0;
  for (u32 from = 0; from < m_loadingQueue.Size(); ++from) {
    if (m_loadingQueue[from].id.IsZero()) continue;
    if (to != from) m_loadingQueue[to] = m_loadingQueue[from];
    *m_loadingIndex.FindValue(m_loadingQueue[to].id) = to;
    ++to;
  }
  m_loadingQueue.Truncate(to);
  m_loadingHoles = 0;
}

void SV_SOContainer::PushIntoLoadingQueue(ServerObject* so) {
  CORE_LOG(LOG_INFO, "SOContainer::PushIntoLoadingQueue: %s, loading queue size: %u", so->GetDescription().c_str(),
           LoadingQueueSize());
  // A second push changes nothing, so the object keeps its first deadline and cannot extend its
  // loading time by being queued again.
  if (IsInLoadingQueue(so->GetId().objId)) return;
  {
    StaticString<127> tag;
    tag.Format("type=loading,so=%s", SOClassNameOf(so->GetId().objId.idType));
    SOStatsAdd(StringView("queue-pushes"), kStatsdMetricQueuePushes, 1, tag.View(), false);
  }
  // Must run before the PushBack below: the current size is the slot the new entry is about to
  // take.
  m_loadingIndex.Set(so->GetId().objId, m_loadingQueue.Size());
  const i64 timer = SONow() + so_loadingTimeout.Int();
  m_loadingQueue.PushBack(LoadingQueueEntry{timer, so->GetId().objId});
  if (timer < m_loadingEarliestTimer) m_loadingEarliestTimer = timer;
  m_loadingPassNeeded = true;
}

// Takes an object out of the loading queue and, for any code but OK, reports the failure to the
// object. The id must not refer into m_loadingQueue, because the entry's own id is zeroed before
// the parameter is used for the last time. On success the caller goes on to complete the loading.
void SV_SOContainer::PopFromLoadingQueue(const SOObjId& id, ErrorCode code) {
  ServerObject* so = GetSO(id, true);
  const StaticString<255> text =
      so && so_extendedPopLogs.Int() ? so->GetDescription() : StaticString<255>(id.ToString().View());
  CORE_LOG(LOG_INFO, "SOContainer::PopFromLoadingQueue: %s, %s, loading queue size: %u", text.c_str(),
           ErrorCodeShortName(code), LoadingQueueSize());
  const u32* at = m_loadingIndex.FindValue(id);
  // Popping twice is allowed: a timeout and a late answer may both get here, and the later one
  // only logs.
  if (!at) {
    CORE_LOG(LOG_INFO, "SOContainer::PopFromLoadingQueue: %s was not in queue", text.c_str());
    return;
  }
  // The queue is walked from the head in push order: a popped entry leaves a hole, and the holes are
  // squeezed out once they are half of it, so that neither look-ups nor pops walk the queue.
  if (so_loadTimings.Int()) {
    // The push time is not stored but worked out from the deadline. Pushed at 1000 with a timeout
    // of 30000, the entry has deadline 31000; popped at 1250 it waited 1250 + 30000 - 31000 = 250.
    // A timeout lowered in between can make this negative, hence the clamp below.
    const i64 waited = SONow() + so_loadingTimeout.Int() - m_loadingQueue[*at].m_timer;
    StaticString<127> tag;
    tag.Format("so=%s", SOClassNameOf(id.idType));
    StatsdClient::Timing(2, kStatsdCategorySo, kStatsdMetricLoadTiming, u32(waited < 0 ? 0 : waited), tag.c_str());
  }
  if (code != ErrorCode::OK)
    SOStatsdCount(kStatsdMetricLoadError, StringView(ErrorCodeShortName(code)), id.idType, "code");
  // The slot is cleared while the pointer into the index is still good; the Erase that follows
  // ends its life.
  m_loadingQueue[*at].id = SOObjId();
  m_loadingIndex.Erase(id);
  // More than half must be holes: a queue of four slots is squeezed at its third hole, not at its
  // second.
  if (++m_loadingHoles * 2 > m_loadingQueue.Size()) CompactLoadingQueue();
  if (code != ErrorCode::OK) {
    // Looked up again after the entry is gone, so an error path that pops the same id finds
    // nothing to do. An object that is not loading, or has already failed, is not told a second
    // time.
    ServerObject* live = GetSO(id, false);
    if (live && live->GetLoadingState() != ServerObject::LS_UNKNOWN && live->GetLoadingState() != ServerObject::LS_ERR)
      live->OnLoadingError(code);
    return;
  }
  if (so && GetSO(id, false) == so && !so->GetId().peerId.IsValid())
    CORE_LOG(LOG_ERROR, "SV_SOContainer::PopFromLoadingQueue: !sObj->GetId().peerId.IsValid() for %s",
             so->GetDescription().c_str());
}

// Gives each queued object at most one step. This pass starts the look-up and the database load;
// the answers move the object on between passes. A queued object that is gone, past its deadline
// or in an unexpected state is popped with an error, and so is any object queued before startup is
// complete.
void SV_SOContainer::ProcessLoadingQueue() {
  const i64 now = SONow();
  SOStatsAdd(StringView("queue-len"), kStatsdMetricQueueLen, LoadingQueueSize(), StringView("type=loading"), true);
  bool releaseRetries = false;
  // One tick serves the whole queue: all objects in LS_RETRY_DELAY are released together, so one
  // that entered just before the tick waits hardly at all. This variable is scaled by 1000 while
  // so_loadingTimeout is added as it stands, so the two are set in different units.
  if (m_nextRetryTick < now) {
    releaseRetries = true;
    m_nextRetryTick = now + i64(so_loadingRetryDelay.Int()) * 1000;
  }
  // With no retries due, no state changed and no deadline reached, walking the queue could not
  // achieve anything.
  if (!releaseRetries && !m_loadingPassNeeded && now < m_loadingEarliestTimer) return;
  // Cleared before the walk: a state its steps change asks for the next pass.
  m_loadingPassNeeded = false;
  m_loadingEarliestTimer = INT64_MAX;
  // One step per queued object and pass: steps and their continuations may pop entries, so the pass
  // walks the ids queued when it began and skips those gone since.
  Vector<LoadingQueueEntry> pass = m_loadingQueue;
  for (const LoadingQueueEntry& entry : pass) {
    if (!IsInLoadingQueue(entry.id)) continue;
    // Rebuilds the earliest deadline from the entries still queued. One popped later in this pass
    // may leave it too early, which costs an extra pass and loses no timeout.
    if (entry.m_timer < m_loadingEarliestTimer) m_loadingEarliestTimer = entry.m_timer;
    ServerObject* so = GetSO(entry.id, false);
    if (!so) {
      CORE_LOG(LOG_ERROR, "SV_SOContainer::ProcessLoadingQueue: !soBeingLoaded for %s", entry.id.ToString().c_str());
      PopFromLoadingQueue(entry.id, ErrorCode::SO_LOADING_ERROR);
    } else if (!m_startupComplete) {
      CORE_LOG(LOG_WARNING, "SV_SOContainer::ProcessLoadingQueue: !m_startupComplete for %s",
               so->GetDescription().c_str());
      PopFromLoadingQueue(entry.id, ErrorCode::SERVER_STARTING_UP);
    } else if (entry.m_timer - now < 1) {
      CORE_LOG(LOG_ERROR, "SV_SOContainer::ProcessLoadingQueue: lqe.m_timer.Expired() for %s",
               so->GetDescription().c_str());
      CORE_LOG(LOG_ERROR, "SOContainer::ProcessLoadingQueue: %s is in broken state %s", so->GetDescription().c_str(),
               "ERR");
      PopFromLoadingQueue(entry.id, ErrorCode::SO_LOADING_ERROR);
    } else {
      // The three waiting states need nothing here: their continuations move them on, and the
      // deadline above ends a wait that gets no answer.
      switch (so->GetLoadingState()) {
        case ServerObject::LS_LOOKING_UP: StartLookUp(so); break;
        case ServerObject::LS_AWAITING_LOOKUP:
        case ServerObject::LS_AWAITING_RESPONSE:
        case ServerObject::LS_FINALIZING: break;
        case ServerObject::LS_PREPARING_REQUEST: StartLoad(so); break;
        case ServerObject::LS_RETRY_DELAY:
          // Only the state changes now; the look-up itself starts in a later pass.
          if (releaseRetries) so->SetLoadingState(ServerObject::LS_LOOKING_UP);
          break;
        default:
          CORE_LOG(LOG_ERROR, "SOContainer::ProcessLoadingQueue: %s is in broken state %s",
                   so->GetDescription().c_str(), ServerObject::LoadingName(so->GetLoadingState()));
          PopFromLoadingQueue(entry.id, ErrorCode::SO_LOADING_ERROR);
          break;
      }
    }
  }
}

ServerObject* SV_SOContainer::HandleLoadingStepError(const SOObjId& id, ErrorCode code, u32 expected,
                                                     const char* step) {
  // Shared check at the start of each answer. It returns the object only if the step succeeded and
  // the object is still in the state that step left it in; on null the error has been dealt with
  // and the caller just returns. An OK answer for an object in another state counts as
  // SO_LOADING_ERROR.
  ServerObject* so = id.IsZero() ? nullptr : GetSO(id, true);
  if (code == ErrorCode::OK) {
    if (so && so->GetLoadingState() == expected) return so;
    code = so ? ErrorCode::SO_LOADING_ERROR : ErrorCode::SO_NOT_FOUND;
  }
  CORE_LOG(LOG_ERROR, "%s error for %s: %s", step, id.ToString().c_str(), ErrorCodeName(code));
  if (!so || !IsRetryableLookUpError(code)) {
    PopFromLoadingQueue(id, code);
    return nullptr;
  }
  CORE_LOG(LOG_WARNING, "Going to retry loading of '%s'", so->GetDescription().c_str());
  // The object had already been taken as owned here, so that is undone before the new look-up. If
  // its entry stayed in m_owned, the check in OnLookedUp that the id is not yet listed would fail
  // on the next answer.
  if (so->GetMode() == ServerObject::MODE_NORMAL) {
    SOAddress a = so->GetId();
    a.peerId.Reset();
    so->SetAddress(a);
    so->SetMode(ServerObject::MODE_GHOST);
    ForgetOwnership(so);
  }
  so->SetLoadingState(ServerObject::LS_RETRY_DELAY);
  SOStatsdCount(kStatsdMetricLoadRetry, StringView(ErrorCodeShortName(code)), id.idType, "reason");
  return nullptr;
}

void SV_SOContainer::StartLookUp(ServerObject* so) {
  if (so_debugStates.Int()) CORE_LOG(LOG_INFO, "LoadingQueue_ProcessLookingUp: for %s", so->GetDescription().c_str());
  // Set before the request goes out, because OnLookedUp accepts an answer only in this state and,
  // without a registry, is called right below.
  so->SetLoadingState(ServerObject::LS_AWAITING_LOOKUP);
  const SOObjId id = so->GetId().objId;
  if (!m_registry) {
    OnLookedUp(id, ErrorCode::SO_REGISTRY_NOT_READY, SOAddress());
    return;
  }
  m_registry->FindOrCreate(id, true).Then([self = m_self, id](Result<SOAddress>& r) {
    if (SV_SOContainer* c = *self) c->OnLookedUp(id, r.code, r.code == ErrorCode::OK ? r.value : SOAddress());
  });
}

void SV_SOContainer::OnLookedUp(const SOObjId& id, ErrorCode code, const SOAddress& found) {
  static const char* const kStep = "LoadingQueue_ProcessLookingUp/Find";
  // Three outcomes follow. No reachable owner means a retry, another node as owner means a
  // subscription by SV_WantGhost, and this node as owner means that the object becomes writable
  // and is loaded from the database.
  ServerObject* so = HandleLoadingStepError(id, code, ServerObject::LS_AWAITING_LOOKUP, kStep);
  if (!so) return;
  SOAddress owner = found;
  if (!(owner.objId == id)) {
    // A faulty registry: the answer is about another object.
    CORE_LOG(LOG_ERROR, "%s: asked for %s, answered %s", kStep, id.ToString().c_str(), owner.objId.ToString().c_str());
    PopFromLoadingQueue(id, ErrorCode::SO_LOADING_ERROR);
    return;
  }
  // The validity test matters when there is no protocol: MyPeer is then a default id, and an
  // answer without an owner would otherwise compare equal to it.
  const bool mine = owner.peerId == MyPeer() && owner.peerId.IsValid();
  if (so_debugStates.Int())
    CORE_LOG(LOG_INFO, "%s: %s looked up as %s%s", kStep, so->GetDescription().c_str(), owner.ToString().c_str(),
             mine ? " (my peerId)" : "");
  if (owner.peerId.IsValid() && !mine && !(m_proto && m_proto->FindLink(owner.peerId))) {
    CORE_LOG(LOG_WARNING, "LoadingQueue_ProcessLookingUp: I'm not connected to %s", owner.peerId.c_str());
    // An owner that cannot be reached is treated like no owner, so the object waits and is looked
    // up again, by which time a link may exist or the owner may have changed.
    owner.peerId.Reset();
  }
  if (!owner.peerId.IsValid()) {
    CORE_LOG(LOG_WARNING, "Going to retry loading of '%s' due to !ownerPeer.IsValid()", so->GetDescription().c_str());
    so->SetLoadingState(ServerObject::LS_RETRY_DELAY);
    SOStatsdCount(kStatsdMetricLoadRetry, StringView("InvalidOwnerPeer"), so->GetId().objId.idType, "reason");
    return;
  }
  if (!mine) {
    CORE_CHECK(so->GetMode() == ServerObject::MODE_GHOST);
    so->SetAddress(owner);
    // The state and address are set before sending, so that the object is already waiting when the
    // answer comes in.
    so->SetLoadingState(ServerObject::LS_AWAITING_RESPONSE);
    ProtoMsgPtr msg(SOContainerP::SV_WantGhost::Create());
    auto& want = static_cast<SOContainerP::SV_WantGhost&>(*msg);
    want.reason = 2;
    want.initData = so->InitialParameters();
    want.flags = so->GhostingFlags();
    want.dest = owner;
    want.src.peerId = MyPeer();
    want.src.objId = id;
    SOSendRequest(*m_proto, static_cast<ProtoMsgPtr&&>(msg), SOContainerP::Result::kId,
                  [self = m_self, id](ErrorCode e, ProtoMessage* m) {
                    // Folds two results into one code: a transport error stands as it is, and only
                    // after a delivered answer does the owner's own result count.
                    if (e == ErrorCode::OK && m) e = static_cast<SOContainerP::Result&>(*m).result;
                    if (SV_SOContainer* c = *self) c->OnWantGhostAnswer(id, e);
                  });
    return;
  }
  so->SetAddress(owner);
  so->SetMode(ServerObject::MODE_NORMAL);
  so->SetLoadingState(ServerObject::LS_PREPARING_REQUEST);
  // An id may be listed once only. Die and retry paths therefore have to go through DropOwnedEntry
  // or ForgetOwnership before the object can be looked up again.
  CORE_CHECK(OwnedIndex(id) < 0);
  const i64 now = SONow();
  u32 at = 0;
  while (at < m_owned.Size() && IdLess(m_owned[at].id, id)) ++at;
  // The first refresh is due at once, so the next ownership pass asks the registry to confirm it.
  // The entry goes in at its sorted place, which OwnedIndex depends on.
  m_owned.Insert(at, OwnedEntry{id, now, now + kOwnershipMs});
}

void SV_SOContainer::OnWantGhostAnswer(const SOObjId& id, ErrorCode code) {
  // A refusal by the owner ends the loading. An accepted full ghost stays in the loading queue, so
  // its deadline goes on running until the first replica arrives; a bare ghost expects no data and
  // is completed here.
  if (code != ErrorCode::OK) {
    CORE_LOG(LOG_ERROR, "SOContainerP::SV_WantGhost error: %s", ErrorCodeName(code));
    PopFromLoadingQueue(id, code);
    return;
  }
  ServerObject* so = GetSO(id, false);
  // A full ghost becomes ready with the owner's first replica.
  if (!so || so->GetMode() != ServerObject::MODE_GHOST || (so->GhostingFlags() & SOGF_FULL)) return;
  if (so_debugStates.Int())
    CORE_LOG(LOG_INFO, "LoadingQueue_ProcessLookingUp/SV_WantGhost: %s became a ready bare ghost",
             so->GetDescription().c_str());
  PopFromLoadingQueue(id, ErrorCode::OK);
  if (so->IsDisposing()) {
    CORE_LOG(LOG_ERROR, "SOContainerP::SV_WantGhost error: !so->IsDead() %s", id.ToString().c_str());
    return;
  }
  // The address is put back after the read, so the object keeps the owner the look-up found
  // whatever reading an empty dictionary does to it.
  const SOAddress keep = so->GetId();
  so->ReadFromDict(Dict());
  so->SetAddress(keep);
  so->LoadingComplete();
}

void SV_SOContainer::StartLoad(ServerObject* so) {
  // Set before the load starts, as OnLoaded turns away an answer for an object in any other state.
  so->SetLoadingState(ServerObject::LS_AWAITING_RESPONSE);
  const SOObjId id = so->GetId().objId;
  so->LoadFromDb().Then([self = m_self, id](Result<DictValue>& r) {
    if (SV_SOContainer* c = *self) c->OnLoaded(id, r.code);
  });
}

void SV_SOContainer::OnLoaded(const SOObjId& id, ErrorCode code) {
  static const char* const kStep = "LoadingQueue_ProcessPreparingRequest/LoadFromDb";
  // Finalizing is an extra asynchronous step that only a first load can take; a reload completes
  // directly. Any other lifecycle state is an error and ends the loading.
  ServerObject* so = HandleLoadingStepError(id, code, ServerObject::LS_AWAITING_RESPONSE, kStep);
  if (!so) return;
  if (so_debugStates.Int())
    CORE_LOG(LOG_INFO, "LoadingQueue_ProcessPreparingRequest: %s loaded from db", so->GetDescription().c_str());
  if (so->GetLifecycleState() == ServerObject::INITIAL_LOADING && so->NeedsFinalizing()) {
    so->SetLoadingState(ServerObject::LS_FINALIZING);
    so->FinalizeLoading().Then([self = m_self, id](Result<DictValue>& r) {
      if (SV_SOContainer* c = *self) c->OnFinalized(id, r.code);
    });
    return;
  }
  if (so->GetLifecycleState() == ServerObject::INITIAL_LOADING || so->GetLifecycleState() == ServerObject::RELOADING) {
    // Popped first, so that whatever LoadingComplete sets off finds the object out of the queue.
    PopFromLoadingQueue(id, ErrorCode::OK);
    so->LoadingComplete();
    return;
  }
  CORE_LOG(LOG_ERROR, "SOContainer::ProcessLoadingQueue: loading in invalid lifecycle %s",
           ServerObject::LifecycleName(so->GetLifecycleState()));
  PopFromLoadingQueue(id, ErrorCode::SO_LOADING_ERROR);
}

void SV_SOContainer::OnFinalized(const SOObjId& id, ErrorCode code) {
  ServerObject* so =
      HandleLoadingStepError(id, code, ServerObject::LS_FINALIZING, "LoadingQueue_ProcessPreparingRequest/Finalize");
  if (!so) return;
  PopFromLoadingQueue(id, ErrorCode::OK);
  so->LoadingComplete();
}

// ---- dirty set and saving queue ----

void SV_SOContainer::OnSODirty(ServerObject* so) {
  // Changes made while the container is being torn down are not recorded, since Reset has cleared
  // the set and no pass will follow for them.
  if (m_resetting || !so) return;
  // This is a set, so many changes to one object between two passes lead to a single replication
  // and save check.
  m_dirtySet.FindOrInsert(so->GetId().objId);
}

void SV_SOContainer::ProcessDirtySet() {
  while (m_dirtySet.Size()) {
    // Copied, not referenced, because the processing below erases entries. The loop ends only
    // because the id is erased in every turn, also when its object is gone.
    const SOObjId id = m_dirtySet.At(m_dirtySet.Size() - 1).key;
    ServerObject* so = id.IsZero() ? nullptr : GetSO(id, true);
    if (so) {
      ProcessDirtySO(so);
    } else {
      CORE_LOG(LOG_ERROR, "SV_SOContainer::ProcessDirtySet: !so for %s", id.ToString().c_str());
    }
    m_dirtySet.Erase(id);
  }
}

void SV_SOContainer::ProcessDirtySO(ServerObject* so) {
  m_dirtySet.Erase(so->GetId().objId);
  if (so->IsError()) ReplicateToGhosters(so, true);
  // An object still loading is neither replicated nor saved by this path.
  if (!so->IsReady()) return;
  ReplicateToGhosters(so, false);
  // Ghosts are copies of another node's object, so a save is queued only in normal mode.
  if (so->NeedsSaving() && so->GetMode() == ServerObject::MODE_NORMAL) {
    if (so_debugDirtyness.Int())
      CORE_LOG(LOG_INFO, "SV_SOContainer::ProcessDirtySO: %s, NeedsSaving() == true, GetDirtynessLevel() == %3.1f",
               so->GetDescription().c_str(), double(so->GetDirtynessLevel()));
    if (so->IsError()) {
      so->Die("ProcessDirtySO: so->IsError()");
      return;
    }
    PushIntoSavingQueue(so);
    // Cleared as soon as the write is queued; a change made afterwards raises the dirtiness again
    // and asks for another write.
    so->ClearDirtiness();
  }
  so->OnDirtyPass();
}

void SV_SOContainer::PushIntoSavingQueue(ServerObject* so) {
  const SOObjId id = so->GetId().objId;
  // Every ask counts, also one that adds nothing; it goes to statsd at once, not through the table.
  SOStatsdCount(kStatsdMetricQueuePushes, StringView("saving"), id.idType, "type");
  // The write has not started yet, so it will carry the new changes as well. In general an id is
  // queued at most twice: once for the write under way and once for the write that must follow it.
  if (so->GetSavingState() == ServerObject::SS_PREPARING_REQUEST) return;
  const u32 occurrences = SavingOccurrences(id);
  // Example: a change during a write appends the second entry; another change during the same
  // write ends here, because the waiting one covers it.
  if (occurrences >= 2) return;
  // The first write has been answered and the entry left over is about to start, so it will cover
  // this change too.
  if (so->GetSavingState() == ServerObject::SS_UNKNOWN && occurrences == 1) return;
  CORE_LOG(LOG_INFO, "SOContainer::PushIntoSavingQueue: %s, saving queue size: %u", so->GetDescription().c_str(),
           SavingQueueSize() + 1);
  AppendToSavingQueue(id);
  if (so->GetSavingState() == ServerObject::SS_UNKNOWN) so->SetSavingState(ServerObject::SS_PREPARING_REQUEST);
}

u32 SV_SOContainer::SavingOccurrences(const SOObjId& id) const {
  const auto* e = m_savingIndex.Find(id);
  return e ? e->value.count : 0;
}

void SV_SOContainer::AppendToSavingQueue(const SOObjId& id) {
  // Records the position in the index as well, so that removals need not search the queue. at[0]
  // is always the earlier slot, which RemoveFirstFromSavingQueue relies on.
  const u32 at = m_savingQueue.Size();
  m_savingQueue.PushBack(id);
  SavingSlots& slots = m_savingIndex.FindOrInsert(id).first->value;
  CORE_CHECK(slots.count < 2);
  slots.at[slots.count++] = at;
  // The scan start may only move down here; otherwise the next pass could begin beyond the new
  // entry.
  if (at < m_saveScanFrom) m_saveScanFrom = at;
  m_savePassNeeded = true;
}

// Removes the earlier entry of an id by leaving a hole, and returns false if the id is not queued.
// The id must not refer into m_savingQueue, because the slot is zeroed before the index is erased
// by that id.
bool SV_SOContainer::RemoveFirstFromSavingQueue(const SOObjId& id) {
  SavingSlots* slots = m_savingIndex.FindValue(id);
  if (!slots) return false;
  m_savingQueue[slots->at[0]] = SOObjId();
  ++m_savingHoles;
  if (--slots->count == 0) {
    m_savingIndex.Erase(id);
  } else {
    // The write that must follow the one removed may start now.
    slots->at[0] = slots->at[1];
    if (slots->at[0] < m_saveScanFrom) m_saveScanFrom = slots->at[0];
    m_savePassNeeded = true;
  }
  // No compaction during a pass, since ProcessSavingQueue walks by position and moved entries
  // would be skipped; it compacts by itself at the end.
  if (!m_inSavingPass && m_savingHoles * 2 > m_savingQueue.Size()) CompactSavingQueue();
  return true;
}

void SV_SOContainer::CompactSavingQueue() {
  // Moves the entries together and rebuilds the slots in queue order, so at[0] stays the earlier
  // one. Example: [hole, A, hole, B] with the scan starting at 3 becomes [A, B] with the scan
  // starting at 1, again at B.
  u32 to = 0, scanFrom = 0;
  for (auto& e : m_savingIndex) e.value.count = 0;
  for (u32 from = 0; from < m_savingQueue.Size(); ++from) {
    if (from == m_saveScanFrom) scanFrom = to;
    const SOObjId id = m_savingQueue[from];
    if (id.IsZero()) continue;
    m_savingQueue[to] = id;
    SavingSlots* slots = m_savingIndex.FindValue(id);
    slots->at[slots->count++] = to;
    ++to;
  }
  // A scan start at or beyond the old end means that nothing waits, so it moves to the new end.
  m_saveScanFrom = m_saveScanFrom >= m_savingQueue.Size() ? to : scanFrom;
  m_savingQueue.Truncate(to);
  m_savingHoles = 0;
}

// Leaves m_saveRetries alone; Reset clears those itself.
void SV_SOContainer::ClearSavingQueue() {
  m_savingQueue.Clear();
  m_savingIndex.Clear();
  m_savingHoles = 0;
  m_saveScanFrom = 0;
  m_savePassNeeded = false;
  m_saveEarliestRetry = INT64_MAX;
}

void SV_SOContainer::RemoveFromSavingQueue(const SOObjId& id, bool all) {
  // The removal stands first in the condition, so one entry goes even when all is false.
  while (RemoveFirstFromSavingQueue(id) && all) {
  }
}

u32 SV_SOContainer::SaveRetryAttempts(const SOObjId& id) const {
  const auto* r = m_saveRetries.Find(id);
  return r ? r->value.attempts : 0;
}

void SV_SOContainer::ProcessSavingQueue() {
  // Starts the writes that may start and clears out entries whose object is gone, failed or no
  // longer owned here. An entry stays queued while its write runs and is removed by OnSaved.
  const i64 now = SONow();
  SOStatsAdd(StringView("queue-len"), kStatsdMetricQueueLen, SavingQueueSize(), StringView("type=saving"), true);
  // Nothing new, no write answered and no retry due: no entry can take a step.
  if (!m_savePassNeeded && now < m_saveEarliestRetry) return;
  m_savePassNeeded = false;
  m_saveEarliestRetry = INT64_MAX;
  // Entries before this point have had their turn: they are holes or writes awaiting an answer.
  const u32 from = m_saveScanFrom;
  m_saveScanFrom = UINT32_MAX;  // lowered to the first entry left waiting, and by pushes and answers
  m_inSavingPass = true;
  // The size is read again in every turn, so entries appended during the pass are visited too.
  for (u32 i = from; i < m_savingQueue.Size(); ++i) {
    // A copy is needed: removals zero the slot, and an append may move the whole queue.
    const SOObjId id = m_savingQueue[i];
    if (id.IsZero()) continue;  // removed
    ServerObject* so = GetSO(id, true);
    if (!so) {
      CORE_LOG(LOG_ERROR, "SV_SOContainer::ProcessSavingQueue: !so for %s!", id.ToString().c_str());
      RemoveFromSavingQueue(id, true);
      m_saveRetries.Erase(id);
      continue;
    }
    // OnSaved sets this state after a write that cannot succeed; the object is ended when it next
    // comes up in the queue.
    if (so->GetSavingState() == ServerObject::SS_ERR) {
      CORE_LOG(LOG_ERROR, "SV_SOContainer::ProcessSavingQueue: %s in ERR saving state!", so->GetDescription().c_str());
      RemoveFromSavingQueue(id, true);
      so->Die("ProcessSavingQueue");
      continue;
    }
    if (!MayWrite(id)) {
      // Another node owns it now: its record there is the one that counts.
      CORE_LOG(LOG_WARNING, "SV_SOContainer::ProcessSavingQueue: %s is not owned here, not written",
               so->GetDescription().c_str());
      RemoveFromSavingQueue(id, true);
      m_saveRetries.Erase(id);
      so->SetSavingState(ServerObject::SS_UNKNOWN);
      continue;
    }
    // An object awaiting its answer matches neither state and is passed over without lowering the
    // scan start. When its answer comes, RemoveFirstFromSavingQueue moves the start back to the
    // entry that follows.
    const u32 state = so->GetSavingState();
    if (state == ServerObject::SS_UNKNOWN || state == ServerObject::SS_PREPARING_REQUEST) {
      const auto* retry = m_saveRetries.Find(id);
      if (!retry || retry->value.at <= now) {
        StartSave(so);
      } else {
        // Still waiting for its retry time: both the time and the position are kept, so a later
        // pass wakes up when due and begins early enough to find the entry.
        if (retry->value.at < m_saveEarliestRetry) m_saveEarliestRetry = retry->value.at;
        if (i < m_saveScanFrom) m_saveScanFrom = i;
      }
    }
  }
  m_inSavingPass = false;
  // Still beyond the end means that no entry was left waiting, so the next scan begins where new
  // entries will be appended.
  if (m_saveScanFrom > m_savingQueue.Size()) m_saveScanFrom = m_savingQueue.Size();
  if (m_savingHoles * 2 > m_savingQueue.Size()) CompactSavingQueue();
}

void SV_SOContainer::StartSave(ServerObject* so) {
  // From here on, a further change appends a second entry instead of being taken as covered by
  // this write.
  so->SetSavingState(ServerObject::SS_AWAITING_RESPONSE);
  const SOObjId id = so->GetId().objId;
  so->Save().Then([self = m_self, id](Result<DictValue>& r) {
    if (SV_SOContainer* c = *self) c->OnSaved(id, r.code);
  });
}

void SV_SOContainer::OnSaved(const SOObjId& id, ErrorCode code) {
  // Ends one write. Success clears the retry record, a permanent error or lost ownership marks the
  // object as failed, and any other error schedules a new attempt.
  ServerObject* so = id.IsZero() ? nullptr : GetSO(id, true);
  // The first occurrence is the write that answered; a second one starts the next write.
  RemoveFromSavingQueue(id, false);
  if (code == ErrorCode::OK) {
    m_saveRetries.Erase(id);
    if (so) so->SetSavingState(ServerObject::SS_UNKNOWN);
    return;
  }
  SOStatsdCount(kStatsdMetricSaveError, StringView(ErrorCodeName(code)), id.idType, "code");
  if (!so) return;
  if (IsPermanentSaveError(code) || !MayWrite(id)) {
    CORE_LOG(LOG_ERROR, "SV_SOContainer: save of %s failed for good: %s", so->GetDescription().c_str(),
             ErrorCodeName(code));
    m_saveRetries.Erase(id);
    so->SetSavingState(ServerObject::SS_ERR);
    return;
  }
  // Storage trouble passes: keep the object and its changes, and write again later.
  SaveRetry& retry = m_saveRetries.FindOrInsert(id).first->value;
  retry.attempts += 1;
  i64 delay = kSaveRetryFirstMs;
  // The delay doubles with each failed attempt up to the maximum: the first waits
  // kSaveRetryFirstMs, the third four times as long unless capped. A success erases the record, so
  // the count starts over.
  for (u32 n = 1; n < retry.attempts && delay < kSaveRetryMaxMs; ++n) delay *= 2;
  if (delay > kSaveRetryMaxMs) delay = kSaveRetryMaxMs;
  retry.at = SONow() + delay;
  CORE_LOG(LOG_WARNING, "SV_SOContainer: save of %s failed (%s), attempt %u, again in %lld ms",
           so->GetDescription().c_str(), ErrorCodeName(code), retry.attempts, (long long)delay);
  so->SetSavingState(ServerObject::SS_PREPARING_REQUEST);
  // The entry of the failed write was removed above. If a second one is waiting it serves as the
  // retry; otherwise a new one is needed, or nothing would trigger the next attempt.
  if (SavingOccurrences(id) == 0) AppendToSavingQueue(id);
  m_savePassNeeded = true;
}

// ---- ownership ----

i32 SV_SOContainer::OwnedIndex(const SOObjId& id) const {
  // Finds the first entry not below id, then checks that it is the one. With numbers 2, 5, 9 of
  // one type and a search for 5, the range shrinks from 0..3 to 0..1 and then to 1..1, giving
  // index 1.
  u32 lo = 0, hi = m_owned.Size();
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    if (IdLess(m_owned[mid].id, id))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < m_owned.Size() && m_owned[lo].id == id ? i32(lo) : -1;
}

bool SV_SOContainer::IsOwnedHere(const SOObjId& id) const { return OwnedIndex(id) >= 0; }

// The write gate: in the owned list and, where a registry keeps its last word, owned by that word too.
bool SV_SOContainer::MayWrite(const SOObjId& id) const {
  return IsOwnedHere(id) && (!m_registry || m_registry->MaySave(id));
}

void SV_SOContainer::DropOwnedEntry(const SOObjId& id) {
  const i32 at = OwnedIndex(id);
  if (at < 0) return;
  m_owned.EraseAt(u32(at));
}

void SV_SOContainer::ForgetOwnership(ServerObject* so) {
  // After this MayWrite is false for the id, so a last write has to be started before it, as
  // PreDispose does.
  const SOObjId id = so->GetId().objId;
  if (m_registry) {
    m_registry->RemoveIfMine(id);
    m_registry->Forget(id);
  }
  DropOwnedEntry(id);
}

// Drops entries close to expiry and asks the registry to confirm those due for a refresh;
// RegistryLogic handles the answer.
void SV_SOContainer::RunOwnagePass() {
  const i64 now = SONow();
  if (m_nextOwnageTick > now) return;
  m_nextOwnageTick = now + so_registryOwnageRefreshDelay.Int();
  // The margin is one pass interval plus two seconds, so an entry goes while it is still valid.
  // With an interval of 1000 the margin is 3000, and an entry with 2900 left is dropped now.
  const i64 margin = i64(so_registryOwnageRefreshDelay.Int()) + 2000;
  Vector<SOObjId> expiring, refresh;
  for (OwnedEntry& e : m_owned) {
    if (e.expiresAt - now < margin) {
      expiring.PushBack(e.id);
    } else if (e.refreshAt - now < 1) {
      refresh.PushBack(e.id);
      // Up to 999 ms of random delay spreads out entries that were taken at the same moment, so
      // their refreshes do not all fall into one request.
      e.refreshAt = now + kOwnageRefreshMs + i64(SharedRandom::NextRaw() % 1000u);
    }
  }
  // Done after the walk, because dropping entries changes m_owned. The entry goes before Die, so
  // that MayWrite already refuses the final write.
  for (const SOObjId& id : expiring) {
    // Not confirmed in time: another node may own it by now, so it is not written again.
    DropOwnedEntry(id);
    if (ServerObject* so = GetSO(id, false)) so->Die("OwnageTimeout");
  }
  if (refresh.Empty() || !m_registry) return;
  // The outcome names only the failed and lost ids, so RegistryLogic needs the list that was sent
  // to work out which were confirmed.
  Vector<SOObjId> sent = refresh;
  m_registry->RefreshOwnage(refresh).Then([self = m_self, sent](Result<SOOwnageRefresh>& r) mutable {
    if (SV_SOContainer* c = *self) c->RegistryLogic(static_cast<Vector<SOObjId>&&>(sent), r);
  });
}

// Whatever is left of the sent list after removing the failed and lost ids is confirmed. If A, B
// and C were sent, B failed and C is lost, only A gets a new expiry.
void SV_SOContainer::RegistryLogic(Vector<SOObjId> sent, Result<SOOwnageRefresh>& outcome) {
  if (outcome.code != ErrorCode::OK) {
    // No expiry is extended here, so the entries run out in RunOwnagePass unless a later refresh
    // succeeds in time.
    CORE_LOG(LOG_ERROR, "SV_SOContainer::RegistryLogic: failed RefreshOwnage for %u entries: %s", sent.Size(),
             ErrorCodeName(outcome.code));
    return;
  }
  const i64 now = SONow();
  auto takeOut = [&sent](const SOObjId& id) {
    for (u32 i = 0; i < sent.Size(); ++i)
      if (sent[i] == id) {
        sent.EraseSwap(i);
        return;
      }
  };
  for (const SOObjId& id : outcome.value.failed) {
    const i32 at = OwnedIndex(id);
    // Due again at once, but with its old expiry: repeated failures cannot stretch the ownership.
    if (at >= 0) m_owned[u32(at)].refreshAt = now;
    takeOut(id);
  }
  for (const SOObjId& id : outcome.value.notOwner) {
    // Lost: the entry goes first, so the object's end writes nothing over the new owner's record.
    DropOwnedEntry(id);
    if (ServerObject* so = GetSO(id, false)) so->Die("RegistryRepliedNotOwned");
    takeOut(id);
  }
  for (const SOObjId& id : sent) {
    // An object may have ended while the request was under way, so its entry is looked up again
    // and skipped if it is gone.
    const i32 at = OwnedIndex(id);
    if (at >= 0) m_owned[u32(at)].expiresAt = now + kOwnershipMs;
  }
}

Future<SOAddress> SV_SOContainer::FindOwner(const SOObjId& id) {
  if (!m_registry) return MakeFailedFuture<SOAddress>(ErrorCode::SO_REGISTRY_NOT_READY);
  return m_registry->FindOrCreate(id, false);
}

// ---- calls ----

SOCallFuture SV_SOContainer::DispatchMeasured(ServerObject* so, StringView method, Dict&& params,
                                              const SOCallContext& context, u32 flags) {
  // Without a collector, or with statistics switched off, the call goes straight to the object and
  // no record is made.
  if (!m_callStats || !so_collectSOCallStats.Int()) return so->Dispatch(method, static_cast<Dict&&>(params), context);
  // Begin reads the parameters, so it has to run before Dispatch is given them.
  SOCallRecord record =
      m_callStats->Begin(so->GetId().objId, method, context.principal, params, flags, GetUnixTimeMs());
  return so->Dispatch(method, static_cast<Dict&&>(params), context)
      .Then([self = m_self, record = static_cast<SOCallRecord&&>(record)](Result<DictValue>& r) mutable {
        SV_SOContainer* c = *self;
        if (c && c->m_callStats) {
          // The target is looked up again by id, since it may have ended before the answer; its
          // count of changed fields is then given as 0. The result itself passes through
          // unchanged.
          const ServerObject* target = c->GetSO(record.objId, false);
          c->m_callStats->End(record, r.code, r.code == ErrorCode::OK ? &r.value : nullptr,
                              target ? target->DirtyFieldCount() : 0, GetUnixTimeMs());
        }
        return static_cast<Result<DictValue>&&>(r);
      });
}

SOCallFuture SV_SOContainer::SendCall(const SOAddress& target, StringView method, Dict&& params, u8 ignoreResult) {
  SOCallContext context;
  context.kind = 1;
  context.principal.pt = 2;
  context.principal.at = 3;
  context.principal.netObjId.peerId = MyPeer();
  context.principal.netObjId.objId = SOObjId{SVC_SO_SERVICE, 0};
  ServerObject* so = target.objId.IsZero() ? nullptr : GetSO(target.objId, true);
  // Only a ready object in normal mode is called directly. A ghost or an object still loading has
  // its call sent to the peer in the target address.
  if (so && so->IsReady() && so->GetMode() == ServerObject::MODE_NORMAL)
    return DispatchMeasured(so, method, static_cast<Dict&&>(params), context,
                            SOCallRecord::kFlagLocal | (ignoreResult ? SOCallRecord::kFlagIgnoreResult : 0));
  if (!m_proto) return MakeFailedFuture<DictValue>(ErrorCode::NETWORK);
  ProtoMsgPtr msg(ignoreResult ? static_cast<ProtoMessage*>(RPCP::CallIgnoreRes::Create())
                               : static_cast<ProtoMessage*>(RPCP::Call::Create()));
  RPCCallBody& call = ignoreResult ? static_cast<RPCCallBody&>(static_cast<RPCP::CallIgnoreRes&>(*msg))
                                   : static_cast<RPCCallBody&>(static_cast<RPCP::Call&>(*msg));
  call.principal = context.principal;
  call.method.Assign(method);
  call.params.Swap(params);
  msg->dest = target;
  msg->src.peerId = MyPeer();
  msg->src.objId = target.objId;
  // With ignoreResult set, success means no more than that the protocol accepted the message;
  // errors of the call itself do not come back.
  if (!ignoreResult) return SOSendCall(*m_proto, static_cast<ProtoMsgPtr&&>(msg));
  const PeerID peer = target.peerId;
  if (!IsSendAccepted(m_proto->Send(peer, static_cast<ProtoMsgPtr&&>(msg))))
    return MakeFailedFuture<DictValue>(ErrorCode::NETWORK);
  return MakeOkResultFuture();
}

// ---- end of an object ----

void SV_SOContainer::PreDispose(ServerObject* so) {
  // Unties an ending object from everything that refers to it. The order matters: the last write
  // starts while the node still counts as owner, then ownership is given up, then subscribers are
  // told, and the queues are cleaned last. The words gathered on the way show in the log which
  // steps were taken.
  m_loadingPassNeeded = true;  // a queued object that goes is popped by the next pass
  char words[64] = "";
  auto add = [&words](const char* w) { std::strncat(words, w, sizeof(words) - std::strlen(words) - 1); };
  const SOObjId id = so->GetId().objId;
  // An object in an error state is not written, so its state does not replace the stored record.
  const bool normal = so->GetMode() == ServerObject::MODE_NORMAL && !so->IsError();
  const bool changed = so->HasUnsavedChanges() || so->GetDirtynessLevel() != 0.0f || so->SaveDeadline() != kSONever;
  // Only the owner writes: an object whose ownership was lost leaves the new owner's record alone.
  if (normal && changed && MayWrite(id)) {
    add("save ");
    // This write bypasses the saving queue and outlives the object, so its continuation uses the
    // id alone. The counter shows how many such writes are still unanswered.
    ++m_detachedSaves;
    so->Save().Then([self = m_self, id](Result<DictValue>& r) {
      SV_SOContainer* c = *self;
      if (!c) return;
      --c->m_detachedSaves;
      if (r.code != ErrorCode::OK)
        CORE_LOG(LOG_ERROR, "SV_SOContainer::PreDispose: last write of %s failed: %s", id.ToString().c_str(),
                 ErrorCodeName(r.code));
    });
  }
  // The second test covers an object whose entry was dropped before its end, as the ownership pass
  // does, but whose address still names this node.
  if (IsOwnedHere(id) || (so->GetId().peerId.IsValid() && so->GetId().peerId == MyPeer())) {
    add("unreg ");
    ForgetOwnership(so);
  }
  if (normal) so->OnDispose();
  ReplicateToGhosters(so, true);
  // Erased after OnDispose and the last replication, so a mark set by either does not outlive the
  // object.
  m_dirtySet.Erase(id);
  // Tells the owner that this node no longer needs its copy.
  if (so->GetMode() == ServerObject::MODE_GHOST && so->GetId().peerId.IsValid() && m_proto) {
    add("unghost ");
    if (so_debugGhosting.Int())
      CORE_LOG(LOG_INFO, "SV_SOContainer::PreDispose: unghosting %s", so->GetDescription().c_str());
    ProtoMsgPtr msg(SOContainerP::SV_Unghost::Create());
    msg->dest = so->GetId();
    msg->src.peerId = MyPeer();
    msg->src.objId = id;
    const PeerID peer = so->GetId().peerId;
    m_proto->Send(peer, static_cast<ProtoMsgPtr&&>(msg));
  }
  const u32 ls = so->GetLoadingState();
  if (ls != ServerObject::LS_UNKNOWN && ls != ServerObject::LS_ERR) {
    add("poplq ");
    // Popped with OK although the loading did not finish: any other code would call OnLoadingError
    // on an object that is already ending.
    PopFromLoadingQueue(id, ErrorCode::OK);
  } else if (IsInLoadingQueue(id)) {
    PopFromLoadingQueue(id, ErrorCode::OK);
  }
  if (so->GetSavingState() != ServerObject::SS_UNKNOWN) {
    add("popsq ");
    // Both entries go, including the one of a write still under way; its answer then finds nothing
    // left to remove.
    RemoveFromSavingQueue(id, true);
  }
  m_saveRetries.Erase(id);
  CORE_LOG(LOG_INFO, "SV_SOContainer::PreDispose: %s, [%s]", so->GetDescription().c_str(), words);
}

void SV_SOContainer::DumpState(Dict& out) {
  SOContainer::DumpState(out);
  // Times are written as what remains from now, so a negative value means overdue. "lq" and "lqTO"
  // run in parallel: the same position in both belongs to the same object.
  const i64 now = SONow();
  DictArray& lq = out.GetOrAddArray("lq");
  DictArray& lqTO = out.GetOrAddArray("lqTO");
  for (const LoadingQueueEntry& e : m_loadingQueue) {
    if (e.id.IsZero()) continue;
    lq.Append().SetString(e.id.ToString().View());
    lqTO.Append().SetInt(e.m_timer - now);
  }
  DictArray& owned = out.GetOrAddArray("soRegistryLogic");
  for (const OwnedEntry& e : m_owned) {
    Dict& d = owned.Append().MakeDict();
    d.SetString("id", e.id.ToString().View());
    d.SetInt64("r", e.refreshAt - now);
    d.SetInt64("exp", e.expiresAt - now);
  }
  m_ghosters.Dump(
      out.GetOrAddArray("ghosters"),
      [](const void* self, const SOObjId& id) {
        // The callback gets the container as a plain const pointer and has to cast it back to call
        // GetSO. An object that is not ready gives an empty text.
        ServerObject* so = static_cast<SV_SOContainer*>(const_cast<void*>(self))->GetSO(id, false);
        return so && so->IsReady() ? so->GetDescription() : StaticString<255>();
      },
      this);
}

// ---- frame ----

void SV_SOContainer::Update() {
  // Saving runs before the dirty set is processed, so a write queued by ProcessDirtySet starts in
  // the next Update at the earliest and can still take in changes made until then.
  UpdateTimers();
  SOStatsAdd(StringView("storage-size"), kStatsdMetricStorageSize, ObjectCount(), StringView("so=total"), true);
  const u64 ghosters = m_ghosters.LiveCount();
  SOStatsAdd(StringView("ghosters-count"), kStatsdMetricGhostersCount, ghosters, StringView(), true);
  ProcessSavingQueue();
  ProcessLoadingQueue();
  ProcessDirtySet();
  SendPendingNotifications();
  // Skipped during shutdown, so this pass cannot drop an ownership entry that a queued write still
  // needs to get past MayWrite.
  if (!m_shuttingDown) RunOwnagePass();
  const i64 now = SONow();
  Stats().Publish(now);
  RegistryStats().Publish(now);
}
