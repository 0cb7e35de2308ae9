/*
 * Keeps the process's live server objects, wakes them when deadlines pass and routes calls to them
 * by method name. Objects register deadlines by id in the timer wheel; UpdateTimers collects the
 * ids that are due and ticks those still in the table. MakeCall sends at once for a ready object
 * or waits for its loading, and SendCall, which derived containers override, does the sending.
 * SOSendRequest and SOSendCall turn a network request into a single callback or a future.
 */
#include "GameShared/ServerObject/SOContainer.h"

#include <algorithm>
#include <memory>

#include "Core/Base/Log.h"
#include "Core/Text/String.h"
#include "GameShared/ServerObject/SOClassRegistration.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "Net/Proto/PeerErrorCode.h"
#include "Net/Proto/ProtoServer.h"

DURN_RTTI_CLASS(SOContainer, RttiBase);

SOContainer* SOContainer::g_instance = nullptr;

PeerErrorCode SOSendRequest(ProtoServer& proto, ProtoMsgPtr msg, i16 expectedCode,
                            InplaceFunction<void(ErrorCode, ProtoMessage*)> done) {
  // The answer or the refusal, whichever comes first, and only once.
  struct Once {
    InplaceFunction<void(ErrorCode, ProtoMessage*)> done;
    bool fired = false;
    void Fire(ErrorCode e, ProtoMessage* m) {
      if (fired) return;
      // Set before the call, so that a `done` which leads back here cannot run twice.
      fired = true;
      done(e, m);
    }
  };
  // Shared because both the response handler and the refusal path below may need it, and the
  // handler can outlive this function.
  auto once = std::make_shared<Once>();
  once->done = static_cast<InplaceFunction<void(ErrorCode, ProtoMessage*)>&&>(done);
  ProtoResponseHandler h;
  h.expectedCode = expectedCode;
  h.callback = [once](ErrorCode e, ProtoMessage* m) { once->Fire(e, m); };
  // Read before the send: the message is moved in the same argument list, and the order in which
  // arguments are evaluated is not fixed.
  const PeerID peer = msg->dest.peerId;
  const PeerErrorCode pec =
      proto.SendRequest(peer, static_cast<ProtoMsgPtr&&>(msg), static_cast<ProtoResponseHandler&&>(h));
  if (!IsSendAccepted(pec)) once->Fire(RequestSendError(pec), nullptr);
  return pec;
}

SOCallFuture SOSendCall(ProtoServer& proto, ProtoMsgPtr call) {
  auto promise = std::make_shared<ResultPromise>();
  SOCallFuture future = promise->GetFuture();
  SOSendRequest(proto, static_cast<ProtoMsgPtr&&>(call), RPCP::Result::kId, [promise](ErrorCode e, ProtoMessage* m) {
    // OK without a message still has no result to give, so it is reported as NETWORK.
    if (e != ErrorCode::OK || !m) return promise->SetError(e == ErrorCode::OK ? ErrorCode::NETWORK : e);
    auto& answer = static_cast<RPCP::Result&>(*m);
    if (answer.callError == ErrorCode::OK)
      promise->SetValue(static_cast<DictValue&&>(answer.result));
    else
      promise->SetError(answer.callError, static_cast<DictValue&&>(answer.result));
  });
  return future;
}

// ---- timer wheel ----

void SOTimerWheel::Init(i64 now) {
  m_current = 0;
  // Rounds down to a slot boundary: 1000 becomes 896, which is 7 * 128.
  m_baseTime = now - now % kSlotMs;
  m_heads.Clear();
  m_tails.Clear();
  m_heads.Reserve(kSlots);
  m_tails.Reserve(kSlots);
  for (u32 i = 0; i < kSlots; ++i) {
    m_heads.PushBack(kNone);
    m_tails.PushBack(kNone);
  }
  m_chunks.Clear();
  m_freeChunks = kNone;
  m_overflow.Clear();
}

void SOTimerWheel::Free() {
  m_heads.Free();
  m_tails.Free();
  m_chunks.Free();
  m_overflow.Free();
  m_freeChunks = kNone;
}

u32 SOTimerWheel::NewChunk() {
  // Reuses a drained chunk before growing the vector. Growth may move the chunks, so callers hold
  // indices across this call, and PutInSlot takes its reference only afterwards.
  u32 c = m_freeChunks;
  if (c != kNone) {
    m_freeChunks = m_chunks[c].next;
  } else {
    c = m_chunks.Size();
    m_chunks.EmplaceBack();
  }
  m_chunks[c].count = 0;
  m_chunks[c].next = kNone;
  return c;
}

void SOTimerWheel::PutInSlot(u32 slot, const SOObjId& id) {
  u32 tail = m_tails[slot];
  if (tail == kNone || m_chunks[tail].count == kChunkIds) {
    const u32 c = NewChunk();
    if (tail == kNone)
      m_heads[slot] = c;
    else
      m_chunks[tail].next = c;
    m_tails[slot] = tail = c;
  }
  Chunk& chunk = m_chunks[tail];
  chunk.ids[chunk.count++] = id;
}

void SOTimerWheel::Register(i64 deadline, const SOObjId& id) {
  CORE_CHECK(IsInitialised());
  // A deadline already past counts as delay 0 and lands in the current slot, to be delivered when
  // that slot has passed.
  const i64 delay = deadline > m_baseTime ? deadline - m_baseTime : 0;
  if (delay <= kReachMs) {
    // With base 896, deadline 1300 has delay 404 and goes 3 slots ahead, covering 1280 to 1407; it
    // is delivered once `now` reaches 1408, so late by less than a slot but not early. The longest
    // delay, 8388607, gives 65535 slots and so does not wrap onto the current one.
    PutInSlot((m_current + u32(delay / kSlotMs)) % kSlots, id);
    return;
  }
  m_overflow.PushBack(Overflow{deadline, id});
  // The reversed comparison makes the standard heap keep the earliest time at the front, where
  // Advance looks.
  std::push_heap(m_overflow.begin(), m_overflow.end(),
                 [](const Overflow& a, const Overflow& b) { return a.time > b.time; });
}

void SOTimerWheel::Advance(i64 now, Vector<SOObjId>& due) {
  if (!IsInitialised()) return;
  auto later = [](const Overflow& a, const Overflow& b) { return a.time > b.time; };
  // Drains only slots that have passed completely. The base moves along with the current index, so
  // the two keep describing the same slot.
  while (now - m_baseTime >= kSlotMs) {
    const u32 slot = m_current;
    m_current = (m_current + 1) % kSlots;
    m_baseTime += kSlotMs;
    for (u32 c = m_heads[slot]; c != kNone;) {
      Chunk& chunk = m_chunks[c];
      for (u32 i = 0; i < chunk.count; ++i) due.PushBack(chunk.ids[i]);
      // The link is saved first, because the next line reuses the field to put the chunk on the
      // free list.
      const u32 next = chunk.next;
      chunk.next = m_freeChunks;
      m_freeChunks = c;
      c = next;
    }
    m_heads[slot] = m_tails[slot] = kNone;
  }
  // After the loop above the base trails `now` by at most 127 ms. A time below now + 8388480 is
  // therefore at most 8388606 past the base, so Register puts it in the wheel and not back in the
  // heap, and this loop ends.
  while (!m_overflow.Empty() && m_overflow.Front().time < now + (kReachMs - kSlotMs + 1)) {
    std::pop_heap(m_overflow.begin(), m_overflow.end(), later);
    const Overflow o = m_overflow.Back();
    m_overflow.PopBack();
    Register(o.time, o.id);
  }
}

// ---- container ----

SOContainer::SOContainer() {
  // Made with new as well as by the factory: each constructor stamps its own class, so IsA holds.
  Rtti::RegisterClass(&SOContainer::s_class);
  SetClass(&SOContainer::s_class);
  m_objects.Reserve(256);
  if (g_instance) CORE_LOG(LOG_INFO, "Overriding SOContainer::g_instance!");
  // The newest container takes over the global pointer, which MakeCall uses.
  g_instance = this;
}

SOContainer::~SOContainer() {
  // Clears the shared alive reference before any object is destroyed, so continuations that check
  // it see the container as gone.
  Detach();
  SOContainer::Shutdown();
  // A later container may have taken the pointer over; that one must stay.
  if (g_instance == this) g_instance = nullptr;
  m_timers.Free();
}

void SOContainer::LeaveProto(ProtoHandler* handler, ProtoLinkWatcher* watcher) {
  if (!m_proto) return;
  m_proto->RemoveHandler(handler);
  m_proto->RemoveWatcher(watcher);
}

void SOContainer::Init() {
  RegisterServerObjectClasses();
  m_timers.Init(SONow());
}

void SOContainer::DestroyObject(ServerObject* so) { Rtti::Destroy(so); }

void SOContainer::Shutdown() {
  while (m_objects.Size()) {
    ServerObject* so = m_objects.At(m_objects.Size() - 1).value;
    // Taken out of the table before it is destroyed, so a lookup made meanwhile cannot return the
    // dying object. Size is read again on each round.
    m_objects.EraseAt(m_objects.Size() - 1);
    so->CancelTimers();
    so->ForceDisposingState();
    DestroyObject(so);
  }
}

// The base creates nothing and knows no owners; derived containers supply both, and callers must
// handle null.
ServerObject* SOContainer::GetOrCreateSO(const SOObjId&, Dict&&, u8) { return nullptr; }

ServerObject* SOContainer::GetOrCreateSO(const SOObjId& id) { return GetOrCreateSO(id, Dict(), SOGF_FULL); }

Future<SOAddress> SOContainer::FindOwner(const SOObjId&) { return MakeReadyValueFuture(SOAddress()); }

SOCallFuture SOContainer::SendCall(const SOAddress&, StringView, Dict&&, u8) {
  return MakeFailedFuture<DictValue>(ErrorCode::UNIMPLEMENTED);
}

ServerObject* SOContainer::GetSO(const SOObjId& id, bool touch) {
  auto* e = m_objects.Find(id);
  if (!e) return nullptr;
  ServerObject* so = e->value;
  // The table key and the object's own id must agree. On a mismatch the object's whole record is
  // logged before the check fails, to show what was stored.
  if (id.IsZero() || !(so->GetId().objId == id)) {
    CORE_LOG(LOG_ERROR, "GetSO: soId.IsZero() || soId != id. soId = %s, id = %s", so->GetId().objId.ToString().c_str(),
             id.ToString().c_str());
    Dict record;
    so->WriteToDict(record);
    String text;
    record.WriteJson(text);
    CORE_LOG(LOG_ERROR, "%s", text.c_str());
    CORE_CHECK(!"a server object under a zero or foreign id");
  }
  if (touch) so->StartSuicideCountdown();
  return so;
}

void SOContainer::Insert(ServerObject* so) {
  CORE_CHECK(so != nullptr);
  // The table key is the object's id at this moment. A pointer replaced here is not destroyed, nor
  // is one taken out by Remove.
  m_objects.Set(so->GetId().objId, so);
}

bool SOContainer::Remove(const SOObjId& id) { return m_objects.Erase(id); }

void SOContainer::RegisterTimer(i64 deadline, const SOObjId& id) {
  // Deadlines given before Init are dropped, since the wheel has no slots yet.
  if (m_timers.IsInitialised()) m_timers.Register(deadline, id);
}

void SOContainer::UpdateTimers() {
  m_due.Clear();
  m_timers.Advance(SONow(), m_due);
  for (u32 i = 0; i < m_due.Size(); ++i)
    if (ServerObject* so = GetSO(m_due[i], false)) so->OnTimerTick();
}

ServerObject* SOContainer::CreateObjectFor(const SOObjId& id, const char* who) {
  const char* name = SOClassNameOf(id.idType);
  // Naming ServerObject as the required base is what the static_cast below relies on. A null or
  // empty name skips the factory and is logged as unresolved.
  RttiBase* made = name && *name ? ClassRegistry::CreateByName(StringView(name), &ServerObject::s_class) : nullptr;
  if (!made)
    CORE_LOG(LOG_ERROR, "%s::GetOrCreateSO: unresolved namehash %hu(%s)", who, u16(id.idType & ObjID::kTypeHashMask),
             name ? name : "");
  return static_cast<ServerObject*>(made);
}

void SOContainer::DumpState(Dict& out) {
  DictArray& list = out.GetOrAddArray("serverObjects");
  const i64 now = SONow();
  // Times are given relative to now, so a deadline 100 ms past shows as -100.
  auto until = [now](i64 t) { return t - now; };  // never gives the largest value minus now
  for (auto& e : m_objects) {
    ServerObject* so = e.value;
    Dict& d = list.Append().MakeDict();
    d.SetString("id", so->GetDescription().View());
    d.SetString("load_state", ServerObject::LoadingName(so->GetLoadingState()));
    d.SetString("state", ServerObject::LifecycleName(so->GetLifecycleState()));
    d.SetInt("dirty", so->HasUnsavedChanges() ? 1 : 0);
    d.SetFloat("dirtyLevel", so->GetDirtynessLevel());
    d.SetInt64("dirtySaveIn", until(so->SaveDeadline()));
    d.SetInt64("suicideIn", until(so->SuicideDeadline()));
    d.SetInt64("nextTimerTick", until(so->NextTimerTick()));
  }
}

SOCallFuture SOContainer::MakeCall(ServerObject* so, StringView method, Dict&& params, u8 ignoreResult) {
  SOContainer* container = g_instance;
  if (!so || !container) return MakeFailedFuture<DictValue>(ErrorCode::SO_NOT_FOUND);
  if (so->IsReady()) return container->SendCall(so->GetId(), method, static_cast<Dict&&>(params), ignoreResult);
  // Queued behind loading: sent from inside the object's LoadingComplete, never before.
  struct Pending {
    String method;
    Dict params;
    u8 ignoreResult;
  };
  // The name is copied because the caller's view may not last until loading ends.
  Pending pending{String(method), static_cast<Dict&&>(params), ignoreResult};
  return so->WhenLoaded().Then([p = static_cast<Pending&&>(pending)](Result<SOObjId>& r) mutable -> SOCallFuture {
    if (r.code != ErrorCode::OK) return MakeFailedFuture<DictValue>(r.code, static_cast<DictValue&&>(r.detail));
    SOContainer* now = g_instance;
    // Container and object are both looked up afresh, since either may have gone or been replaced
    // during loading. Passing true restarts the suicide countdown, so the object does not expire
    // just as it is called.
    ServerObject* target = now ? now->GetSO(r.value, true) : nullptr;
    if (!target) return MakeFailedFuture<DictValue>(ErrorCode::SO_NOT_FOUND);
    return now->SendCall(target->GetId(), p.method.View(), static_cast<Dict&&>(p.params), p.ignoreResult);
  });
}
