// A hand-written record class for the framework's tests and fuzz targets ("Party": level, name, score, motto), a
// clock the tests move, and small helpers.
#pragma once
#include <string>

#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOContainer.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/ServerObject.h"

namespace sotest {

// One variable shared by every translation unit, in milliseconds; it moves only when a test
// assigns it.
inline i64 g_now = 1700000000000ll;
inline i64 TestNow() { return g_now; }

class TestParty : public ServerObject {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kTable = 1;  // the storage table of its records
  // The values are positions in kNames, bit numbers in dirtyBits and the indexes of partial
  // replicas. A new field has to be added to all of those, and to FieldIndexOf, FieldByName,
  // WriteFields and ReadField, in the same order.
  enum Field : i32 { F_LEVEL = 0, F_NAME = 1, F_SCORE = 2, F_MOTTO = 3, F_COUNT = 4 };

  i32 level = 3;
  String name;
  i64 score = 0;
  String motto;
  u32 dirtyBits = 0;
  int clientNotifications = 0;
  std::string lastNotification;

  // Compares addresses, so only a pointer to one of this object's own four fields matches; null or
  // a copy of a field gives -1.
  i32 FieldIndexOf(const void* member) const override {
    if (member == &level) return F_LEVEL;
    if (member == &name) return F_NAME;
    if (member == &score) return F_SCORE;
    if (member == &motto) return F_MOTTO;
    return -1;
  }
  i32 FieldIndexByName(StringView n) const override {
    static const char* const kNames[] = {"level", "name", "score", "motto"};
    for (i32 i = 0; i < F_COUNT; ++i)
      if (n == StringView(kNames[i])) return i;
    return -1;
  }
  // Goes through the index, so an unknown name, index -1, ends in the default branch as null.
  void* FieldByName(StringView n) override {
    switch (FieldIndexByName(n)) {
      case F_LEVEL: return &level;
      case F_NAME: return &name;
      case F_SCORE: return &score;
      case F_MOTTO: return &motto;
      default: return nullptr;
    }
  }
  void SetFieldDirty(i32 index) override {
    CORE_CHECK(index >= 0);
    // Indexes past the last field are dropped rather than shifted into unused bits, which would
    // make HasUnsavedChanges true with no field behind it. F_SCORE, index 2, sets the value 4.
    if (index < F_COUNT) dirtyBits |= 1u << index;
  }
  bool IsFieldDirty(i32 index) const override { return index >= 0 && index < F_COUNT && (dirtyBits >> index) & 1; }
  void OnDirtyPass() override {
    // The base clears its own state first. TestBackEnd calls this after it has written a partial
    // replica, so that the next one holds only later changes.
    ServerObject::OnDirtyPass();
    dirtyBits = 0;
  }
  // With four fields this is (1 << 4) - 1 = 15, one bit for each field and none above.
  void MarkAllDirty() override { dirtyBits = (1u << F_COUNT) - 1; }
  u32 DirtyFieldCount() const override { return u32(__builtin_popcount(dirtyBits)); }
  // One heavy field and three light ones let the tests compare a short save delay with a long one.
  f32 DirtyWeightOf(const void* member) const override { return member == &score ? 1.0f : 0.1f; }
  bool HasUnsavedChanges() const override { return dirtyBits != 0; }

  void WriteFields(Dict& out) const {
    out.SetInt("level", level);
    out.SetString("name", name.View());
    out.SetInt64("score", score);
    out.SetString("motto", motto.View());
  }
  // A key missing from the Dict leaves level and score as they are but empties name and motto,
  // because their fallback is an empty text. An index outside the fields does nothing.
  void ReadField(const Dict& in, i32 index) {
    switch (index) {
      case F_LEVEL: level = in.GetInt("level", level); break;
      case F_NAME: name.Assign(StringView(in.GetString("name", ""))); break;
      case F_SCORE: score = in.GetInt64("score", score); break;
      case F_MOTTO: motto.Assign(StringView(in.GetString("motto", ""))); break;
      default: break;
    }
  }
  void WriteToDict(Dict& out) const override {
    ServerObject::WriteToDict(out);
    WriteFields(out);
  }
  bool ReadFromDict(const Dict& in) override {
    const bool ok = ServerObject::ReadFromDict(in);
    // The fields are read even when the base reports failure; only its result is passed on to the
    // caller.
    for (i32 i = 0; i < F_COUNT; ++i) ReadField(in, i);
    return ok;
  }
  // Builds the whole field set first and then copies the entries whose key passes; a null filter
  // lets all of them through.
  void WriteStorage(Dict& out, bool (*filter)(StringView) = nullptr) const override {
    Dict all;
    WriteFields(all);
    for (const DictEntry& e : all)
      if (!filter || filter(e.key.View())) out.SetValue(e.key.Key(), e.value);
  }
  // The stored form is the whole record: what it lacks takes the defaults.
  void ReadStorage(const Dict& in) override {
    // The reset has to come before the reads, since ReadField keeps the current level and score
    // when their keys are missing. Reading an empty Dict gives level 3 and score 0.
    level = 3;
    name.Clear();
    score = 0;
    motto.Clear();
    for (i32 i = 0; i < F_COUNT; ++i) ReadField(in, i);
  }
  u32 WriteDirtyFields(Dict& out, Vector<u8>& indexes, bool) const override {
    Dict all;
    WriteFields(all);
    return WriteDirtyEntries(all, F_COUNT, out, indexes);
  }
  // Only the listed fields are touched, so the others keep their values even if the Dict holds
  // keys for them.
  void ReadPartial(const Dict& in, const u8* indexes, u32 count) override {
    for (u32 i = 0; i < count; ++i) ReadField(in, indexes[i]);
  }
  // Any logged-in user may call the listed methods; everything else as the base decides.
  ErrorCode CheckCallAccess(const SOCallContext& context) override {
    // Principal type 1 passes whatever its role, so tests of the base's role rules must call
    // ServerObject::CheckCallAccess explicitly.
    return context.principal.pt == 1 ? ErrorCode::OK : ServerObject::CheckCallAccess(context);
  }
  bool IsListedMethod(StringView m) const override { return m == StringView("SetLevel") || m == StringView("Fail"); }
  SOCallFuture Dispatch(StringView method, Dict&& params, const SOCallContext& context) override {
    if (method == StringView("SetLevel")) {
      // Without a "level" parameter the value stays the same, yet the field is still marked dirty
      // and the call succeeds.
      level = params.GetInt("level", level);
      MarkDirty(&level);
      return MakeReadyValueFuture(DictValue::FromInt(level));
    }
    if (method == StringView("Fail")) {
      // The failure carries a Dict as its detail, which the back end sends as the result in place
      // of a value.
      DictValue details;
      details.MakeDict().SetString("why", StringView("asked to"));
      return MakeFailedFuture<DictValue>(ErrorCode::INVALID_PARAMS, static_cast<DictValue&&>(details));
    }
    return ServerObject::Dispatch(method, static_cast<Dict&&>(params), context);
  }
  void InvokeClientNotification(StringView n, const Dict&) override {
    ++clientNotifications;
    // The view is copied with its length, so it needs no terminator and may go away after the
    // call.
    lastNotification.assign(n.data(), n.size());
  }
  i32 StorageTableId() const override { return kTable; }
};

inline SOObjId PartyId(u64 n) { return SOMakeClassId(StringView("Party"), n); }

// The outcome of a request to a node: the link's code when no answer came, else the code the answer
// (RPCP::Result, SOContainerP::LoginResult or SOContainerP::Result) carries.
inline ErrorCode AnswerOutcome(ErrorCode e, ProtoMessage* m) {
  // A link error wins over any message, and a missing message with OK counts as success.
  if (e != ErrorCode::OK || !m) return e;
  // A code identifies a message only within its set, so both are compared before the cast.
  if (m->GetSetId() == RPCP::kMsgSetId && m->GetCode() == RPCP::Result::kId)
    return static_cast<RPCP::Result&>(*m).callError;
  if (m->GetSetId() == SOContainerP::kMsgSetId && m->GetCode() == SOContainerP::LoginResult::kId)
    return static_cast<SOContainerP::LoginResult&>(*m).result;
  if (m->GetSetId() == SOContainerP::kMsgSetId && m->GetCode() == SOContainerP::Result::kId)
    return static_cast<SOContainerP::Result&>(*m).result;
  return e;
}

// Puts a made object into the container as a local object of node "node" under the id, loading.
inline void AdoptLoading(SOContainer& container, ServerObject* so, const SOObjId& id) {
  // Address, owner, mode and loading state are in place before Insert makes the object findable.
  // It stays loading until the caller reports LoadingComplete or OnLoadingError.
  SOAddress a;
  a.peerId = PeerID("node");
  a.objId = id;
  so->SetAddress(a);
  so->SetOwner(&container);
  so->SetMode(ServerObject::MODE_NORMAL);
  so->LoadingStarted();
  container.Insert(so);
}

// Registers the class under its server-object name and installs the test clock.
inline void RegisterTestClasses() {
  // The clock is global to the process; SOBase takes it out again in TearDown with
  // SOSetClock(nullptr).
  SOSetClock(&TestNow);
  Rtti::RegisterClass(&ServerObject::s_class);
  Rtti::RegisterClass(&TestParty::s_class);
  SOClassNameHash(StringView("Party"));
}

}  // namespace sotest
