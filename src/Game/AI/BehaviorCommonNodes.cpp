// The common task nodes that shape a behaviour's flow over time (timers, repeats, result rewrites),
// guard a branch with a condition or an entity's validity, remove entities, copy values, and read the
// settings table a script gave with the behaviour.
#include <lua.hpp>

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/AI/BehaviorFlowNodes.h"
#include "Game/AI/BehaviorNodeTypes.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"

namespace {

using namespace BehaviorNodeTypes;
using namespace BehaviorFlowNodes;

// With this default, AbortResult gives kBehaviorFailure unless the tree sets the abort_result pin
// itself.
BehaviorBinding4 FalseConstant() {
  BehaviorBinding4 b;
  b.b = false;
  return b;
}

// Goes through the value type's record, so one call serves pins with different binding structs.
// `binding` must point to the struct that belongs to `type`, and the caller must cast the result
// to that type's C++ type. Null means the pin has no value, so test for it before dereferencing.
const void* ReadPin(const void* binding, u8 type, bool referenceOnly, BehaviorContext& c) {
  return BehaviorValueType::Get(type)->Read(binding, referenceOnly, c);
}
// The handle of an entity pin, or null without a value.
const u32* ReadEntity(const BehaviorBinding4& b, BehaviorContext& c) {
  return static_cast<const u32*>(ReadPin(&b, kBehaviorEntity, true, c));
}
// A handle can outlive its entity, so the table lookup is needed besides the test for the
// no-entity value.
bool Alive(u32 handle) { return handle != kBehaviorNoEntity && EntityIdTable::Get(handle) != nullptr; }
f64 Now() { return g_FrameTimer.gameTime; }

// ---- timers and flow

struct CacheState {
  BehaviorBinding4 time;
  // Game time from which the child may run again; 0.0 lets the first Execute reach the child.
  f64 next = 0.0;
  // Status of the child's last finished run, given back while `next` still lies ahead.
  u8 cached = 0;
};
struct RepeatState {
  BehaviorBinding4 count;
  // Rounds finished in the current repeat; it goes back to 0 at the last round and on abort, so
  // that the next repeat counts from the start.
  u32 done = 0;
};

class CacheTimerNode final : public BehaviorDecoratorNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    CacheState& s = StateAs<CacheState>(c);
    const f64 now = Now();
    if (now < s.next) return s.cached;
    // The period counts from the child's start, not from its end. If a child started at 10.0 with
    // a time of 2 ends at 13.0, the next Execute already runs it again.
    s.next = now + ReadTime(s.time, c);
    if (m_child) {
      c.PushNode(m_child);
      return kBehaviorWaiting;
    }
    // Without a child no OnChildFinished will fill the cache, so Success is stored here for the
    // calls within the period.
    s.cached = kBehaviorSuccess;
    return kBehaviorSuccess;
  }
  u8 OnChildFinished(BehaviorContext& c, BehaviorTaskNode*, u8 status) override {
    StateAs<CacheState>(c).cached = status;
    return status;
  }
  bool Abort(BehaviorContext& c) override {
    // An interrupted child leaves no new status, and `cached` may still hold that of an earlier
    // run. Clearing the time makes the next Execute start the child instead of repeating that old
    // result.
    StateAs<CacheState>(c).next = 0.0;
    if (m_child) c.AbortNode(m_child);
    return false;
  }
};

// Counts the child's finished runs whatever their status. With a count of 3, the first two return
// kBehaviorRunning to go on, and the third resets the counter and returns that last run's status;
// the earlier statuses are dropped.
class RepeatNode final : public BehaviorDecoratorNode {
 public:
  u8 OnChildFinished(BehaviorContext& c, BehaviorTaskNode*, u8 status) override {
    RepeatState& s = StateAs<RepeatState>(c);
    // The pin is read again after each round, so a bound count can change during the repeat. If it
    // falls to or below the rounds already done, the next finish ends the repeat.
    const void* v = ReadPin(&s.count, kBehaviorUInt, false, c);
    const u32 count = v ? *static_cast<const u32*>(v) : 0u;
    // A missing value counts as 0, which repeats without end; `done` is not advanced in that case.
    if (count == 0) return kBehaviorRunning;
    if (++s.done < count) return kBehaviorRunning;
    s.done = 0;
    return status;
  }
  bool Abort(BehaviorContext& c) override {
    StateAs<RepeatState>(c).done = 0;
    if (m_child) c.AbortNode(m_child);
    return true;
  }
};

// Keeps no state: Success from the child asks for another round, and any other status ends the
// loop. The loop itself then reports Success, so the parent does not see the child's failure.
class RepeatWhileNode final : public BehaviorDecoratorNode {
 public:
  u8 OnChildFinished(BehaviorContext&, BehaviorTaskNode*, u8 status) override {
    return status == kBehaviorSuccess ? kBehaviorRunning : kBehaviorSuccess;
  }
  bool Abort(BehaviorContext& c) override {
    if (m_child) c.AbortNode(m_child);
    return true;
  }
};

// ---- conditions

struct BackgroundState {
  // One binding serves both kinds of background condition: Test::Value reads it as a bool and the
  // entity tests read it as a handle. The registration must give the pin the value type that its
  // test reads.
  BehaviorBinding4 value = ReferencePin<BehaviorBinding4>();
  BehaviorBinding4 abortResult = FalseConstant();
  u8 started = 0;
};

// The two negative entity tests differ only when the pin gives no handle at all: EntityNotValid is
// then false and EntityNotValidOrNone is true. A pin that holds kBehaviorNoEntity satisfies both.
enum class Test { Value, EntityValid, EntityNotValid, EntityNotValidOrNone };

bool Holds(Test test, const BehaviorBinding4& b, BehaviorContext& c) {
  switch (test) {
    // ReadBool takes the place of the null test that the entity cases make themselves.
    case Test::Value: return ReadBool(b, true, c);
    case Test::EntityValid: {
      const u32* h = ReadEntity(b, c);
      return h && Alive(*h);
    }
    case Test::EntityNotValid: {
      const u32* h = ReadEntity(b, c);
      return h && !Alive(*h);
    }
    // Handles EntityNotValidOrNone; a new enumerator without its own case would silently get this
    // test too.
    default: {
      const u32* h = ReadEntity(b, c);
      return !h || !Alive(*h);
    }
  }
}

// The test is a template argument, so each registered condition is its own class while the logic
// stays in Holds. The pin is read at each check, so the answer follows the variable's current
// value.
template <Test kTest>
class ConditionNode final : public BehaviorDecoratorNode {
 public:
  bool CheckCondition(BehaviorContext& c) override { return Holds(kTest, StateAs<ValueState>(c).value, c); }
};

// Shares Holds with ConditionNode but keeps its data in BackgroundState, since the base class also
// needs a started flag and a result for the abort.
template <Test kTest>
class BackgroundConditionNode final : public BehaviorBackgroundDecorator {
 public:
  bool CheckCondition(BehaviorContext& c) override { return Holds(kTest, StateAs<BackgroundState>(c).value, c); }

 private:
  // The base class owns the meaning of this flag; it lives in the instance's state because the
  // node object itself holds no per-instance data.
  u8& StartedFlag(BehaviorContext& c) const override { return StateAs<BackgroundState>(c).started; }
  u8 AbortResult(BehaviorContext& c) override {
    return ReadBool(StateAs<BackgroundState>(c).abortResult, false, c) ? kBehaviorSuccess : kBehaviorFailure;
  }
};

// ---- removal and value copies

struct RemoveState {
  BehaviorBinding4 entity = ReferencePin<BehaviorBinding4>();
};

// The controlled entity when it is an engine entity, else null.
EngineEntity* Controlled(BehaviorContext& c) { return EntityIdTable::Get(c.EntityHandle()); }

// Needs a pin bound to a variable, as it both reads the handle and clears it. An unbound pin, an
// empty handle and an entity that is already gone all end in Success, so running it twice does no
// harm.
class RemoveNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    RemoveState& s = StateAs<RemoveState>(c);
    if (s.entity.kind != kBindingReference || !s.entity.pointer) return kBehaviorSuccess;
    u32& handle = *static_cast<u32*>(s.entity.pointer);
    if (handle != kBehaviorNoEntity) {
      // The handle is copied and the variable cleared before the entity is removed. The tree's
      // variable thus never names an entity under removal, and the reference is not used again
      // after Remove.
      const u32 target = handle;
      handle = kBehaviorNoEntity;
      if (EngineEntity* e = EntityIdTable::Get(target)) e->Remove();
    }
    return kBehaviorSuccess;
  }
};

// Returns kBehaviorStop even when the controlled entity is not found, so nodes after it should not
// be relied on to run.
class RemoveMyselfNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    if (EngineEntity* e = Controlled(c)) e->Remove();
    return kBehaviorStop;
  }
};

// Ends the entity through the damage path rather than by removing it: it applies damage equal to
// the current health, with the entity itself passed for both entity arguments. Like
// RemoveMyselfNode it returns kBehaviorStop whether or not anything was applied.
class SuicideNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    EngineEntity* e = Controlled(c);
    HealthComponent* health = e ? HealthComponentType::Get(e) : nullptr;
    // The class test must come before m_stateFlags is read, as that member belongs to BaseEntity.
    // A set bit among 0x01, 0x04 and 0x10 skips the damage.
    if (health && health->entity && health->entity->IsA(BaseEntity::s_class) &&
        !(health->entity->m_stateFlags & 0x15)) {
      DamageInfo damage(health->entity, health->entity, health->Health(), 0xA01);
      health->ApplyDamage(damage);
    }
    return kBehaviorStop;
  }
};

template <u8 T>
struct SetValueState {
  using Binding = typename BindingOf<T>::type;
  // An entity input starts as a reference pin because handles are read by reference only; the
  // other types start as a plain binding that can hold a constant.
  Binding input = T == kBehaviorEntity ? ReferencePin<Binding>() : Binding();
  BehaviorBinding4 output = ReferencePin<BehaviorBinding4>();
};

template <u8 T>
class SetValueNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    SetValueState<T>& s = StateAs<SetValueState<T>>(c);
    const void* v = ReadPin(&s.input, T, T == kBehaviorEntity, c);
    // Without an input value the node fails and leaves the output as it was.
    if (!v) return kBehaviorFailure;
    BehaviorValueType::Get(T)->Write(&s.output, v);
    return kBehaviorSuccess;
  }
};

// ---- settings table getters

template <u8 T>
struct SettingsState {
  BehaviorBindingString field;
  BehaviorBinding4 output = ReferencePin<BehaviorBinding4>();
};
// The same pins as SettingsState plus a fallback, which follows the same entity rule as the input
// of SetValueState.
template <u8 T>
struct SafeSettingsState {
  using Binding = typename BindingOf<T>::type;
  BehaviorBindingString field;
  Binding fallback = T == kBehaviorEntity ? ReferencePin<Binding>() : Binding();
  BehaviorBinding4 output = ReferencePin<BehaviorBinding4>();
};

// The field read with the type's own reader (a script boolean only for bool, a number or numeric text
// for the numbers, a vector, an engine object, text or a number for String).
bool ReadSetting(const ScriptTable& t, u8 type, const char* field, void* out) {
  // `out` must have room and alignment for the type chosen here, as each case casts it blindly.
  // False means no usable value was found, and callers then ignore the buffer.
  switch (type) {
    case kBehaviorBool: return t.GetBool(field, *static_cast<bool*>(out));
    case kBehaviorFloat: return t.GetFloat(field, *static_cast<f32*>(out));
    case kBehaviorVec3: {
      // Read into a local first, so that a failed read leaves `out` untouched.
      Vec3 v;
      if (!t.GetVec3(field, v)) return false;
      *static_cast<Vec3*>(out) = Vec3(v.x, v.y, v.z);
      return true;
    }
    case kBehaviorInt: return t.GetInt(field, *static_cast<i32*>(out));
    case kBehaviorUInt: return t.GetUInt(field, *static_cast<u32*>(out));
    case kBehaviorString: {
      const char* s = nullptr;
      if (!t.GetString(field, s)) return false;
      static_cast<BehaviorString*>(out)->Assign(s);
      return true;
    }
    default: {
      lua_State* L = t.State();
      // Leaves before anything is pushed, so the Lua stack stays balanced on this path.
      if (!L || !t.IsTable()) return false;
      t.Push();
      lua_pushstring(L, field);
      // The key on top is replaced by the field's value, with the table just below it. A raw get
      // does not consult metatables, so a field supplied through __index is not found.
      lua_rawget(L, -2);
      RttiBase* o = ScriptSystem::ToObject(L, -1);
      // Takes off both the value and the table, leaving the stack as it was before Push.
      lua_pop(L, 2);
      if (!o) return false;
      *static_cast<u32*>(out) =
          o && o->IsA(EngineEntity::s_class) ? static_cast<EngineEntity*>(o)->Handle() : kBehaviorNoEntity;
      // An object that is not an engine entity still counts as found and stores kBehaviorNoEntity,
      // so the caller succeeds with an empty handle and uses no fallback.
      return true;
    }
  }
}

// The returned text belongs to the pin's value and is not copied, so use it before that value can
// change.
const char* FieldName(const BehaviorBindingString& field, BehaviorContext& c) {
  const void* v = ReadPin(&field, kBehaviorString, false, c);
  return v ? static_cast<const BehaviorString*>(v)->text : nullptr;
}

// Both variants fail without writing the output when the field cannot be read; kMandatory only
// adds the error log. A missing table or an unset field name fails without a log in either
// variant.
template <u8 T, bool kMandatory>
class SettingsGetNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    SettingsState<T>& s = StateAs<SettingsState<T>>(c);
    if (!c.settings.IsValid()) return kBehaviorFailure;
    const char* field = FieldName(s.field, c);
    if (!field) return kBehaviorFailure;
    // Scratch room shared by all value types. A new type must fit in 48 bytes with an alignment of
    // at most 16, and must accept being assigned over zeroed bytes, as the string case does.
    alignas(16) u8 value[48] = {};
    if (!ReadSetting(c.settings, T, field, value)) {
      if (kMandatory)
        CORE_LOG(LOG_ERROR, "Settings: Get Mandatory Value: missing mandatory field '%s', behavior tree '%s'.", field,
                 c.GetBehaviorName() ? c.GetBehaviorName() : "");
      return kBehaviorFailure;
    }
    BehaviorValueType::Get(T)->Write(&s.output, value);
    return kBehaviorSuccess;
  }
};

// The number of a handle, as the live engine entity's handle or the invalid one.
u32 ResolveId(u32 id) {
  // The lookup also turns the number of a dead entity, or of an object of another class, into the
  // invalid handle.
  EngineEntity* e = EntityIdTable::GetAs(id, EngineEntity::s_class);
  return e ? e->Handle() : kBehaviorNoEntity;
}

// Reads a number and resolves it to an entity, where SettingsGetNode expects the object itself. A
// number that matches no live entity is no failure in either variant: the output gets
// kBehaviorNoEntity and the node succeeds.
template <bool kSafe>
class SettingsEntityByIdNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    SettingsState<kBehaviorEntity>& s = StateAs<SettingsState<kBehaviorEntity>>(c);
    // Without a settings table the output keeps its old value, even in the kSafe variant that
    // reports Success.
    if (!c.settings.IsValid()) return kSafe ? kBehaviorSuccess : kBehaviorFailure;
    const char* field = FieldName(s.field, c);
    u32 id = 0;
    const bool read = field && c.settings.GetUInt(field, id);
    if (!read) {
      if (!kSafe) return kBehaviorFailure;
      // A missing field clears the output, so that a handle from an earlier run is not taken for
      // this one.
      BehaviorValueType::Get(kBehaviorEntity)->Write(&s.output, &kBehaviorNoEntity);
      return kBehaviorSuccess;
    }
    const u32 handle = ResolveId(id);
    BehaviorValueType::Get(kBehaviorEntity)->Write(&s.output, &handle);
    return kBehaviorSuccess;
  }
};

// Always succeeds. The output comes from the field if it can be read, else from the default_value
// pin, else from the type's own initial value.
template <u8 T>
class SettingsSafeGetNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    SafeSettingsState<T>& s = StateAs<SafeSettingsState<T>>(c);
    // The fallback chain covers a missing field, not a missing table: here the output is left
    // untouched.
    if (!c.settings.IsValid()) return kBehaviorSuccess;
    const BehaviorValueType* vt = BehaviorValueType::Get(T);
    const char* field = FieldName(s.field, c);
    alignas(16) u8 value[48] = {};
    if (field && ReadSetting(c.settings, T, field, value)) {
      vt->Write(&s.output, value);
      return kBehaviorSuccess;
    }
    const void* fallback = ReadPin(&s.fallback, T, T == kBehaviorEntity, c);
    if (fallback) {
      vt->Write(&s.output, fallback);
    } else {
      // A separate buffer, because a failed read may have left `value` in any condition.
      alignas(16) u8 initial[48] = {};
      vt->Initialise(initial);
      vt->Write(&s.output, initial);
    }
    return kBehaviorSuccess;
  }
};

// ---- registration

#define DURN_PIN(State, member) static_cast<u16>(offsetof(State, member))

// The records point to these lists, so they have static storage. They must stay above
// s_registered: variables of one file are initialised in order of declaration, and its initialiser
// fills them.
BehaviorPins<1> s_cachePins, s_waitPins, s_periodPins, s_repeatPins;
BehaviorPins<1> s_noPins[4];
BehaviorPins<1> s_conditionPins, s_validPins, s_notValidPins, s_removePins;
BehaviorPins<2> s_backgroundPins, s_validBackgroundPins, s_notValidBackgroundPins;
BehaviorPins<1> s_removeSelfPins, s_suicidePins;
BehaviorPins<2> s_setValuePins[7];
BehaviorPins<2> s_getPins[7], s_mandatoryPins[7], s_idPins, s_safeIdPins;
BehaviorPins<3> s_safePins[7];

// Indexed by the value type itself, not by the registration slot, so the order must match the type
// numbers. The same holds for kSettingsText.
const char* const kTypeText[7] = {"bool", "float", "Vec3", "int32_t", "uint32_t", "EntityPtr<EngineEntity>",
                                  "StaticString32_t"};
const char* const kSettingsText[7] = {"bool", "float", "Vec3", "int32_t", "uint32_t", "Entity", "String"};

// Descriptions that name the value type: kept for the program's lifetime.
const char* Described(const char* format, const char* type) {
  static std::vector<std::string> s_texts;
  char text[160];
  std::snprintf(text, sizeof(text), format, type);
  // Growing the vector would move its strings, and a short string can keep its text inside the
  // object, which would break pointers already handed out. The 28 calls here (7 Set Value, 21
  // settings) fit in 64; raise the reserve before registering more than that.
  s_texts.reserve(64);
  s_texts.emplace_back(text);
  return s_texts.back().c_str();
}

// Registration order, apart from the type numbers. Variants share one name and a registry lookup
// by name alone gives the first, so the leading entry matters.
constexpr u8 kOrder[7] = {kBehaviorBool, kBehaviorFloat, kBehaviorVec3, kBehaviorInt, kBehaviorUInt, kBehaviorString,
                          kBehaviorEntity};
constexpr u8 kSettingsOrder[7] = {kBehaviorBool,  kBehaviorFloat,  kBehaviorVec3,  kBehaviorInt,
                                  kBehaviorUInt,  kBehaviorEntity, kBehaviorString};

template <u8 T>
void RegisterSetValue(u32 slot) {
  using S = SetValueState<T>;
  // Entity inputs are registered as bound to match the reference pin in SetValueState; the two
  // choices must change together.
  s_setValuePins[slot]
      .Add("input", T, DURN_PIN(S, input), T == kBehaviorEntity ? &kBound : &kInput)
      .Add("output", T, DURN_PIN(S, output), &kOutput);
  // The flag given to Layout is true when the state holds a string binding. Here that is only the
  // String variant, while the settings nodes always pass true because of their `field` pin.
  RegisterTask({"Set Value", Described("Copy value of type %s from input to output.", kTypeText[T]),
                &Create<SetValueNode<T>>, &Layout<S, T == kBehaviorString>, BehaviorNodeKind::Leaf, T,
                &s_setValuePins[slot].list, __FILE__, __LINE__});
}

// `family` selects the node: 0 is the plain get, 1 the mandatory one and any other value the one
// with a fallback. Each family has its own pin array, so slot 0 to 6 can be used again in each.
template <u8 T>
void RegisterSettings(u32 slot, int family) {
  const char* tn = kSettingsText[T];
  if (family == 0 || family == 1) {
    using S = SettingsState<T>;
    BehaviorPins<2>& pins = family == 0 ? s_getPins[slot] : s_mandatoryPins[slot];
    pins.Add("field", kBehaviorString, DURN_PIN(S, field), &kInput, "Input field.")
        .Add("output", T, DURN_PIN(S, output), &kOutput, "Where to store value.");
    if (family == 0)
      RegisterTask({"Settings: Get Value", Described("Read value of type %s from settings table.", tn),
                    &Create<SettingsGetNode<T, false>>, &Layout<S, true>, BehaviorNodeKind::Leaf, T, &pins.list,
                    __FILE__, __LINE__});
    else
      RegisterTask({"Settings: Get Mandatory Value", Described("Read mandatory value of type %s from settings table.", tn),
                    &Create<SettingsGetNode<T, true>>, &Layout<S, true>, BehaviorNodeKind::Leaf, T, &pins.list,
                    __FILE__, __LINE__});
    return;
  }
  using S = SafeSettingsState<T>;
  s_safePins[slot]
      .Add("field", kBehaviorString, DURN_PIN(S, field), &kInput, "Input field.")
      .Add("default_value", T, DURN_PIN(S, fallback), T == kBehaviorEntity ? &kBound : &kInput,
           "If field doesn't exist - set output to this value.")
      .Add("output", T, DURN_PIN(S, output), &kOutput, "Where to store value.");
  RegisterTask({"Settings: Safe Get Value", Described("Read value of type %s from settings table.", tn),
                &Create<SettingsSafeGetNode<T>>, &Layout<S, true>, BehaviorNodeKind::Leaf, T, &s_safePins[slot].list,
                __FILE__, __LINE__});
}

template <u8... Ts>
void ForSettingsTypes(int family, std::integer_sequence<u8, Ts...>) {
  // The comma fold runs left to right, so slots 0 to 6 follow the order table exactly.
  u32 slot = 0;
  (RegisterSettings<kSettingsOrder[Ts]>(slot++, family), ...);
}
template <u8... Ts>
void ForValueTypes(std::integer_sequence<u8, Ts...>) {
  u32 slot = 0;
  (RegisterSetValue<kOrder[Ts]>(slot++), ...);
}

// The lambda runs during static initialisation, which is what registers the nodes; the value
// itself carries nothing.
[[maybe_unused]] const bool s_registered = [] {
  using Seq = std::make_integer_sequence<u8, 7>;
  const BehaviorNodeKind D = BehaviorNodeKind::Decorator, L = BehaviorNodeKind::Leaf;
  s_cachePins.Add("Time", kBehaviorFloat, DURN_PIN(CacheState, time), &kInput,
                  "How long to store value instead of executing child.");
  RegisterTask({"Cache Timer", "Cache return value of child node.", &Create<CacheTimerNode>, &Layout<CacheState>, D,
                kBehaviorNoType, &s_cachePins.list, __FILE__, __LINE__});
  s_waitPins.Add("Time", kBehaviorFloat, DURN_PIN(TimeState, time), &kInput,
                 "How long execution should stay in this node.");
  RegisterTask({"Wait", "Temporary freeze tree execution.", &Create<WaitNode>, &Layout<TimeState>, L, kBehaviorNoType,
                &s_waitPins.list, __FILE__, __LINE__});
  s_periodPins.Add("Time", kBehaviorFloat, DURN_PIN(TimeState, time), &kInput,
                   "How long execution should stay in this node.");
  RegisterTask({"PeriodTimer",
                "Limits how often the tree runs; unlike the Wait node, its timer is not reset when the node is "
                "interrupted.",
                &Create<PeriodTimerNode>, &Layout<TimeState>, L, kBehaviorNoType, &s_periodPins.list, __FILE__,
                __LINE__});
  s_repeatPins.Add("count", kBehaviorUInt, DURN_PIN(RepeatState, count), &kInput,
                   "How many times execute child (0 - infinite).");
  RegisterTask({"Repeat", "Execute child N times.", &Create<RepeatNode>, &Layout<RepeatState>, D, kBehaviorNoType,
                &s_repeatPins.list, __FILE__, __LINE__});
  // No layout is given because RepeatWhileNode never calls StateAs; a node that starts using state
  // must also get a layout here.
  RegisterTask({"Repeat While", "Execute child while it returns Success.", &Create<RepeatWhileNode>, nullptr, D,
                kBehaviorNoType, &s_noPins[0].list, __FILE__, __LINE__});
  RegisterTask({"Always True", "", &Create<FixedResultNode<kBehaviorSuccess>>, nullptr, D, kBehaviorNoType,
                &s_noPins[1].list, __FILE__, __LINE__});
  RegisterTask({"Always False", "", &Create<FixedResultNode<kBehaviorFailure>>, nullptr, D, kBehaviorNoType,
                &s_noPins[2].list, __FILE__, __LINE__});
  RegisterTask({"Inverse",
                "Returns Failure if child returned Success, Success if child returned Failure and Child execution "
                "status in any other case.",
                &Create<InverseNode>, nullptr, D, kBehaviorNoType, &s_noPins[3].list, __FILE__, __LINE__});

  s_conditionPins.Add("value", kBehaviorBool, DURN_PIN(ValueState, value), &kBound);
  RegisterTask({"Condition", "Basic condition node.", &Create<ValueConditionNode>, &Layout<ValueState>, D,
                kBehaviorNoType, &s_conditionPins.list, __FILE__, __LINE__});
  s_backgroundPins.Add("value", kBehaviorBool, DURN_PIN(BackgroundState, value), &kBound)
      .Add("abort_result", kBehaviorBool, DURN_PIN(BackgroundState, abortResult), &kInput);
  RegisterTask({"Condition [Background]", "", &Create<BackgroundConditionNode<Test::Value>>, &Layout<BackgroundState>,
                D, kBehaviorNoType, &s_backgroundPins.list, __FILE__, __LINE__});
  s_validBackgroundPins.Add("entity", kBehaviorEntity, DURN_PIN(BackgroundState, value), &kBound)
      .Add("abort_result", kBehaviorBool, DURN_PIN(BackgroundState, abortResult), &kInput);
  RegisterTask({"Is Entity Valid? [Background]", "Check if entity is valid.",
                &Create<BackgroundConditionNode<Test::EntityValid>>, &Layout<BackgroundState>, D, kBehaviorNoType,
                &s_validBackgroundPins.list, __FILE__, __LINE__});
  // Uses EntityNotValidOrNone, so an entity pin without a value passes here, while the plain "Is
  // Entity Not Valid?" node below is false for it.
  s_notValidBackgroundPins.Add("entity", kBehaviorEntity, DURN_PIN(BackgroundState, value), &kBound)
      .Add("abort_result", kBehaviorBool, DURN_PIN(BackgroundState, abortResult), &kInput);
  RegisterTask({"Is Entity Not Valid? [Background]", "Check if entity is not valid.",
                &Create<BackgroundConditionNode<Test::EntityNotValidOrNone>>, &Layout<BackgroundState>, D,
                kBehaviorNoType, &s_notValidBackgroundPins.list, __FILE__, __LINE__});
  s_validPins.Add("entity", kBehaviorEntity, DURN_PIN(ValueState, value), &kBound);
  RegisterTask({"Is Entity Valid?", "Check if entity is valid.", &Create<ConditionNode<Test::EntityValid>>,
                &Layout<ValueState>, D, kBehaviorNoType, &s_validPins.list, __FILE__, __LINE__});
  s_notValidPins.Add("entity", kBehaviorEntity, DURN_PIN(ValueState, value), &kBound);
  RegisterTask({"Is Entity Not Valid?", "Check if entity is not valid.", &Create<ConditionNode<Test::EntityNotValid>>,
                &Layout<ValueState>, D, kBehaviorNoType, &s_notValidPins.list, __FILE__, __LINE__});

  // Registered as an output although it is also read, because RemoveNode clears the handle through
  // it.
  s_removePins.Add("entity", kBehaviorEntity, DURN_PIN(RemoveState, entity), &kOutput);
  RegisterTask({"Remove", "Remove entity", &Create<RemoveNode>, &Layout<RemoveState>, L, kBehaviorNoType,
                &s_removePins.list, __FILE__, __LINE__});
  RegisterTask({"RemoveMyself", "", &Create<RemoveMyselfNode>, nullptr, L, kBehaviorNoType, &s_removeSelfPins.list,
                __FILE__, __LINE__});
  RegisterTask({"Suicide", "", &Create<SuicideNode>, nullptr, L, kBehaviorNoType, &s_suicidePins.list, __FILE__,
                __LINE__});
  ForValueTypes(Seq());

  ForSettingsTypes(0, Seq());
  ForSettingsTypes(1, Seq());
  {
    using S = SettingsState<kBehaviorEntity>;
    s_idPins.Add("field", kBehaviorString, DURN_PIN(S, field), &kInput, "Input field.")
        .Add("output", kBehaviorEntity, DURN_PIN(S, output), &kOutput, "Where to store value.");
    RegisterTask({"Settings: Get Entity By Id", "Read EntityId from settings table.",
                  &Create<SettingsEntityByIdNode<false>>, &Layout<S, true>, L, kBehaviorNoType, &s_idPins.list,
                  __FILE__, __LINE__});
  }
  ForSettingsTypes(2, Seq());
  {
    using S = SettingsState<kBehaviorEntity>;
    s_safeIdPins.Add("field", kBehaviorString, DURN_PIN(S, field), &kInput, "Input field.")
        .Add("output", kBehaviorEntity, DURN_PIN(S, output), &kOutput, "Where to store value.");
    RegisterTask({"Settings: Safe Get Entity By Id", "Read EntityId from settings table.",
                  &Create<SettingsEntityByIdNode<true>>, &Layout<S, true>, L, kBehaviorNoType, &s_safeIdPins.list,
                  __FILE__, __LINE__});
  }
  return true;
}();

}  // namespace
