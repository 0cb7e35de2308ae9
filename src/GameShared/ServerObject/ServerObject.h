// `ServerObject`: the base of every record-holding object of the back end (users, clans, parties ...).
// It keeps what every object has: its address, its lifecycle, loading and saving states, its mode
// (owned here or a ghost), ghosting flags, dirtiness with the save deadline, the suicide countdown
// and the waiters of `WhenLoaded`. Record classes override the field-level and persistence
// operations and add their method dispatch; containers (SOContainer.h) create, load and destroy them.
//
// Deadlines are signed milliseconds since the Unix epoch on the framework's clock (`SONow`); "never"
// is the largest 64-bit value. Threads: an object lives on the thread of its container; nothing here
// locks, and futures run their continuations synchronously, so `LoadingComplete` runs the waiters'
// continuations (and the calls queued behind them) before it returns.
#pragma once
#include "Core/Base/Types.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Futures/Future.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "Net/Proto/Principal.h"

class SOContainer;
struct SOGhostingRecord;

inline constexpr i64 kSONever = 0x7FFFFFFFFFFFFFFFll;

// Ghosting flags of requests, objects and ghosting records.
enum SOGhostingFlags : u8 {
  SOGF_FULL = 1,           // the subscriber receives the record and its replicas; clear: a bare ghost
  SOGF_NOTIFICATIONS = 2,  // the subscriber receives client notifications
};

// The framework's clock in Unix milliseconds; tests move it with SOSetClock (null: the system clock).
i64 SONow();
void SOSetClock(i64 (*clock)());

// `delay` scaled by a factor drawn from the shared generator within [1 - cf, 1 + cf]; cf <= 0 gives
// the delay itself (and draws nothing).
i64 SORandomizeDelay(i64 delay, f32 cf);

// On whose behalf and how a method is called.
struct SOCallContext {
  i32 kind = 1;
  Principal principal;
};

// The storage an object loads from and saves to. Process-wide, null in a process without one; the
// server container installs the PostgreSQL form.
class SOStorage {
 public:
  virtual ~SOStorage() = default;
  // The record of the id, OK with an empty Dict when there is none.
  virtual Future<Dict> LoadRecord(i32 table, u64 id) = 0;
  virtual ResultFuture SaveRecord(i32 table, i64 id, const Dict& record) = 0;
  static SOStorage* Instance();
  static void SetInstance(SOStorage* storage);
};

class ServerObject : public RttiBase {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kMaxWaiters = 32768;

  enum LifecycleState : u32 { UNKNOWN = 0, DISPOSING = 1, INITIAL_LOADING = 2, RELOADING = 3, READY = 4 };
  enum LoadingState : u32 {
    LS_UNKNOWN = 0,
    LS_LOOKING_UP = 1,
    LS_AWAITING_LOOKUP = 2,
    LS_PREPARING_REQUEST = 3,
    LS_AWAITING_RESPONSE = 4,
    LS_FINALIZING = 5,
    LS_RETRY_DELAY = 6,
    LS_ERR = 7,
  };
  enum SavingState : u32 { SS_UNKNOWN = 0, SS_PREPARING_REQUEST = 1, SS_AWAITING_RESPONSE = 2, SS_ERR = 3 };
  enum Mode : u32 { MODE_UNKNOWN = 0, MODE_NORMAL = 1, MODE_GHOST = 2 };

  static const char* LifecycleName(u32 state);
  static const char* LoadingName(u32 state);
  static const char* SavingName(u32 state);
  static const char* ModeName(u32 mode);

  ServerObject() = default;
  ~ServerObject() override;
  ServerObject(const ServerObject&) = delete;
  ServerObject& operator=(const ServerObject&) = delete;

  // ---- field-level operations: every record class overrides the ones whose base traps ----
  virtual i32 FieldIndexOf(const void* member) const;
  virtual i32 FieldIndexByName(StringView name) const;
  virtual void* FieldByName(StringView name);
  // A record field that holds an object id ("party", "lobby" of the per-user record), or null.
  virtual SOObjId* ObjIdFieldByName(StringView) { return nullptr; }
  virtual void SetFieldDirty(i32 index);
  virtual bool IsFieldDirty(i32 index) const;
  // Base: a save deadline that has passed becomes never; record classes also clear their dirty bits.
  virtual void OnDirtyPass();
  virtual void MarkAllDirty() {}
  virtual u32 DirtyFieldCount() const { return 0; }
  virtual f32 DirtyWeightOf(const void*) const { return 0.1f; }
  virtual bool HasUnsavedChanges() const { return false; }
  // Record form: base writes / reads "id" as the address text.
  virtual void WriteToDict(Dict& out) const;
  virtual bool ReadFromDict(const Dict& in);
  // The form sent to ghosts; base as the record form.
  virtual void WriteReplica(Dict& out) const { WriteToDict(out); }
  virtual bool ReadReplica(const Dict& in) { return ReadFromDict(in); }
  // The storage form; the filter, when given, accepts field names.
  virtual void WriteStorage(Dict&, bool (*)(StringView) = nullptr) const {}
  virtual void ReadStorage(const Dict&) {}
  // Partial replicas: the dirty fields only, their indexes into `indexes`; the count written.
  virtual u32 WriteDirtyFields(Dict&, Vector<u8>&, bool) const { return 0; }
  // For classes whose record writes its fields in index order: the dirty entries of that record
  // (field i is entry i of `all`), as WriteDirtyFields answers.
  u32 WriteDirtyEntries(const Dict& all, i32 fieldCount, Dict& out, Vector<u8>& indexes) const;
  virtual void ReadPartial(const Dict&, const u8*, u32) {}
  static constexpr const char* kCheatModFields = "Cheat_ModFields";
  virtual bool IsCheatMethod(StringView m) const { return m == StringView(kCheatModFields); }
  virtual bool IsListedMethod(StringView) const { return false; }
  virtual bool ShouldSuicide() { return true; }
  // The class's method table; base: "Cheat_ModFields" ({"set": Dict} through Cheat_ForceSetFields,
  // the result its ErrorCode; a cheat method, so callers need "so_manipulate"), INVALID_FUNCTION
  // for every other name.
  virtual SOCallFuture Dispatch(StringView method, Dict&& params, const SOCallContext& context);
  // OK for a server object calling, for a service address, or for a role with "so_manipulate";
  // ACCESS_DENIED otherwise.
  virtual ErrorCode CheckCallAccess(const SOCallContext& context);
  virtual void InvokeClientNotification(StringView, const Dict&) {}
  virtual void InvokeServerNotification(StringView, const Dict&) {}
  // A change of the member: marks it dirty, weighs it and arms the save deadline (owned objects only).
  virtual void MarkDirty(const void* member);
  virtual void OnLoadStateChanged(u32 previous);
  virtual void OnLoadingStateChanged(u32) {}
  virtual void OnSavingStateChanged(u32) {}
  // Loading failed: fails every waiter with the error and dies.
  virtual void OnLoadingError(ErrorCode error);
  virtual bool NeedsFinalizing() { return false; }
  virtual ResultFuture FinalizeLoading();
  virtual void OnGhosterAdded(SOGhostingRecord&) {}
  virtual void OnGhosterRemoved(SOGhostingRecord&, const PeerID&) {}
  virtual void OnDispose() {}
  // The principal this object calls other objects with.
  virtual void FillPrincipal(Principal& out) const;
  virtual void OnRequestSpam(const SOCallContext&) {}
  virtual void OnTimerTick();
  // Milliseconds from now to the object's next deadline (never: the largest value).
  virtual i64 NextTimerDelay(i64 now) const;
  virtual i32 StorageTableId() const { return 0; }
  // Writes the storage form to the storage; OK at once when the class is not persistent.
  virtual ResultFuture Save();
  // Reads the storage record into the object (looked up again by id when the answer comes).
  virtual ResultFuture LoadFromDb();
  virtual bool IsPersistent() const { return true; }

  // ---- state ----
  const SOAddress& GetId() const { return m_address; }
  void SetAddress(const SOAddress& address) { m_address = address; }
  u32 GetMode() const { return m_mode; }
  void SetMode(u32 mode) { m_mode = mode; }
  u32 GetLifecycleState() const { return m_lifecycle; }
  u32 GetLoadingState() const { return m_loadingState; }
  u32 GetSavingState() const { return m_savingState; }
  bool IsReady() const { return m_lifecycle == READY; }
  bool IsDisposing() const { return m_lifecycle == DISPOSING; }
  bool IsLoading() const { return m_lifecycle == INITIAL_LOADING || m_lifecycle == RELOADING; }
  bool IsError() const { return m_loadingState == LS_ERR; }
  ErrorCode LoadingError() const { return m_loadingError; }
  f32 GetDirtynessLevel() const { return m_dirtiness; }
  // Dirtiness of at least 1.0, or the save deadline reached.
  bool NeedsSaving() const;
  i64 SaveDeadline() const { return m_saveDeadline; }
  i64 SuicideDeadline() const { return m_suicideTimer; }
  i64 NextTimerTick() const { return m_nextTimerTick; }
  bool SuicideEnabled() const { return m_suicideEnabled; }
  u8 GhostingFlags() const { return m_ghostingFlags; }
  void SetGhostingFlags(u8 flags) { m_ghostingFlags = flags; }
  u8 RequestedGhostingFlags() const { return m_requestedGhostingFlags; }
  void SetRequestedGhostingFlags(u8 flags) { m_requestedGhostingFlags = flags; }
  Dict& InitialParameters() { return m_initParams; }
  Dict& ReplicaBaseline() { return m_replicaBaseline; }
  SOContainer* Owner() const { return m_owner; }
  void SetOwner(SOContainer* owner) { m_owner = owner; }
  // The dirtiness back to 0 (after a save took the changes).
  void ClearDirtiness() { m_dirtiness = 0.0f; }
  void AddDirtiness(f32 weight) { m_dirtiness += weight; }
  void ClearSaveDeadline() { m_saveDeadline = kSONever; }
  // "<address>:<mode>[:full|:bare][:l/l/s]", at most 255 characters.
  StaticString<255> GetDescription() const;
  const char* ClassName() const;

  // ---- loading ----
  void LoadingStarted();
  void LoadingComplete();
  void SetLoadingState(u32 state);
  void SetSavingState(u32 state);
  // Resolved with the id once READY, failed with the loading error, or pending until loading ends.
  Future<SOObjId> WhenLoaded();
  u32 WaiterCount() const { return m_waiters.Size(); }

  // ---- timers and end ----
  void StartSuicideCountdown();
  void StopSuicideCountdown();
  void ReinstallTimer() { ReinstallTimer(SONow()); }
  // With the clock read once by the caller.
  void ReinstallTimer(i64 now);
  void CancelTimers();
  // Disposes of the object: PreDispose of its container, then out of the table and destroyed.
  void Die(const char* reason);
  bool IsDying() const { return m_dying; }
  // Sets record fields by name (developer and administrator tools); INVALID_PARAMS when no key of
  // `changes` is a field the filter accepts.
  ErrorCode Cheat_ForceSetFields(const Dict& changes, bool (*filter)(StringView) = nullptr);

  // The container's Shutdown removes objects without callbacks.
  void ForceDisposingState() { m_lifecycle = DISPOSING; }

 private:
  void FailWaiters(ErrorCode error);

  u32 m_lifecycle = UNKNOWN;
  u32 m_loadingState = LS_UNKNOWN;
  u32 m_savingState = SS_UNKNOWN;
  u32 m_mode = MODE_UNKNOWN;
  Dict m_initParams;
  u8 m_ghostingFlags = 0;
  u8 m_requestedGhostingFlags = 0;
  SOAddress m_address;
  SOContainer* m_owner = nullptr;
  f32 m_dirtiness = 0.0f;
  i64 m_saveDeadline = kSONever;
  bool m_suicideEnabled = true;
  i64 m_suicideTimer = kSONever;
  i64 m_nextTimerTick = kSONever;
  Vector<PromiseWriter<SOObjId>> m_waiters;
  ErrorCode m_loadingError = ErrorCode::OK;
  Dict m_replicaBaseline;
  bool m_dying = false;
};
