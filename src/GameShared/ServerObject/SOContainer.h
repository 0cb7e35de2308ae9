// `SOContainer`: the base of the one server-object container of a process (the client's
// CL_SOContainer, a back-end node's server container). It holds the table of live objects by id, the
// timer wheel that drives every object's save and suicide deadlines, the process's proto server, and
// `MakeCall`, the generic call of a server object's method by name. The derived containers decide how
// objects are found or created, loaded, ghosted, saved and called.
//
// Life: constructed (becomes `g_instance`) -> Init (timer wheel) -> frames of UpdateTimers and the
// derived container's work -> Shutdown or destruction (objects removed without Die: no PreDispose).
// Threads: the container, its objects and its timers belong to the thread that runs it; no locks.
// A container attached to a proto server goes before that server.
#pragma once
#include <memory>

#include "Core/Base/Types.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Function.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/ServerObject.h"
#include "Net/Proto/ProtoTypes.h"

class ProtoServer;

// Sends a request whose answer, or the failure to send it, reaches `done` exactly once. A send the
// server refuses maps to CONNECTION_LOST (ping timeout), SERVER_SHUTDOWN (stopped) or NETWORK.
PeerErrorCode SOSendRequest(ProtoServer& proto, ProtoMsgPtr msg, i16 expectedCode,
                            InplaceFunction<void(ErrorCode, ProtoMessage*)> done);

// Sends an `RPCP::Call` as a request: the future holds the answer's result, or its call error with
// the details the callee gave.
SOCallFuture SOSendCall(ProtoServer& proto, ProtoMsgPtr call);

// Deadlines of objects, by id: 65,536 slots of 128 ms each (about 2 h 20 min) and a heap beyond.
// Entries are never withdrawn; a tick that comes early finds nothing due and the object registers again.
class SOTimerWheel {
 public:
  static constexpr u32 kSlots = 65536;
  static constexpr i64 kSlotMs = 128;
  static constexpr i64 kReachMs = 8388607;  // the longest delay that still fits in the wheel
  static constexpr u32 kChunkIds = 10;

  void Init(i64 now);
  void Free();
  bool IsInitialised() const { return !m_heads.Empty(); }
  void Register(i64 deadline, const SOObjId& id);
  // The ids whose slots have passed by `now` (appended to `due`, in slot order).
  void Advance(i64 now, Vector<SOObjId>& due);
  i64 BaseTime() const { return m_baseTime; }
  u32 OverflowCount() const { return m_overflow.Size(); }

 private:
  static constexpr u32 kNone = 0xFFFFFFFFu;
  struct Chunk {
    SOObjId ids[kChunkIds];
    u32 count = 0;
    u32 next = kNone;
  };
  struct Overflow {
    i64 time;
    SOObjId id;
  };
  void PutInSlot(u32 slot, const SOObjId& id);
  u32 NewChunk();

  u32 m_current = 0;
  i64 m_baseTime = 0;
  Vector<u32> m_heads;  // first chunk of each slot
  Vector<u32> m_tails;  // last chunk of each slot
  Vector<Chunk> m_chunks;
  u32 m_freeChunks = kNone;
  Vector<Overflow> m_overflow;  // a min-heap by time
};

class SOContainer : public RttiBase {
 public:
  static ClassDescriptor s_class;
  static SOContainer* g_instance;

  SOContainer();
  ~SOContainer() override;
  SOContainer(const SOContainer&) = delete;
  SOContainer& operator=(const SOContainer&) = delete;

  virtual void Init();
  // Removes every object, last entry first, without callbacks.
  virtual void Shutdown();
  virtual ServerObject* GetOrCreateSO(const SOObjId& id, Dict&& initParams, u8 ghostingFlags);
  virtual ServerObject* GetOrCreateSO(const SOObjId& id);
  virtual bool HasSO(const SOObjId& id) { return GetSO(id, true) != nullptr; }
  virtual Future<SOAddress> FindOwner(const SOObjId& id);
  virtual void DumpState(Dict& out);
  // The call of a method on the object at the address; the base fails it with UNIMPLEMENTED.
  virtual SOCallFuture SendCall(const SOAddress& target, StringView method, Dict&& params, u8 ignoreResult);
  virtual void SendClientNotification(const SOAddress&, StringView, const Dict&) {}
  virtual void SendServerNotification(const SOAddress&, StringView, const Dict&) {}
  virtual void DropUnidentifiedLinks() {}
  virtual bool ShoudSOSuicide(ServerObject*) { return true; }
  virtual void PreDispose(ServerObject*) {}
  virtual void OnSODirty(ServerObject*) {}
  // An object of this container changed its loading state.
  virtual void OnSOLoadingStateChanged(ServerObject*) {}
  void NotifySODirty(ServerObject* so) { OnSODirty(so); }

  // The live object with exactly this id, or null; touch restarts its suicide countdown.
  ServerObject* GetSO(const SOObjId& id, bool touch);
  // Fires the object ticks that are due; once per frame.
  void UpdateTimers();
  void RegisterTimer(i64 deadline, const SOObjId& id);

  // A method of the object by name. Sent at once when the object is READY; otherwise sent from inside
  // its LoadingComplete, or failed with its loading error. A null object fails with SO_NOT_FOUND, and
  // so does a call whose object is gone when its loading ends.
  static SOCallFuture MakeCall(ServerObject* so, StringView method, Dict&& params, u8 ignoreResult = 0);

  // Table operations; inserting an id already present replaces its pointer.
  void Insert(ServerObject* so);
  bool Remove(const SOObjId& id);
  u32 ObjectCount() const { return m_objects.Size(); }
  ServerObject* ObjectAt(u32 i) const { return m_objects.At(i).value; }
  // Creates an object of the class named by the id's class hash; null, logged under the caller's
  // name ("<who>::GetOrCreateSO"), when the hash names no registered server-object class.
  static ServerObject* CreateObjectFor(const SOObjId& id, const char* who);

  ProtoServer* Proto() const { return m_proto; }
  // Null once the container has begun to go: continuations that may outlive it check this.
  const std::shared_ptr<SOContainer*>& AliveRef() const { return m_alive; }
  const SOTimerWheel& Timers() const { return m_timers; }

 protected:
  // Destroys and frees the object (it must no longer be in the table).
  static void DestroyObject(ServerObject* so);
  // First thing in every destructor of the family.
  void Detach() { *m_alive = nullptr; }
  // The proto server outlives the container: its handler and watch on the server go with it.
  void LeaveProto(ProtoHandler* handler, ProtoLinkWatcher* watcher);
  ProtoServer* m_proto = nullptr;

 private:
  HashMap<SOObjId, ServerObject*, SOObjIdHasher> m_objects;
  SOTimerWheel m_timers;
  Vector<SOObjId> m_due;
  std::shared_ptr<SOContainer*> m_alive = std::make_shared<SOContainer*>(this);
};
