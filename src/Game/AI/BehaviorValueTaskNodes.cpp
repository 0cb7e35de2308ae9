// The common task nodes that move values: into and out of another entity's blackboard, from a value
// that may take a while to become available ("Continuous Get Value"), and a text into the game log.
#include <cstddef>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/AI/BehaviorNodeTypes.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/AI/BehaviorTreeScheduler.h"

namespace {

using namespace BehaviorNodeTypes;

// The behaviour instance the scheduler runs for the pin's entity; null on any miss.
BehaviorTreeInstance* TargetInstance(const BehaviorBinding4& pin, BehaviorContext& c) {
  // Entity pins start as null references, hence the read with `true`. The handle is resolved anew
  // on each call, so an entity that has gone gives null and not a stale instance.
  const u32* h = ReadAs<kBehaviorEntity>(pin, c, true);
  if (!h) return nullptr;
  EngineEntity* e = EntityIdTable::Get(*h);
  BehaviorTreeScheduler* trees = e ? BehaviorTreeScheduler::GetTrees() : nullptr;
  return trees ? trees->FindInstance(e->Handle()) : nullptr;
}

// ---- another entity's blackboard

template <u8 T>
struct SetEntityEntryState {
  using Binding = typename BindingOf<T>::type;
  BehaviorBinding4 entity = NullReference<BehaviorBinding4>();
  BehaviorBindingString fieldName;
  // An entity value is held as a reference, any other type as a constant that can be edited. The
  // flag passed to Read in Execute and the choice between kBound and kInput at registration follow
  // the same test, and the three must stay in step.
  Binding value = T == kBehaviorEntity ? NullReference<Binding>() : Binding();
};
template <u8 T>
struct GetEntityEntryState {
  BehaviorBinding4 entity = NullReference<BehaviorBinding4>();
  BehaviorBindingString fieldName;
  // The same binding type serves every T, because this pin only carries the address that the
  // result is written to.
  BehaviorBinding4 value = NullReference<BehaviorBinding4>();
};

// Reads the value in its own instance's context and writes it into the target's entry. A missing
// target, value or field name fails the node, and so does an entry of another type or one without
// write access.
template <u8 T>
class SetEntityEntryNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    SetEntityEntryState<T>& s = StateAs<SetEntityEntryState<T>>(c);
    BehaviorTreeInstance* target = TargetInstance(s.entity, c);
    if (!target) return kBehaviorFailure;
    const void* v = BehaviorValueType::Get(T)->Read(&s.value, T == kBehaviorEntity, c);
    const BehaviorString* field = ReadAs<kBehaviorString>(s.fieldName, c);
    if (!v || !field) return kBehaviorFailure;
    return SetEntityBlackboardValue(*target, T, field->text, v) ? kBehaviorSuccess : kBehaviorFailure;
  }
};
// Copies straight from the target's storage to the address bound to the value pin, without an
// intermediate copy. On failure the destination keeps what it had.
template <u8 T>
class GetEntityEntryNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    GetEntityEntryState<T>& s = StateAs<GetEntityEntryState<T>>(c);
    BehaviorTreeInstance* target = TargetInstance(s.entity, c);
    if (!target) return kBehaviorFailure;
    // A constant binding or an empty reference offers no address to write to, so it is refused
    // before the name is even read.
    if (s.value.kind != kBindingReference || !s.value.pointer) return kBehaviorFailure;
    const BehaviorString* field = ReadAs<kBehaviorString>(s.fieldName, c);
    if (!field) return kBehaviorFailure;
    return GetEntityBlackboardValue(*target, T, field->text, s.value.pointer) ? kBehaviorSuccess : kBehaviorFailure;
  }
};

// ---- waiting for a value

struct WaitValueState {
  BehaviorBinding value = {kBindingReference, nullptr};
  // The default of -1 means no time limit; see the test in Execute.
  BehaviorBinding4 timeout = [] {
    BehaviorBinding4 b;
    b.f = -1.0f;
    return b;
  }();
  BehaviorBinding output = {kBindingReference, nullptr};
  // Has a meaning only while `armed` is set. It is in game time and kept as f64, like the timer it
  // is compared with.
  f64 deadline = 0.0;
  u8 armed = 0;
};

// Polls a reference until it yields a value, then copies that to the output and succeeds. The wait
// is kept in the instance's state, not in the node, so instances of the same tree wait
// independently.
template <u8 T>
class ContinuousGetValueNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    WaitValueState& s = StateAs<WaitValueState>(c);
    const BehaviorValueType* vt = BehaviorValueType::Get(T);
    // The value is tried before the deadline, so one that turns up on the very tick the time runs
    // out still succeeds.
    if (const void* v = vt->Read(&s.value, true, c)) {
      vt->Write(&s.output, v);
      s.armed = 0;
      s.deadline = 0.0;
      return kBehaviorSuccess;
    }
    const f32* t = ReadAs<kBehaviorFloat>(s.timeout, c);
    // A timeout that cannot be read counts as 0, which fails on the first call without a value.
    const f32 timeout = t ? *t : 0.0f;
    const f64 now = g_FrameTimer.gameTime;
    // The deadline is fixed by the first call that misses. With a timeout of 2 at game time 10 it
    // is 12, and the node keeps running until the time reaches 12. Changing the timeout during the
    // wait does not move it.
    if (!s.armed) {
      s.deadline = now + static_cast<f64>(timeout);
      s.armed = 1;
    }
    // The second condition is what makes a negative timeout endless: with -1 at time 10 the
    // deadline is 9, already past, and the first condition alone would fail at once.
    if (now >= s.deadline && timeout >= 0.0f) {
      s.armed = 0;
      s.deadline = 0.0;
      return kBehaviorFailure;
    }
    return kBehaviorRunning;
  }
  // Disarming matters for the next run, which would otherwise inherit the old deadline and might
  // fail on its first call.
  bool Abort(BehaviorContext& c) override {
    WaitValueState& s = StateAs<WaitValueState>(c);
    s.armed = 0;
    s.deadline = 0.0;
    return true;
  }
};

// ---- log

struct LogState {
  BehaviorBindingString input;
};
class LogStringNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    const BehaviorString* text = ReadAs<kBehaviorString>(StateAs<LogState>(c).input, c);
    if (!text) return kBehaviorFailure;
    // The text goes in as an argument, not as the format, so percent signs in it are printed as
    // they are.
    LogPrint("", 0, LOG_INFO, "%s", text->text);
    return kBehaviorSuccess;
  }
};

// ---- registration

#define DURN_PIN(State, member) static_cast<u16>(offsetof(State, member))

// Hands out a fresh pin list per registered variant. The lists are static because RegisterTask is
// given their addresses. Three node families with seven types each use 21 of the 24 slots;
// variants beyond the pool trip the check.
BehaviorPins<3>& Pins() {
  static BehaviorPins<3> s_pool[24];
  static u32 s_used = 0;
  CORE_CHECK(s_used < 24);
  return s_pool[s_used++];
}

// Indexed by the type number T, so the rows must follow the numbering of the type constants and
// not the order of registration below. The same holds for kGetDescriptions.
const char* const kSetDescriptions[7] = {
    "Copy value of type bool to blackboard of entity's behavior.",
    "Copy value of type float to blackboard of entity's behavior.",
    "Copy value of type Vec3 to blackboard of entity's behavior.",
    "Copy value of type int32_t to blackboard of entity's behavior.",
    "Copy value of type uint32_t to blackboard of entity's behavior.",
    "Copy value of type EntityPtr<EngineEntity> to blackboard of entity's behavior.",
    "Copy value of type StaticString32_t to blackboard of entity's behavior.",
};
const char* const kGetDescriptions[7] = {
    "Copy value of type bool from blackboard of entity's behavior.",
    "Copy value of type float from blackboard of entity's behavior.",
    "Copy value of type Vec3 from blackboard of entity's behavior.",
    "Copy value of type int32_t from blackboard of entity's behavior.",
    "Copy value of type uint32_t from blackboard of entity's behavior.",
    "Copy value of type EntityPtr<EngineEntity> from blackboard of entity's behavior.",
    "Copy value of type StaticString32_t from blackboard of entity's behavior.",
};

// Every T registers under the same node name and differs in template type, description and value
// pin. The editor's palette gathers records with equal names into one group.
template <u8 T>
void SetEntryType() {
  using S = SetEntityEntryState<T>;
  RegisterTask({"SetEntityBlackboardValue", kSetDescriptions[T], &Create<SetEntityEntryNode<T>>, &Layout<S, true>,
                BehaviorNodeKind::Leaf, T,
                &Pins()
                     .Add("entity", kBehaviorEntity, DURN_PIN(S, entity), &kBound, "Entity.")
                     .Add("fieldName", kBehaviorString, DURN_PIN(S, fieldName), &kInput)
                     .Add("value", T, DURN_PIN(S, value), T == kBehaviorEntity ? &kBound : &kInput)
                     .list,
                __FILE__, __LINE__});
}
template <u8 T>
void GetEntryType() {
  using S = GetEntityEntryState<T>;
  RegisterTask({"GetEntityBlackboardValue", kGetDescriptions[T], &Create<GetEntityEntryNode<T>>, &Layout<S, true>,
                BehaviorNodeKind::Leaf, T,
                &Pins()
                     .Add("entity", kBehaviorEntity, DURN_PIN(S, entity), &kBound, "Entity.")
                     .Add("fieldName", kBehaviorString, DURN_PIN(S, fieldName), &kInput)
                     .Add("value", T, DURN_PIN(S, value), &kOutput)
                     .list,
                __FILE__, __LINE__});
}
// The state is the same struct for each T, since its value and output are references; only the
// declared pin types and the node class change.
template <u8 T>
void WaitValueType() {
  using S = WaitValueState;
  RegisterTask({"Continuous Get Value", "", &Create<ContinuousGetValueNode<T>>, &Layout<S>, BehaviorNodeKind::Leaf, T,
                &Pins()
                     .Add("value", T, DURN_PIN(S, value), &kBound)
                     .Add("timeout", kBehaviorFloat, DURN_PIN(S, timeout), &kInput, "Max search time.")
                     .Add("output", T, DURN_PIN(S, output), &kOutput)
                     .list,
                __FILE__, __LINE__});
}

// Registration happens as a side effect of initializing this constant, which nothing reads.
[[maybe_unused]] const bool s_registered = [] {
  // The order of the variants: bool, float, Vec3, int32_t, uint32_t, String, Entity.
  const u8 order[7] = {kBehaviorBool, kBehaviorFloat, kBehaviorVec3, kBehaviorInt,
                       kBehaviorUInt, kBehaviorString, kBehaviorEntity};
  // These tables are indexed by type number, and `order` then picks from them, so registration
  // order and numbering stay independent.
  void (*const sets[7])() = {&SetEntryType<0>, &SetEntryType<1>, &SetEntryType<2>, &SetEntryType<3>,
                             &SetEntryType<4>, &SetEntryType<5>, &SetEntryType<6>};
  void (*const gets[7])() = {&GetEntryType<0>, &GetEntryType<1>, &GetEntryType<2>, &GetEntryType<3>,
                             &GetEntryType<4>, &GetEntryType<5>, &GetEntryType<6>};
  for (u8 t : order) sets[t]();
  for (u8 t : order) gets[t]();

  // Static for the same reason as the pool in Pins: the address of the list is handed to
  // RegisterTask.
  static BehaviorPins<1> s_logPins;
  s_logPins.Add("input", kBehaviorString, DURN_PIN(LogState, input), &kInput);
  RegisterTask({"Log String", "Log string to game console for debugging.", &Create<LogStringNode>,
                &Layout<LogState, true>, BehaviorNodeKind::Leaf, kBehaviorNoType, &s_logPins.list, __FILE__,
                __LINE__});

  WaitValueType<kBehaviorVec3>();
  WaitValueType<kBehaviorFloat>();
  WaitValueType<kBehaviorBool>();
  WaitValueType<kBehaviorInt>();
  WaitValueType<kBehaviorUInt>();
  WaitValueType<kBehaviorEntity>();
  WaitValueType<kBehaviorString>();
  return true;
}();

}  // namespace
