// `CL_SORegistry`: this node's client of the registry service, which records for the whole back end
// which node owns which server object. It announces by heartbeats that the node's server-object
// service lives and which classes it is willing to own (the ownership filter `soReg_ownFilter`), asks
// who owns an object (`FindOrCreate`), confirms the objects it holds (`RefreshOwnage`) and gives up
// ownership of objects it disposes (`RemoveIfMine`).
//
// `SOOwnerRegistry` is what the server container asks, and the client remembers the registry's last word
// on each id it was asked about, so the container can ask "may I save X" before it writes a storage
// record: only an id last answered as owned here may be saved, never one the registry has since
// given to another node or reported as not owned.
//
// Modes: without a service address (the dedicated server) no heartbeat runs, the owner of everything is
// the first SOService peer, RefreshOwnage fails with INVALID_PARAMS and RemoveIfMine does nothing.
// With one, the heartbeat runs on the socket service's timer "CL_SORegistry::HB" every soReg_hbInterval
// ms while a leader is known, a quarter of that while none is.
//
// Filter text: "" own every class; "+*" every class; "-*" none; "+A,B" only A and B; "-A B" all but A
// and B; any other first character is an error and reads as "+". Names are split at "," and blanks,
// quoted names run to the matching quote; the first 512 characters and 2048 names are read. A name of
// 64 characters or more cannot be a class and is skipped with an error. DedicatedServerSO is never
// owned through the filter.
//
// Requests go through the proto server; a send it refuses fails the future at once (RequestSendError),
// an answer's error fails it with that error. Replies that arrive after the client is gone change
// nothing; futures still waiting when the client goes fail with OPERATION_CANCELLED. Main thread only (the thread of
// the ProtoServer and the socket service); no locks.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Futures/Future.h"
#include "Core/Futures/PromiseRef.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "Net/Proto/ProtoTypes.h"

class ProtoServer;
namespace Vesnor::async {
struct AsyncTimerContext;
}
using Vesnor::async::AsyncTimerContext;

struct RefreshOwnageOutcome {
  Vector<SOObjId> failed;    // not confirmed: the request did not reach the registry or failed
  Vector<SOObjId> notOwner;  // the registry says this node does not own them
};
using SOOwnageRefresh = RefreshOwnageOutcome;

// The registry's last word on an id, as this node heard it.
enum class SOOwnage : u8 {
  UNKNOWN,          // never asked, forgotten or given up
  OWNED_HERE,       // FindOrCreate named this node
  OWNED_ELSEWHERE,  // FindOrCreate named another node
  NOT_OWNED,        // RefreshOwnage reported it as not owned ("RegistryRepliedNotOwned")
};

const char* SOOwnageName(SOOwnage ownage);

// What a server container asks about ownership; CL_SORegistry is the node's implementation. The
// ownership queries have answers for implementations that keep nothing (a single-node stand-in
// overrides Ownage to say OWNED_HERE).
class SOOwnerRegistry {
 public:
  virtual ~SOOwnerRegistry() = default;
  // The owner's address; with assignOwner the registry may give an object without owner to this node.
  virtual Future<SOAddress> FindOrCreate(const SOObjId& id, bool assignOwner) = 0;
  // Fire and forget; the id is UNKNOWN from then on.
  virtual void RemoveIfMine(const SOObjId& id) = 0;
  virtual Future<RefreshOwnageOutcome> RefreshOwnage(const Vector<SOObjId>& ids) = 0;
  // The registry's last word on the id as this node heard it.
  virtual SOOwnage Ownage(const SOObjId&) const { return SOOwnage::UNKNOWN; }
  // Whether the filter lets this node own objects of the class (its 14-bit hash or the id's type word).
  virtual bool MayOwnClass(u16) const { return true; }
  // Drops what is remembered of the id (the container calls it when the object is gone).
  virtual void Forget(const SOObjId&) {}

  // May this node write the object's storage record now: only while the registry's last word is that
  // this node owns it.
  bool MaySave(const SOObjId& id) const { return Ownage(id) == SOOwnage::OWNED_HERE; }
};

class CL_SORegistry final : public SOOwnerRegistry {
 public:
  static constexpr u32 kFilterTextLimit = 512;
  static constexpr u32 kFilterTokenLimit = 2048;
  static constexpr i64 kFirstHeartBeatMs = 500;

  explicit CL_SORegistry(ProtoServer& server);
  ~CL_SORegistry() override;
  CL_SORegistry(const CL_SORegistry&) = delete;
  CL_SORegistry& operator=(const CL_SORegistry&) = delete;

  // Once, at start-up. An empty address selects the mode without registry; any other applies the filter
  // and starts the heartbeat (first after 500 ms).
  void SetServiceAddress(const SOAddress& address);
  // Re-reads soReg_ownFilter; rebuilds the class list only when the text changed.
  void ApplyOwnFilter();
  // The leader while it is this node or linked; else the first SV_SORegistry address known (local
  // services first); empty when none.
  SOAddress GetLeaderAddress() const;
  void SendHeartBeat();
  // soReg_hbInterval while a leader is known, a quarter of it otherwise; at least 1 ms.
  i64 NextHeartBeatPeriodMs() const;

  // assignOwner goes out as 0 or 1 (always 0 for DedicatedServerSO ids).
  Future<SOAddress> FindOrCreate(const SOObjId& id, bool assignOwner) override;
  Future<RefreshOwnageOutcome> RefreshOwnage(const Vector<SOObjId>& ids) override;
  void RemoveIfMine(const SOObjId& id) override;
  SOOwnage Ownage(const SOObjId& id) const override;
  bool MayOwnClass(u16 classHash) const override;
  void Forget(const SOObjId& id) override;

  const SOAddress& Leader() const { return m_leader; }
  const SOAddress& ServiceAddress() const { return m_serviceAddress; }
  const Vector<u16>& ClassList() const { return m_classList; }
  bool Exclusive() const { return m_exclusive; }
  bool HeartBeatRunning() const { return m_hbTimer != nullptr; }
  static u16 DedicatedServerClassHash();

 private:
  struct RefreshWaiter {
    PromiseWriter<RefreshOwnageOutcome> writer;
    Vector<SOObjId> ids;
  };
  using AnswerFn = void (*)(CL_SORegistry& self, u32 waiter, ErrorCode code, ProtoMessage* answer);

  bool HasRegistry() const { return m_serviceAddress.IsPresent(); }
  u32 NextWaiter();
  void OnHeartBeatTimer();
  void ArmHeartBeat(i64 delayMs);
  void ParseFilter(const char* text, u32 length);
  void InsertClass(u16 hash);
  void SetOwnage(const SOObjId& id, SOOwnage ownage);
  // Sends the request from {own peer, {13, 0}}; the answer (or a failure after the send) goes to fn
  // with the waiter number, while the client lives.
  PeerErrorCode Request(const SOAddress& target, ProtoMsgPtr msg, u16 answerCode, u32 waiter, AnswerFn fn);
  static void OnHeartBeatAnswer(CL_SORegistry& self, u32 waiter, ErrorCode code, ProtoMessage* answer);
  static void OnFindAnswer(CL_SORegistry& self, u32 waiter, ErrorCode code, ProtoMessage* answer);
  static void OnRefreshAnswer(CL_SORegistry& self, u32 waiter, ErrorCode code, ProtoMessage* answer);
  static void OnRemoveAnswer(CL_SORegistry& self, u32 waiter, ErrorCode code, ProtoMessage* answer);
  void CompleteFind(u32 waiter, Result<SOAddress>&& result);
  void CompleteRefresh(u32 waiter, ErrorCode code, ProtoMessage* answer);

  ProtoServer& m_server;
  PromiseRef m_selfRef;
  AsyncTimerContext* m_hbTimer = nullptr;
  SOAddress m_leader;
  SOAddress m_serviceAddress;
  SOAddress m_heartBeatTarget;  // the address the heartbeat in flight went to, for its failure log
  u32 m_filterHash = 0;
  bool m_filterApplied = false;
  Vector<u16> m_classList;  // sorted, no duplicates
  bool m_exclusive = false;
  HashMap<SOObjId, SOOwnage, SOObjIdHasher> m_ownage;
  HashMap<u32, PromiseWriter<SOAddress>> m_findWaiters;  // with the id asked for in m_findIds
  HashMap<u32, SOObjId> m_findIds;
  HashMap<u32, RefreshWaiter> m_refreshWaiters;
  u32 m_nextWaiter = 0;
};
