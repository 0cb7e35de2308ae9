// `SV_SOContainer`: the server-object container of a back-end node. It creates objects on demand,
// asks the registry who owns each one, reads owned objects from storage or asks the owner for a
// ghost, drives every object through its loading steps in the loading queue, and writes changed
// owned objects through the dirty set and the saving queue.
//
// Safe forms kept here: a failed write is retried with a growing delay (only a permanent error
// leaves the object in ERR, where it dies); an object whose ownership is lost is never written
// again; shutdown drains the writes (`BeginShutdown`, then `Update` until `Drained`) before the
// storage stops.
//
// Threads: the node's service thread runs Update, the storage answers and every continuation.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Containers/HashMap.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "GameShared/ServerObject/AuthTokenSigning.h"
#include "GameShared/ServerObject/GhostingSubscriptionStorage.h"
#include "GameShared/ServerObject/SOContainer.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SORegistry.h"
#include "Net/Proto/ProtoTypes.h"

// The registry of a single node: every object is owned by whoever asks. Stands in for the registry
// service where none runs (one-node set-ups and tests).
class SOSelfOwnerRegistry : public SOOwnerRegistry {
 public:
  explicit SOSelfOwnerRegistry(PeerID self) : m_self(static_cast<PeerID&&>(self)) {}
  Future<SOAddress> FindOrCreate(const SOObjId& id, bool assignOwner) override;
  void RemoveIfMine(const SOObjId&) override {}
  Future<SOOwnageRefresh> RefreshOwnage(const Vector<SOObjId>&) override;
  SOOwnage Ownage(const SOObjId&) const override { return SOOwnage::OWNED_HERE; }

 private:
  PeerID m_self;
};

// Runs a configuration text in the process's script state with the global "services" = {role name};
// an empty text is no change. False, logged with the script's error, when it does not compile or run.
bool ApplyLuaConfig(StringView text, u32 role);

class SOCallStats;
class SOReplicaStats;

// Who counts the node's users for GetOnlineCount: the presence objects' owner installs one
// (`SV_SOContainer::SetOnlineCounter`); without one a node answers zeros.
class SOOnlineCounter {
 public:
  virtual ~SOOnlineCounter() = default;
  // Users online and users in a battle; the distinct machine count stays 0.
  virtual SOOnlineCount CountOnline() const = 0;
};
class StatsTable;

// Into the container's "SO" table: a counter, or a gauge keeping the period's largest value.
void SOStatsAdd(StringView name, i32 metric, u64 value, StringView tag, bool gauge);
// One "<key>=<code>,so=<class>" count of the metric to statsd at once.
void SOStatsdCount(i32 metric, StringView code, u16 classHash, const char* key);

class SV_SOContainer : public SOContainer, public ProtoHandler, public ProtoLinkWatcher {
 public:
  static ClassDescriptor s_class;
  static constexpr i64 kStatsPeriodMs = 10000;
  static constexpr u32 kStatsEntries = 64;

  // The process's "SO" table (64 entries, published every 10 s from Update; registered with statsd
  // under the category "so" at Init): gauges "queue-len" (tags "type=loading", "type=saving"),
  // "storage-size" ("so=total") and "ghosters-count", counters "queue-pushes" ("type=loading,so=<class>")
  // and "replica-bytes" ("direction=out,so=<class>"). A tag that would take a place beyond the table's
  // room is dropped with one error line. Event counters with error codes in their tags ("load-error",
  // "save-error", "load-retry"), the saving queue's "queue-pushes" ("type=saving,so=<class>", one per
  // ask, also when nothing is added) and the "load-timing" timing go to statsd at once.
  static StatsTable& Stats();
  // The "SOReg" table, of the same room and period: registered with statsd under the category "soreg"
  // at Init and published with "SO" at the end of each Update. Nothing adds to it yet.
  static StatsTable& RegistryStats();
  static constexpr i64 kOwnershipMs = 300000;
  static constexpr i64 kOwnageRefreshMs = 75000;
  static constexpr i64 kSaveRetryFirstMs = 1000;
  static constexpr i64 kSaveRetryMaxMs = 60000;

  struct LoadingQueueEntry {
    i64 m_timer;  // give up at this time
    SOObjId id;
  };
  struct OwnedEntry {
    SOObjId id;
    i64 refreshAt;
    i64 expiresAt;
  };

  SV_SOContainer();
  ~SV_SOContainer() override;

  void Init() override;
  void Shutdown() override;
  ServerObject* GetOrCreateSO(const SOObjId& id, Dict&& initParams, u8 ghostingFlags) override;
  ServerObject* GetOrCreateSO(const SOObjId& id) override;
  Future<SOAddress> FindOwner(const SOObjId& id) override;
  SOCallFuture SendCall(const SOAddress& target, StringView method, Dict&& params, u8 ignoreResult) override;
  // No object dies of its countdown while anyone ghosts it.
  bool ShoudSOSuicide(ServerObject* so) override;
  void PreDispose(ServerObject* so) override;
  void OnSODirty(ServerObject* so) override;
  void OnSOLoadingStateChanged(ServerObject*) override { m_loadingPassNeeded = true; }
  // Queued for the end of the frame: to the clients that ghost the object with notifications, and
  // as one rebound to every relaying server that does.
  void SendClientNotification(const SOAddress& address, StringView name, const Dict& params) override;
  // To the object on this node, which runs it and passes it on to the servers that ghost it.
  void SendServerNotification(const SOAddress& address, StringView name, const Dict& params) override;
  void SendPendingNotifications();
  void DumpState(Dict& out) override;

  // Attaches the proto server: the framework's sets, this handler for SOContainerP messages to the
  // object service and to server objects and for calls to server objects, SOService among the
  // served ids, and the watch of links that serve the dedicated, object or client object services.
  void SetProto(ProtoServer* proto);
  void SetTokenVerifier(SOTokenVerifier* verifier) { m_tokenVerifier = verifier; }
  void SetRegistry(SOOwnerRegistry* registry) { m_registry = registry; }
  void SetStartupComplete(bool done) {
    m_startupComplete = done;
    m_loadingPassNeeded = true;
  }
  void SetDefaultGhostingFlags(u8 flags) { m_defaultGhostingFlags = flags; }
  // The replica statistics collector (null: none); fed while so_collectReplicaStats is on.
  void SetReplicaStats(SOReplicaStats* stats) { m_replicaStats = stats; }
  // The call statistics collector (null: none); fed while so_collectSOCallStats is on.
  void SetCallStats(SOCallStats* stats) { m_callStats = stats; }
  void SetOnlineCounter(const SOOnlineCounter* counter) { m_onlineCounter = counter; }
  // A SystemNotification of that type and parameter to every ready client link; the number sent.
  u32 BroadcastSystemNotification(i32 notificationType, i64 param);
  // The object's dispatch, measured when a call collector is installed (flags of SOCallRecord).
  SOCallFuture DispatchMeasured(ServerObject* so, StringView method, Dict&& params, const SOCallContext& context,
                                u32 flags);

  // One service frame: timers, saving queue, loading queue, dirty set, ownage refresh.
  void Update();
  // Pops every load, kills every object (owned ones with changes write without being awaited).
  void Reset();
  // Takes no new objects and queues a write of every owned object with changes; Update then drains
  // the writes (retrying failures) until Drained. What is not written by then is logged by Reset.
  void BeginShutdown();
  bool Drained() const { return SavingQueueSize() == 0 && m_detachedSaves == 0; }
  bool ShuttingDown() const { return m_shuttingDown; }

  // Loading queue.
  void PushIntoLoadingQueue(ServerObject* so);
  void PopFromLoadingQueue(const SOObjId& id, ErrorCode code);
  void PopAllFromLoadingQueue(ErrorCode code);
  void ProcessLoadingQueue();
  bool IsInLoadingQueue(const SOObjId& id) const;
  u32 LoadingQueueSize() const { return m_loadingIndex.Size(); }
  void ReleaseRetriesNow() { m_nextRetryTick = 0; }

  // Dirty set and saving queue.
  void PushIntoSavingQueue(ServerObject* so);
  void ProcessSavingQueue();
  void ProcessDirtySet();
  void ProcessDirtySO(ServerObject* so);
  void RemoveFromSavingQueue(const SOObjId& id, bool all);
  u32 SavingQueueSize() const { return m_savingQueue.Size() - m_savingHoles; }
  u32 DirtySetSize() const { return m_dirtySet.Size(); }
  // Attempts of the current write retry of the object (0 when none waits).
  u32 SaveRetryAttempts(const SOObjId& id) const;

  // Ghosting (subscribers of objects owned or relayed here).
  ErrorCode CheckGhostAccess(const SOAddress& subscriber, const SOObjId& id) const;
  ErrorCode AddGhoster(const SOAddress& subscriber, const SOObjId& id, i32 kind, u8 flags);
  void RemoveGhoster(const SOAddress& subscriber, const SOObjId& id);
  u32 GhosterCount(const SOObjId& id) const;
  // A ghost here needs what its callers and subscribers need: gaining full data reloads it, other
  // changes ask the owner again with the new flags.
  void TryUpdateGhostingFlags(ServerObject* so);
  // A ready ghost loads again from the owner look-up on (its owner went, or more is wanted of it).
  void ReloadFromLookUp(ServerObject* so);
  // Inbound links that never said who they are (role 0, not yet going) are closed.
  void DropUnidentifiedLinks() override;
  // The record to its subscriber: full the first time, then the changed fields as a diff.
  void SendSoReplica(ServerObject* so, SOGhostingRecord& record, bool originDied);
  void OnPeerConnected(ProtoLink& link);
  void OnPeerDisconnected(ProtoLink& link);
  // The principal of a logged-in client link; null when the link never logged in.
  const Principal* PeerPrincipal(const PeerID& peer) const;
  // Whether a message of the link may bring the object in: OK when it is live here; otherwise
  // SERVER_UNAVAILABLE while the loading queue holds so_loadingQueueLimit objects or, for a client
  // link, when its budget of loads (so_peerLoadBurst, refilled at so_peerLoadRate a second) is spent.
  // An admitted load of a client link takes one from its budget.
  ErrorCode AdmitLoad(const ProtoLink& link, const SOObjId& id);

  // ProtoHandler and ProtoLinkWatcher.
  PeerErrorCode Handle(ProtoLink& link, ProtoMessage& message) override;
  void OnLinkReady(ProtoLink& link) override { OnPeerConnected(link); }
  void OnLinkClosing(ProtoLink& link, bool) override { OnPeerDisconnected(link); }

  // Ownership.
  bool IsOwnedHere(const SOObjId& id) const;
  bool MayWrite(const SOObjId& id) const;
  void ForgetOwnership(ServerObject* so);
  void RunOwnagePass();
  const Vector<OwnedEntry>& Owned() const { return m_owned; }

 private:
  const PeerID& MyPeer() const;
  ServerObject* HandleLoadingStepError(const SOObjId& id, ErrorCode code, u32 expected, const char* step);
  void StartLookUp(ServerObject* so);
  void OnLookedUp(const SOObjId& id, ErrorCode code, const SOAddress& owner);
  void OnWantGhostAnswer(const SOObjId& id, ErrorCode code);
  void StartLoad(ServerObject* so);
  void OnLoaded(const SOObjId& id, ErrorCode code);
  void OnFinalized(const SOObjId& id, ErrorCode code);
  void StartSave(ServerObject* so);
  void OnSaved(const SOObjId& id, ErrorCode code);
  void RegistryLogic(Vector<SOObjId> sent, Result<SOOwnageRefresh>& outcome);
  i32 OwnedIndex(const SOObjId& id) const;
  void CompactLoadingQueue();
  void AppendToSavingQueue(const SOObjId& id);
  bool RemoveFirstFromSavingQueue(const SOObjId& id);
  u32 SavingOccurrences(const SOObjId& id) const;
  void CompactSavingQueue();
  void ClearSavingQueue();
  void DropOwnedEntry(const SOObjId& id);

  bool IsServerLink(const ProtoLink& link) const;
  PeerErrorCode HandleLogIn(ProtoLink& link, SOContainerP::CL_LogIn& msg);
  void StartSessionCalls(const AuthToken& token, i32 macHash);
  PeerErrorCode HandleCall(ProtoLink& link, ProtoMessage& msg, RPCCallBody& body, bool ignoreResult);
  void Answer(const ProtoMessage& request, ErrorCode code);
  void ReplicateToGhosters(ServerObject* so, bool originDied);
  // so_debugSendDelay: a replica of the class that so_debugSendDelayFilter names leaves that many
  // seconds late from a one-shot service timer (taken over: true); false sends it at once.
  bool DelayReplicaForDebug(ServerObject* so, ProtoMsgPtr& msg);

  struct PendingNotification {
    SOAddress target;
    ProtoMsgPtr message;
  };
  Vector<PendingNotification> m_pendingNotifications;

  struct SaveRetry {
    i64 at;
    u32 attempts;
  };

  Vector<LoadingQueueEntry> m_loadingQueue;             // push order; popped entries are holes (zero id)
  HashMap<SOObjId, u32, SOObjIdHasher> m_loadingIndex;  // live entries: id -> place in the queue
  u32 m_loadingHoles = 0;
  i64 m_nextRetryTick = 0;
  // A pass over the loading queue acts only on a changed loading state, a new or gone entry, a start-up
  // change, released retries or an expired timer: without any of them it is skipped, so that thousands of
  // objects waiting for their rows cost nothing per frame.
  bool m_loadingPassNeeded = false;
  i64 m_loadingEarliestTimer = 0;
  // The saving queue in push order. A removed entry leaves a hole (zero id) and the holes are squeezed
  // out once they are half of it; the index finds an id's (at most two) places, so that neither a
  // push nor an answer walks the queue. A pass starts at the first entry that may need a step: those
  // before it are holes or writes in flight, which only their answer changes.
  struct SavingSlots {
    u32 at[2] = {0, 0};
    u32 count = 0;
  };
  Vector<SOObjId> m_savingQueue;
  HashMap<SOObjId, SavingSlots, SOObjIdHasher> m_savingIndex;
  u32 m_savingHoles = 0;
  u32 m_saveScanFrom = 0;
  bool m_savePassNeeded = false;
  bool m_inSavingPass = false;
  i64 m_saveEarliestRetry = INT64_MAX;
  HashMap<SOObjId, u8, SOObjIdHasher> m_dirtySet;
  HashMap<SOObjId, SaveRetry, SOObjIdHasher> m_saveRetries;
  Vector<OwnedEntry> m_owned;  // by class hash, then object id
  SOOwnerRegistry* m_registry = nullptr;
  SOTokenVerifier* m_tokenVerifier = nullptr;
  GhostingSubscriptionStorage m_ghosters;
  // A logged-in client link: whom it is, and its budget of loads.
  struct PeerRecord {
    Principal principal;
    f64 loadBudget = 0;
    i64 budgetAt = 0;  // when the budget was last refilled
    u64 refusedLoads = 0;
  };
  HashMap<PeerID, PeerRecord, PeerIDHasher> m_peers;
  u64 m_queueFullRefusals = 0;
  bool m_watching = false;
  i64 m_nextOwnageTick = 0;
  u32 m_detachedSaves = 0;  // writes of objects that died, still in flight
  bool m_resetting = false;
  bool m_shuttingDown = false;
  bool m_startupComplete = false;
  u8 m_defaultGhostingFlags = 0;
  SOReplicaStats* m_replicaStats = nullptr;
  SOCallStats* m_callStats = nullptr;
  const SOOnlineCounter* m_onlineCounter = nullptr;
  // Continuations may outlive the container: they check this first.
  std::shared_ptr<SV_SOContainer*> m_self = std::make_shared<SV_SOContainer*>(this);
};
