/*
 * Moves a record-holding object through loading, change, timed saving and removal, and gives
 * record classes default behaviour to override. A load passes from LoadingStarted through the
 * loading states to LoadingComplete, which answers the waiters, or to OnLoadingError, which fails
 * them and destroys the object. Changes enter through MarkDirty, which raises the dirtiness and
 * sets a save deadline; that deadline and the suicide countdown share one pending tick, armed by
 * ReinstallTimer and handled in OnTimerTick. The container is told of changes and ticks and finds
 * objects by id, because an object can be destroyed inside a callback. After Die returns, the
 * object must not be touched.
 */
#include "GameShared/ServerObject/ServerObject.h"

#include <atomic>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/GameIdentity.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/Clock.h"
#include "GameShared/ServerObject/SOContainer.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "Net/Analytics.h"

DURN_RTTI_CLASS(ServerObject, RttiBase);

namespace {

// Relaxed order is enough because only the pointer itself is exchanged; no other data is published
// with it.
std::atomic<i64 (*)()> g_clock{nullptr};
// Borrowed: SetInstance neither frees the previous storage nor takes over the new one, so whoever
// installs it must keep it alive.
SOStorage* g_storage = nullptr;

constexpr u32 kPrivilegeSoManipulate = 23;

// Every name table below is indexed by enum value, so its order and count must follow the enum in
// the header; a value past the end gives an empty name instead of a read outside the table.
const char* NameIn(const char* const* names, u32 count, u32 value) { return value < count ? names[value] : ""; }

// Milliseconds from now to a deadline, "never" staying never.
i64 Until(i64 deadline, i64 now) { return deadline == kSONever ? kSONever : deadline - now; }

}  // namespace

i64 SONow() {
  // Loaded once into a local, so a clock swapped on another thread cannot become null between the
  // test and the call.
  i64 (*clock)() = g_clock.load(std::memory_order_relaxed);
  return clock ? clock() : GetUnixTimeMs();
}

void SOSetClock(i64 (*clock)()) { g_clock.store(clock, std::memory_order_relaxed); }

// The draw is scaled to 0..1 and stretched over the spread: with cf 0.15 the factor lies between
// 0.85 and 1.15, so a delay of 1000 becomes 850 to 1150. The negated test also returns the plain
// delay for a NaN spread.
i64 SORandomizeDelay(i64 delay, f32 cf) {
  if (!(cf > 0.0f)) return delay;
  const u32 s = SharedRandom::Step();
  // In 32-bit floating point and in this order, so every process draws the same delays.
  const f32 factor = ((1.0f + cf) - (1.0f - cf)) * f32(s - 1u) * 2.3283064365386963e-10f + (1.0f - cf);
  // A 32-bit float holds whole milliseconds exactly only up to 16777216 (about 4.6 hours); longer
  // delays are rounded before scaling. The cast then drops the fraction.
  return i64(factor * f32(delay));
}

SOStorage* SOStorage::Instance() { return g_storage; }
void SOStorage::SetInstance(SOStorage* storage) { g_storage = storage; }

const char* ServerObject::LifecycleName(u32 state) {
  static const char* const kNames[] = {"UNKNOWN", "DISPOSING", "INITIAL_LOADING", "RELOADING", "READY"};
  return NameIn(kNames, 5, state);
}
const char* ServerObject::LoadingName(u32 state) {
  static const char* const kNames[] = {"UNKNOWN",           "LOOKING_UP", "AWAITING_LOOKUP", "PREPARING_REQUEST",
                                       "AWAITING_RESPONSE", "FINALIZING", "RETRY_DELAY",     "ERR"};
  return NameIn(kNames, 8, state);
}
const char* ServerObject::SavingName(u32 state) {
  static const char* const kNames[] = {"UNKNOWN", "PREPARING_REQUEST", "AWAITING_RESPONSE", "ERR"};
  return NameIn(kNames, 4, state);
}
const char* ServerObject::ModeName(u32 mode) {
  static const char* const kNames[] = {"UNKNOWN", "NORMAL", "GHOST"};
  return NameIn(kNames, 3, mode);
}

ServerObject::~ServerObject() {
  if (so_debugStates.Int()) CORE_LOG(LOG_INFO, "ServerObject::~ServerObject: %s (%p)", GetDescription().c_str(), this);
  CancelTimers();
  // An object is destroyed only after it left its container's table.
  CORE_CHECK(!m_owner || m_owner->GetSO(m_address.objId, false) != this);
}

// ---- field-level operations of the base: record classes must override these ----

i32 ServerObject::FieldIndexOf(const void*) const {
  // A string literal is never null, so its negation is false and the check fails whenever this
  // line is reached, with the text naming the missing override.
  CORE_CHECK(!"ServerObject::FieldIndexOf not overridden");
  return 0;
}
i32 ServerObject::FieldIndexByName(StringView) const {
  CORE_CHECK(!"ServerObject::FieldIndexByName not overridden");
  return 0;
}
// Null instead of a failed check: Cheat_ForceSetFields takes it as "no such member" and marks
// nothing dirty for that name.
void* ServerObject::FieldByName(StringView) { return nullptr; }
void ServerObject::SetFieldDirty(i32) { CORE_CHECK(!"ServerObject::SetFieldDirty not overridden"); }
bool ServerObject::IsFieldDirty(i32) const {
  CORE_CHECK(!"ServerObject::IsFieldDirty not overridden");
  return false;
}

u32 ServerObject::WriteDirtyEntries(const Dict& all, i32 fieldCount, Dict& out, Vector<u8>& indexes) const {
  // At most 256 fields, because each index is stored in one byte (0 to 255). The record may hold
  // further entries after the fields; they are not looked at.
  CORE_CHECK(fieldCount >= 0 && u32(fieldCount) <= all.Count() && fieldCount <= 256);
  u32 n = 0;
  for (i32 i = 0; i < fieldCount; ++i)
    if (IsFieldDirty(i)) {
      // With fields 0 and 3 dirty out of five, `out` gains those two entries, `indexes` gains 0
      // and 3, and the answer is 2.
      out.SetValue(all.KeyAt(u32(i)).Key(), all.ValueAt(u32(i)));
      indexes.PushBack(u8(i));
      ++n;
    }
  return n;
}

void ServerObject::OnDirtyPass() {
  // A deadline still ahead survives the pass, so the save it stands for is not lost.
  if (m_saveDeadline != kSONever && m_saveDeadline <= SONow()) m_saveDeadline = kSONever;
}

void ServerObject::WriteToDict(Dict& out) const { out.SetString("id", m_address.ToString().View()); }

bool ServerObject::ReadFromDict(const Dict& in) {
  // Reset before parsing, so the previous address is gone even when the text does not parse. A
  // caller that must keep the object's identity copies the address first, as Cheat_ForceSetFields
  // does.
  m_address.Reset();
  const char* text = in.GetString("id", "");
  return m_address.Parse(StringView(text));
}

SOCallFuture ServerObject::Dispatch(StringView method, Dict&& params, const SOCallContext&) {
  if (method == StringView(kCheatModFields)) {
    const DictValue* set = params.Find("set");
    // A missing "set" and one that is not a Dict both end as null here and get the same answer.
    const Dict* changes = set ? set->AsDict() : nullptr;
    if (!changes) {
      CORE_LOG(LOG_WARNING, "ServerObject::Cheat_ModFields: %s: \"set\" is not an object", GetDescription().c_str());
      return MakeFailedFuture<DictValue>(ErrorCode::INVALID_PARAMS);
    }
    const ErrorCode code = Cheat_ForceSetFields(*changes);
    if (code != ErrorCode::OK) return MakeFailedFuture<DictValue>(code);
    return MakeReadyValueFuture(DictValue::FromInt(i32(code)));
  }
  return MakeFailedFuture<DictValue>(ErrorCode::INVALID_FUNCTION);
}

ErrorCode ServerObject::CheckCallAccess(const SOCallContext& context) {
  const Principal& p = context.principal;
  // The type that FillPrincipal writes for a calling server object.
  if (p.pt == 2) return ErrorCode::OK;
  // A service address calls with any rights; an unset address (type 0) is no service.
  const u16 type = p.netObjId.objId.idType;
  // Service types have the two top bits of the 16-bit type clear, that is, they lie below 0x4000:
  // 0x0005 passes, while 0x4001 goes on to the role test.
  if ((type & 0xC000) == 0 && type != SVC_UNKNOWN) return ErrorCode::OK;
  if (UserRolesContainer* roles = UserRolesContainer::Instance())
    if (!p.role.Empty() && roles->FindRole(p.role).Has(kPrivilegeSoManipulate)) return ErrorCode::OK;
  return ErrorCode::ACCESS_DENIED;
}

void ServerObject::MarkDirty(const void* member) {
  // Ghosts and objects being disposed of gather no dirtiness, so they never arm a save from here.
  if (m_mode != MODE_NORMAL || m_lifecycle == DISPOSING || !member) return;
  SetFieldDirty(FieldIndexOf(member));
  // The weight is added on each call, even for a field already dirty. At the base weight of 0.1,
  // about ten changes reach the 1.0 at which NeedsSaving answers true without waiting for the
  // deadline.
  m_dirtiness += DirtyWeightOf(member);
  if (m_owner) m_owner->OnSODirty(this);
  if (!(m_dirtiness > 0.0f)) return;
  i64 delay = so_dirtySaveDelay.Int();
  // Lightly changed objects may wait longer: with a delay of 1000 and a multiplier of 3, a level
  // at or below the threshold gives 3000.
  if (m_dirtiness <= so_lowDirtynessThreashhold.Float()) delay = i64(f32(delay) * so_lowDirtynessSaveDelayMul.Float());
  const i64 now = SONow();
  // An earlier deadline wins: a later change never pushes a save further away. A deadline within the
  // plain delay stays without a draw; one beyond it (randomised up to 15 % over) gives way only to an
  // earlier new one.
  if (m_saveDeadline != kSONever && m_saveDeadline - now <= delay) return;
  // With a delay of 5000, a deadline 4000 away has already returned above. One 5600 away is
  // replaced by a draw of 4900 but kept against a draw of 5700.
  const i64 candidate = now + SORandomizeDelay(delay, so_timerDeviateCf.Float());
  if (m_saveDeadline != kSONever && m_saveDeadline <= candidate) return;
  m_saveDeadline = candidate;
  ReinstallTimer(now);
}

// Takes effect only outside loading and disposal, since StartSuicideCountdown returns at once in
// those states.
void ServerObject::OnLoadStateChanged(u32) { StartSuicideCountdown(); }

void ServerObject::OnLoadingError(ErrorCode error) {
  CORE_LOG(LOG_ERROR, "ServerObject::OnLoadingError: %s, %s", GetDescription().c_str(), ErrorCodeName(error));
  SetLoadingState(LS_ERR);
  CORE_CHECK(error != ErrorCode::OK);
  CORE_CHECK(m_loadingError == ErrorCode::OK);
  // Stored before the waiters fail, so a continuation that calls WhenLoaded again gets this error
  // at once.
  m_loadingError = error;
  // Must come before Die, which fails whatever waiters remain with the general SO_LOADING_ERROR
  // and so would hide the real cause.
  FailWaiters(error);
  Die("OnLoadingError");
}

ResultFuture ServerObject::FinalizeLoading() {
  CORE_CHECK(!"ServerObject::FinalizeLoading not overridden");
  return MakeOkResultFuture();
}

void ServerObject::FillPrincipal(Principal& out) const {
  // The caller passes a principal that does not already have both fields set; they are overwritten
  // below.
  CORE_CHECK(!(out.pt != 0 && out.at != 0));
  out.pt = 2;
  out.at = 3;
  out.netObjId = m_address;
}

i64 ServerObject::NextTimerDelay(i64 now) const {
  const i64 save = Until(m_saveDeadline, now);
  const i64 suicide = Until(m_suicideTimer, now);
  // Zero or negative when a deadline has already passed; ReinstallTimer raises that to one
  // millisecond.
  return save < suicide ? save : suicide;
}

void ServerObject::OnTimerTick() {
  if (m_lifecycle == DISPOSING) return;
  const i64 now = SONow();
  // Forgets the tick that has just fired, so that ReinstallTimer can register a new one. A tick
  // arriving early, left over from an older registration, leaves the pending one in place.
  if (m_nextTimerTick != kSONever && m_nextTimerTick <= now) m_nextTimerTick = kSONever;
  if (m_saveDeadline != kSONever && m_saveDeadline <= now) {
    // The deadline is about to be cleared, so the need to save moves into the dirtiness: 0.1
    // becomes 1.1, and NeedsSaving stays true until the level is cleared.
    m_dirtiness += 1.0f;
    m_saveDeadline = kSONever;
    if (m_owner) m_owner->OnSODirty(this);
  }
  if (!m_suicideEnabled) m_suicideTimer = kSONever;
  if (!m_suicideEnabled || m_suicideTimer == kSONever || m_suicideTimer > now) {
    ReinstallTimer(now);
    return;
  }
  // Both the container and the object must agree; a refusal by the container means the object is
  // not asked.
  if ((!m_owner || m_owner->ShoudSOSuicide(this)) && ShouldSuicide()) {
    m_suicideTimer = kSONever;
    if (so_traceTimers.Int())
      CORE_LOG(LOG_INFO, "ServerObject::OnTimerTick: %s, m_suicideTimer.Expired()", GetDescription().c_str());
    Die("OnTimerTick: m_suicideTimer.Expired()");
    // The object no longer exists here, so no member may be read after Die.
    return;
  }
  if (so_traceTimers.Int())
    CORE_LOG(LOG_INFO, "ServerObject::OnTimerTick: %s, m_suicideTimer.Expired() but !m_owner->ShoudSOSuicide( this )",
             GetDescription().c_str());
  // A refusal begins a whole new countdown; an expired deadline left in place would tick again
  // after a millisecond.
  StartSuicideCountdown();
  // StartSuicideCountdown returns early while the object is loading, and a pending save deadline
  // still needs its tick then.
  ReinstallTimer();
}

ResultFuture ServerObject::Save() {
  if (!IsPersistent()) return MakeOkResultFuture();
  SOStorage* storage = SOStorage::Instance();
  if (!storage) return MakeResultFuture(ErrorCode::DATABASE);
  Dict record;
  // The record holds the values of this moment. Dirtiness, deadline and saving state are left as
  // they are, for the caller to update.
  WriteStorage(record);
  return storage->SaveRecord(StorageTableId(), i64(m_address.objId.id64), record);
}

ResultFuture ServerObject::LoadFromDb() {
  if (!IsPersistent()) return MakeOkResultFuture();
  SOStorage* storage = SOStorage::Instance();
  if (!storage) return MakeResultFuture(ErrorCode::DATABASE);
  const SOObjId id = m_address.objId;
  // The object may die while the query runs: it is looked up again by id when the answer comes, in
  // its own container if that still stands.
  std::shared_ptr<SOContainer*> owner = m_owner ? m_owner->AliveRef() : std::make_shared<SOContainer*>(nullptr);
  return storage->LoadRecord(StorageTableId(), id.id64).Then([id, owner](Result<Dict>& r) -> Result<DictValue> {
    if (r.code != ErrorCode::OK) return Result<DictValue>::Error(r.code, std::move(r.detail));
    // Also null when the object had no container at the start, so such a load ends in
    // SO_NOT_FOUND.
    SOContainer* container = *owner;
    ServerObject* so = container ? container->GetSO(id, true) : nullptr;
    if (!so) return Result<DictValue>::Error(ErrorCode::SO_NOT_FOUND);
    // An id without a record arrives as OK with an empty Dict and is read the same way. The check
    // that follows rejects an object left without an address.
    so->ReadStorage(r.value);
    if (!so->GetId().IsPresent()) return Result<DictValue>::Error(ErrorCode::PARSE_ERROR);
    return Result<DictValue>::Ok();
  });
}

bool ServerObject::NeedsSaving() const {
  return m_dirtiness >= 1.0f || (m_saveDeadline != kSONever && m_saveDeadline <= SONow());
}

StaticString<255> ServerObject::GetDescription() const {
  StaticString<255> out;
  out.Append(StringView(m_address.ToString().c_str()));
  out.Append(':');
  out.Append(StringView(ModeName(m_mode)));
  if (m_mode == MODE_GHOST) out.Append(StringView((m_ghostingFlags & SOGF_FULL) ? ":full" : ":bare"));
  if (so_debugStates.Int()) {
    char states[48];
    // At most 34 bytes: three colons, three numbers of up to ten digits and the terminator.
    std::snprintf(states, sizeof states, ":%u/%u/%u", m_lifecycle, m_loadingState, m_savingState);
    out.Append(StringView(states));
  }
  return out;
}

const char* ServerObject::ClassName() const { return SOClassNameOf(m_address.objId.idType); }

void ServerObject::LoadingStarted() {
  CORE_CHECK(m_lifecycle == UNKNOWN || m_lifecycle == READY);
  // LoadingComplete puts this state back to LS_UNKNOWN, so a second load can start only after the
  // first has completed.
  CORE_CHECK(m_loadingState == LS_UNKNOWN);
  const u32 old = m_lifecycle;
  m_lifecycle = old == READY ? RELOADING : INITIAL_LOADING;
  if (so_debugStates.Int())
    CORE_LOG(LOG_INFO, "ServerObject::LoadingStarted: %s (%p), %s -> %s", GetDescription().c_str(), this,
             LifecycleName(old), LifecycleName(m_lifecycle));
  OnLoadStateChanged(old);
}

void ServerObject::SetLoadingState(u32 state) {
  const u32 old = m_loadingState;
  m_loadingState = state;
  StartSuicideCountdown();
  if (so_debugStates.Int())
    CORE_LOG(LOG_INFO, "ServerObject::SetLoadingState: %s, %s -> %s", GetDescription().c_str(), LoadingName(old),
             LoadingName(state));
  OnLoadingStateChanged(old);
  // The container hears last, when the new state is stored and the object's own hook has run.
  if (m_owner) m_owner->OnSOLoadingStateChanged(this);
}

void ServerObject::SetSavingState(u32 state) {
  CORE_CHECK(state <= SS_ERR);
  const u32 old = m_savingState;
  m_savingState = state;
  if (so_debugStates.Int())
    CORE_LOG(LOG_INFO, "ServerObject::SetSavingState: %s, %s -> %s", GetDescription().c_str(), SavingName(old),
             SavingName(state));
  // Unlike a loading state, a saving state neither restarts the suicide countdown nor is reported
  // to the container.
  OnSavingStateChanged(old);
}

void ServerObject::LoadingComplete() {
  const u32 oldLoading = m_loadingState;
  m_loadingState = LS_UNKNOWN;
  CORE_CHECK(m_loadingError == ErrorCode::OK);
  if (so_debugStates.Int()) CORE_LOG(LOG_INFO, "ServerObject::LoadingComplete: %s", GetDescription().c_str());
  OnLoadingStateChanged(oldLoading);
  const u32 oldLifecycle = m_lifecycle;
  // Set before the hook and the waiters run, so that a WhenLoaded called from them answers at once
  // and the countdown is allowed to start.
  m_lifecycle = READY;
  OnLoadStateChanged(oldLifecycle);
  // OnLoadStateChanged is virtual, and an override may leave out the base's countdown; this call
  // starts it regardless.
  StartSuicideCountdown();

  // A waiter's continuation may make the object die: each one looks it up again first.
  Vector<PromiseWriter<SOObjId>> waiters(static_cast<Vector<PromiseWriter<SOObjId>>&&>(m_waiters));
  m_waiters.Clear();
  // Id and container are copied to locals because a continuation may destroy the object, after
  // which its members cannot be read.
  const SOObjId id = m_address.objId;
  SOContainer* container = m_owner;
  // The order matters: m_lifecycle is read only once the lookup has returned this same object. A
  // new object under the same id at another address does not count.
  auto alive = [&] { return (container ? container->GetSO(id, true) : this) == this && m_lifecycle == READY; };
  for (PromiseWriter<SOObjId>& w : waiters) {
    if (alive())
      w.SetValue(SOObjId(id));
    else
      w.SetError(ErrorCode::SO_LOADING_ERROR);
  }
  if (container && alive()) {
    m_waiters.Clear();
    container->NotifySODirty(this);
  }
}

Future<SOObjId> ServerObject::WhenLoaded() {
  // A reloading object is not READY, so its callers wait for the reload to end.
  if (m_lifecycle == READY) return MakeReadyValueFuture(SOObjId(m_address.objId));
  if (m_loadingState == LS_ERR) return MakeFailedFuture<SOObjId>(m_loadingError);
  CORE_CHECK(m_waiters.Size() < kMaxWaiters);
  return m_waiters.EmplaceBack().GetFuture();
}

void ServerObject::FailWaiters(ErrorCode error) {
  Vector<PromiseWriter<SOObjId>> waiters(static_cast<Vector<PromiseWriter<SOObjId>>&&>(m_waiters));
  // The waiters are now in a local list: a continuation that asks again adds to the member list
  // and cannot disturb the loop.
  m_waiters.Clear();
  for (PromiseWriter<SOObjId>& w : waiters) w.SetError(error);
}

void ServerObject::StartSuicideCountdown() {
  if (m_lifecycle == INITIAL_LOADING || m_lifecycle == DISPOSING || m_lifecycle == RELOADING) return;
  if (so_debugStates.Int() >= 3)
    CORE_LOG(LOG_INFO, "ServerObject::StartSuicideCountdown: %s", GetDescription().c_str());
  // One clock read for the deadline and the timer: touches are frequent.
  const i64 now = SONow();
  // Each touch moves the deadline, but rarely the tick. With a deadline at 60000 moved to 70000,
  // the tick at 60000 finds it not yet due and registers another for the remaining 10000.
  m_suicideTimer = now + SORandomizeDelay(so_suicideDelay.Int(), so_timerDeviateCf.Float());
  ReinstallTimer(now);
}

void ServerObject::StopSuicideCountdown() {
  // This flag is what keeps the object alive, and nothing in the class sets it again. The last
  // call below does set a deadline, but OnTimerTick turns it back to never while the flag is
  // clear.
  m_suicideEnabled = false;
  if (so_debugStates.Int() >= 3) CORE_LOG(LOG_INFO, "ServerObject::StopSuicideCountdown: %s", GetDescription().c_str());
  m_suicideTimer = kSONever;
  ReinstallTimer();
  StartSuicideCountdown();
}

void ServerObject::ReinstallTimer(i64 now) {
  if (so_traceTimers.Int())
    CORE_LOG(LOG_INFO, "ServerObject::ReinstallTimer on %s (%p)", GetDescription().c_str(), this);
  if (m_lifecycle == DISPOSING) return;
  i64 d = NextTimerDelay(now);
  if (d == kSONever) return;
  if (d < 1) d = 1;
  // Only an earlier tick is registered: with one pending 500 away, a need in 800 waits for it,
  // while a need in 200 adds a new one. The later tick is not withdrawn, so OnTimerTick must
  // tolerate extra calls.
  if (m_nextTimerTick != kSONever && d >= m_nextTimerTick - now) return;
  m_nextTimerTick = now + d;
  if (m_owner) m_owner->RegisterTimer(m_nextTimerTick, m_address.objId);
}

void ServerObject::CancelTimers() {
  // The wheel holds ids, not objects: nothing to withdraw.
  if (so_traceTimers.Int()) CORE_LOG(LOG_INFO, "ServerObject::CancelTimers on %s (%p)", GetDescription().c_str(), this);
}

void ServerObject::Die(const char* reason) {
  m_dying = true;
  if (IsServerProgramKind(CurrentProgramKind()) || so_debugStates.Int())
    CORE_LOG(LOG_INFO, "ServerObject::Die: %s, %s", GetDescription().c_str(), reason);
  // Dying twice fails here, so a callback run from the steps below must not call Die on the same
  // object.
  CORE_CHECK(m_lifecycle != DISPOSING);
  const u32 old = m_lifecycle;
  m_lifecycle = DISPOSING;
  OnLoadStateChanged(old);
  FailWaiters(ErrorCode::SO_LOADING_ERROR);
  // Read after the hook and the waiters have run, and kept in a local for the two calls to the
  // container.
  SOContainer* container = m_owner;
  if (container) container->PreDispose(this);
  CORE_CHECK(m_lifecycle == DISPOSING);
  // Out of the table before destruction, as the destructor checks.
  if (container) container->Remove(m_address.objId);
  Rtti::Destroy(this);
}

ErrorCode ServerObject::Cheat_ForceSetFields(const Dict& changes, bool (*filter)(StringView)) {
  Dict storage;
  // The storage form supplies both the set of names that may be changed and their old values for
  // the log.
  WriteStorage(storage, filter);
  Dict collected;
  Dict changeLog;
  for (const DictEntry& e : changes) {
    if (filter && !filter(e.key.View())) continue;
    const DictValue* old = storage.FindByKey(e.key);
    // Unknown names are skipped without failing the rest: if only "a" exists, changing "a" and "b"
    // sets "a" and answers OK, while changing "b" alone gives INVALID_PARAMS.
    if (!old) continue;
    collected.SetValue(e.key.Key(), e.value);
    Dict& entry = changeLog.GetOrAddDict(e.key.Key());
    entry.SetValue("old", *old);
    entry.SetValue("new", e.value);
  }
  if (collected.Empty()) return ErrorCode::INVALID_PARAMS;
  Dict record;
  WriteToDict(record);
  // The changes are laid over the complete record, so fields not named keep their values when it
  // is read back.
  for (const DictEntry& e : collected) record.SetValue(e.key.Key(), e.value);
  const SOAddress keep = m_address;
  ReadFromDict(record);
  // Reading the record also reads "id"; restoring the address keeps the object under the id its
  // container knows.
  m_address = keep;
  for (const DictEntry& e : collected)
    if (void* member = FieldByName(e.key.View())) MarkDirty(member);
  String text;
  changeLog.WriteJson(text);
  CORE_LOG(LOG_INFO, "ServerObject::Cheat_ForceSetFields: %s %s: %s", ClassName(), GetDescription().c_str(),
           text.c_str());
  // Every forced change leaves a trace outside the process: who changed what, from what to what.
  Dict event;
  event.SetString("ServerObject", StringView(ClassName()));
  // Swap takes the log's contents, so this must follow the JSON text written above.
  event.GetOrAddDict("changes").Swap(changeLog);
  const u64 id64 = m_address.objId.id64;
  if (id64 != 0) {
    event.SetInt64("uid", i64(id64));
    event.SetInt("sessionId", 0);
  }
  Analytics::SendEvent("Cheat_ForceSetFields", event, kAnalyticsTargetDb | kAnalyticsTargetTA);
  return ErrorCode::OK;
}
