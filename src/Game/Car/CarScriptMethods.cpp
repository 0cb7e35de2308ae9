// The script class `Car`: the methods level, mission and behaviour scripts call on a car with method
// syntax. Argument 0 is the car (a nil car does nothing and answers nothing); every method reads all of
// its arguments before it changes anything, so a call that raises a script error changes nothing.
// Operations of the car behaviour, parts, modules and AI go through `CarScriptOps` (Services).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Car/CarScriptServices.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/InventoryComponent.h"
#include "Game/Entity/RadarVision.h"
#include "Game/GameEntity/PathObject.h"

// Gives scripts their calls on a car: a static table maps method names to small functions, and a
// registration object ties that table to the car class. A call fetches the car, reads its
// arguments, then changes fields of the car or its components, or goes through a function pointer
// in the one ops table returned here. Those pointers can be unset, in which case an operation is
// skipped and a question answers false, zero or no object. Several AI methods write both
// `m_script.ai` and `m_ai`, so a change to one of the pair usually needs its twin.
CarScriptOpsTable& CarScriptOps() {
  // A function-local static is built on the first call, so code running during static
  // initialisation can reach the table whatever the order of the source files. The reference makes
  // all callers share this one table, and a pointer filled in anywhere is seen by the methods
  // below.
  static CarScriptOpsTable table;
  return table;
}

namespace carscript {
// 1 / 3.6, from kilometres per hour to metres per second: a script limit of 90 becomes 25.
constexpr f32 kKmhToMs = 0.2777778f;

// The unchecked cast holds only because `GetObject` is asked for the same class that is cast to.
// The result can be null, so a method tests it before touching the car, after its other arguments
// have been read.
Car* Self(ScriptMethodArgs& a) { return static_cast<Car*>(a.GetObject(0, Car::s_class)); }
CarScriptOpsTable& Ops() { return CarScriptOps(); }

// A table argument: nil gives the empty handle, anything else but a table raises.
ScriptTable TableArg(ScriptMethodArgs& a, i32 i) {
  lua_State* L = a.State();
  // Script argument `i` sits at Lua stack slot `i` + 2, so a table passed as argument 1 is read
  // from slot 3. Direct Lua calls must add this offset themselves, whereas the getters of `a` take
  // the plain argument index.
  const int slot = i + 2;
  // A missing trailing argument counts the same as an explicit nil. Callers tell both from a real
  // table with `IsValid()`, as `Ai_SetBehavior` does to pass a null parameter pointer.
  if (lua_isnoneornil(L, slot)) return ScriptTable();
  // `luaL_error` does not return, so the line after it runs only with a real table. This is why
  // methods call `TableArg` before they change the car.
  if (!lua_istable(L, slot)) luaL_error(L, "Invalid function param. 'table' type is expected.");
  return ScriptTable::FromStack(L, slot);
}

// A null text is compared as an empty string, because `strcmp` may not be given a null pointer.
// The comparison is case-sensitive.
bool EqualText(const char* text, const char* name) { return std::strcmp(text ? text : "", name) == 0; }

// Turns a text into its index in a fixed list of names, with `N` deduced from the array so the
// loop bound follows the list. The caller chooses the answer for an unknown text:
// `ShowQuickMsgIcon` passes 4, one past its last index.
template <u32 N>
i32 Lookup(const char* text, const char* const (&names)[N], i32 noMatch) {
  // The first match wins: "HUD_QUICK_MSG_THANKS" fails at 0 and 1 and returns 2. A null text reads
  // as empty and so matches none of the quick messages.
  for (u32 i = 0; i < N; ++i)
    if (EqualText(text, names[i])) return static_cast<i32>(i);
  return noMatch;
}

// The position of a name is the number handed to `quickMsgIcon`, so reordering the list changes
// what scripts trigger. Adding a fifth name would make index 4 a real message and collide with the
// no-match value its caller passes.
const char* const kQuickMessages[] = {"HUD_QUICK_MSG_GOOD_WORK", "HUD_QUICK_MSG_HELP_ME", "HUD_QUICK_MSG_THANKS",
                                      "HUD_QUICK_MSG_SORRY"};

// Name id 0 stands for no name and is answered as an empty string without asking the name table.
// It is the counterpart of `InternArg`: a view effect set to "" is stored as 0 and read back as
// "".
void PushName(ScriptMethodArgs& a, u32 name) {
  const char* text = name ? NameTable::GetText(name) : "";
  // The length is passed along with the text, so for id 0 it has to be 0 to agree with the empty
  // string chosen above.
  a.PushString(text, name ? NameTable::GetLength(name) : 0u);
}
// A string without a buffer gives a null `Data()`, which is replaced by an empty literal so that a
// valid pointer is pushed.
void PushText(ScriptMethodArgs& a, const String& s) { a.PushString(s.Data() ? s.Data() : "", s.Length()); }
// Null and empty text both become id 0 and are never interned, which lets scripts clear a stored
// name by passing either. The text is tested for null before its first character is read.
u32 InternArg(const char* text) { return text && text[0] ? NameTable::Intern(StringView(text)) : 0u; }

// A new table left on the stack as the method's result.
void PushNewTable(ScriptMethodArgs& a) {
  // The table stays on top of the Lua stack while the caller fills it, so each fill step must pop
  // exactly what it pushed. A value left behind would be on top in place of the table when the
  // method ends.
  lua_newtable(a.State());
  // Counts the table as one result at once. A method may therefore return early afterwards and
  // still answer an empty table, as `GetInventory` does for a car without an inventory.
  a.AddPushed(1);
}
// Expects the table to be filled on top of the stack and leaves it there, so calls can follow one
// another as they do in `GetCarMassParamArray`.
void SetField(lua_State* L, const char* key, f64 value) {
  lua_pushnumber(L, value);
  // The pushed number has moved the table down to index -2. `lua_setfield` pops the number, which
  // brings the table back to the top.
  lua_setfield(L, -2, key);
}

// Bit `group` of an 8-bit mask; a group outside 0..7 names no bit (refused with a WARNING).
bool GroupBit(const Car& car, const char* method, i32 group, u8& bit) {
  // The range is tested before the shift: a negative or oversized shift count is undefined in C++,
  // and a group of 8 or more would be lost in the cast to a byte.
  if (group < 0 || group > 7) {
    const StringView name = car.GetName();
    // The name is a view with a length and need not end in a zero, so it is printed with `%.*s`,
    // which takes the length as an int.
    CORE_LOG(LOG_WARNING, "Car '%.*s': %s with weapon group %d outside 0..7", static_cast<int>(name.len), name.ptr,
             method, group);
    // `bit` is left untouched on refusal, so a caller may use it only after a true answer. Both
    // callers leave the masks alone when this returns false.
    return false;
  }
  // Group 0 gives 0x01, group 3 gives 0x08 and group 7 gives 0x80. The methods for all groups use
  // 0xFE, which covers groups 1 to 7 and leaves group 0 out.
  bit = static_cast<u8>(1u << group);
  return true;
}

// Marks the car as changed for the network. The setters call it after their last write, so one
// mark covers the whole change; a new setter of a replicated field needs it too.
void MarkChanged(Car& car) { car.MarkNetDirty(1); }

// The AI and its entity and children wake for a new order.
void WakeAi(Car& car) {
  car.m_script.ai.awake = true;
  car.SetThinkEnabled(true);
  // Only the direct children are walked, not their own children. The thinking of the car itself is
  // switched on separately just before.
  for (EngineEntity* c = car.FirstChild(); c; c = c->NextSibling()) c->SetThinkEnabled(true);
}

// Replaces the car's current AI order with a new one from a script and gives it a new stamp. It
// fills only the script-side order: `Ai_DriveToPoint` (kind 1) and `Ai_RotateToPoint` (kind 8)
// pass the same point to `m_ai` right after it, and a new kind of order would have to do likewise.
void ScriptedOrder(Car& car, u8 kind, const Vec3& point) {
  CarAiScriptState& ai = car.m_script.ai;
  WakeAi(car);
  // Saved before the stamp is raised at the end: with `orderStamp` at 4, 4 is kept here and the
  // new order gets 5.
  ai.previousOrderStamp = ai.orderStamp;
  // Runs while the old order is still in place, so the hook sees the car as it was before the
  // replacement. After the reset below, the details of that order are gone.
  if (Ops().releaseRouteSlot) Ops().releaseRouteSlot(car);
  // Starting from a default order drops whatever the previous one left behind. Without it, the
  // heading written for a turn would still be there in a following drive order.
  ai.order = CarAiOrder();
  ai.order.kind = kind;
  ai.order.targetId = -1;
  ai.order.point = point;
  ai.order.active = true;
  // Only a turn order records a heading, the car's current angle with its sign reversed: 0.5 is
  // stored as -0.5. It has to follow the reset, which would otherwise wipe it.
  if (kind == 8) ai.order.heading = -car.m_headingAngle;
  // The reset has just cleared this setting from the order. The lasting choice made through
  // `Ai_ForceIgnoreObstacles` is kept outside the order, so it is copied into each new one.
  if (ai.ignoreObstacles) ai.order.ignoreObstacles = true;
  // Clears bit 3 (value 8) and keeps the other state flags, so a state of 0x0F becomes 0x07.
  ai.stateFlags &= ~(1u << 3);
  ai.orderProgress = 0.0f;
  // Raised last, once the order is complete, so a changed stamp goes with a fully written order.
  ++ai.orderStamp;
}

// Shared by `Ai_ForceEnemy` and `Ai_AddToAggroList`. Both record the target in the car's enemy
// memory; only the first, with `force` set, also makes it the current AI target.
void ForceOrRemember(Car& car, EngineEntity* target, bool force) {
  EnemyMemory* memory = EnemyMemoryType::Get(&car);
  // An entry is added or renewed only if the car has an enemy memory, the target is not null and
  // the memory accepts that target. Its `lastSeen` is set to the current game time, so a repeated
  // call refreshes it.
  if (memory && target && memory->IsRememberable(target)) memory->FindOrAdd(target).lastSeen = g_FrameTimer.gameTime;
  // Does not depend on the memory test above: a target that cannot be remembered is still set, and
  // a null target is passed on as well.
  if (force) car.SetAiTarget(target);
}

// Finds the part in a brawl slot, or null for a slot out of range. The slot holds an entity
// reference that is resolved on each call, so callers must test the result and should not keep it
// in place of the reference.
CarPart* BrawlPart(Car& car, i32 slot) {
  // The unsigned cast lets one comparison refuse both ends: slot -1 becomes 4294967295 and fails
  // the upper bound like any slot that is too large.
  const u32 s = static_cast<u32>(slot);
  if (s >= kCarBrawlSlots) return nullptr;
  return AsCarPart(Game::ResolveEntityReference(car.m_script.brawlParts[s]));
}

// The script shooting masks: fire sets the bits in both masks, a release clears the fire mask only.
void WantFire(Car& car, bool fire, u8 bits) {
  CarAiScriptState& ai = car.m_script.ai;
  // Done for a release as well as for fire, so a sleeping AI wakes to act on the changed mask.
  WakeAi(car);
  ai.scriptShooting = true;
  // The script state and the AI each have their own shooting flag and fire mask. Both are changed
  // together here, and `Ai_CancelScriptShooting` clears both flags again.
  car.m_ai.scriptShooting = 1;
  if (fire) {
    ai.fireMask |= bits;
    // The sticky mask only gains bits here. After fire and then release of group 2 (0x04),
    // `fireMask` has lost the bit while `stickyFireMask` still holds it.
    ai.stickyFireMask |= bits;
    car.m_ai.scriptFireMask |= bits;
    // Set on each fire call, even when the group is already firing, so a repeated request shows
    // here although `scriptFireMask` does not change.
    car.m_ai.scriptFireRestart |= bits;
  } else {
    // `~` works on an int, so the result is narrowed back to a byte: for bits 0x04 the mask is
    // 0xFB, and a fire mask of 0x0E becomes 0x0A. Groups not named in the call keep firing.
    ai.fireMask &= static_cast<u8>(~bits);
    car.m_ai.scriptFireMask &= static_cast<u8>(~bits);
  }
}

// Builds one table entry from a name and a lambda that captures nothing; a body sees only its
// parameter `a`. The body is a macro argument, and braces do not protect commas, so a comma
// outside parentheses would split it. Variables are therefore declared one per statement, and a
// braced list with commas cannot be used inside a body.
#define CAR_METHOD(name, body) {name, [](ScriptMethodArgs& a) body}

// Entries follow one pattern: fetch the car, read the remaining arguments, and only then test the
// car and act. A new method should keep that order, because a getter of `a` may raise a script
// error. A question with no car pushes nothing, which differs from pushing false or an empty
// table. The entry with two null pointers must stay last, as it marks the end of the list.
const ScriptMethodDesc kCarMethods[] = {
    // ---- identity and kind ----
    CAR_METHOD("GetMobDefName", { if (Car* c = Self(a)) PushName(a, c->m_script.mobDefName); }),
    CAR_METHOD("GetSpawnUniversalRating", { if (Car* c = Self(a)) a.PushInt(c->m_script.spawnUniversalRating); }),
    CAR_METHOD("GetCarUiName", { if (Car* c = Self(a)) PushText(a, c->m_script.uiName); }),
    CAR_METHOD("GetCarDesignName", { if (Car* c = Self(a)) PushText(a, c->m_script.designName); }),
    CAR_METHOD("GetInitialHealth", { if (Car* c = Self(a)) a.PushFloat(c->m_script.initialHealth); }),
    CAR_METHOD("IsLeviathan", { if (Car* c = Self(a)) a.PushBool(c->m_carClass == 1); }),
    CAR_METHOD("IsHelicopter", { if (Car* c = Self(a)) a.PushBool(c->m_carClass == 2); }),
    CAR_METHOD("IsWalkerMode", { if (Car* c = Self(a)) a.PushBool(c->Vehicle() && c->Vehicle()->WalkerHasSpecialLeg()); }),
    CAR_METHOD("IsNestedCar", { if (Car* c = Self(a)) a.PushBool(c->m_nestedCar); }),
    CAR_METHOD("IsDeployedBySkill", { if (Car* c = Self(a)) a.PushBool(c->m_deployedBySkill); }),
    CAR_METHOD("IsInStealth", { if (Car* c = Self(a)) a.PushBool(Ops().isInStealth && Ops().isInStealth(*c)); }),
    CAR_METHOD("GetCarMassParamArray", {
      Car* c = Self(a);
      if (!c) return;
      PushNewTable(a);
      SetField(a.State(), "tonnage", c->Params().tonnage);
      SetField(a.State(), "criticalMass", c->Params().criticalMass);
    }),
    // ---- motion and physics ----
    CAR_METHOD("DropToGround", {
      Car* c = Self(a);
      const Vec3 position = a.GetVec3(1);
      const Vec3 direction = a.GetVec3(2);
      if (c) a.PushBool(c->DropToGround(position, direction));
    }),
    CAR_METHOD("GetCarSpeed", { if (Car* c = Self(a)) a.PushFloat(c->GetSpeedKmh()); }),
    CAR_METHOD("ResetCarSpeed", { if (Car* c = Self(a)) c->StopBody(); }),
    CAR_METHOD("SetContinuousVelocity", {
      Car* c = Self(a);
      const Vec3 local = a.GetVec3(1);
      const f32 seconds = a.GetFloat(2);
      if (!c) return;
      const Vec3 world = c->GetTransform().rotation.Rotate(local);
      if (c->SetContinuousVelocity(world, std::max(seconds, 0.0f)) && !c->IsRemoved()) c->SetLinearVelocity(world);
    }),
    CAR_METHOD("IsInTheAir", { if (Car* c = Self(a)) a.PushBool(c->m_airborne); }),
    CAR_METHOD("IsDriftingOnWheels", { if (Car* c = Self(a)) a.PushBool(c->m_script.drifting); }),
    CAR_METHOD("ScaleCarParams", {
      Car* c = Self(a);
      const ScriptTable table = TableArg(a, 1);
      const f32 seconds = a.GetFloat(2);
      if (c) c->ScaleParams(table, seconds);
    }),
    CAR_METHOD("CreateStaticPhysics", {
      if (Car* c = Self(a))
        if (Ops().createStaticPhysics) Ops().createStaticPhysics(*c);
    }),
    CAR_METHOD("SetCarKinematicPhysics", {
      Car* c = Self(a);
      const bool on = a.GetBool(1);
      if (!c) return;
      c->m_script.kinematic = on;
      if (Ops().setKinematicPhysics) Ops().setKinematicPhysics(*c, on);
    }),
    CAR_METHOD("SetCarDominantPhysics", {
      Car* c = Self(a);
      const bool on = a.GetBool(1);
      if (!c) return;
      c->m_script.dominant = on;
      if (Ops().setDominantPhysics) Ops().setDominantPhysics(*c, on);
    }),
    CAR_METHOD("FullActivate", {
      Car* c = Self(a);
      const bool active = a.GetBool(1);
      if (!c) return;
      if (active) {
        // This is the same flag that `SetTargetable` changes, so a full activation also undoes an
        // earlier `SetTargetable(false)`.
        c->m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
        if (Ops().setDeactivated) Ops().setDeactivated(*c, false);
        // Physics is built only if the car has no vehicle, so activating an active car keeps the
        // existing one. The deactivated state is lifted first.
        if (!c->Vehicle()) c->InitPhysics();
      } else {
        c->m_stateFlags |= kEntityStateNotTargetable;
        // Replaces the current control values with defaults. Input held at this moment would
        // otherwise still be stored in the car when it is activated again.
        c->m_controlState = CarControlState();
        if (Ops().setDeactivated) Ops().setDeactivated(*c, true);
        // Comes last, after the controls are cleared and the hook has been told. A later
        // activation then finds no vehicle and builds the physics anew.
        c->ReleasePhysics();
      }
    }),
    CAR_METHOD("ForceParkingBrake", {
      Car* c = Self(a);
      const bool on = a.GetBool(1);
      if (!c) return;
      c->ForceParkingBrake(on);
      MarkChanged(*c);
    }),
    CAR_METHOD("DeactivateJoints", {
      Car* c = Self(a);
      const bool release = a.GetBool(1);
      if (!c || !Ops().deactivateJoint) return;
      // A release takes the joint out of the car's list: walk a copy.
      EntityHandle joints[32];
      const u32 n = std::min<u32>(c->m_coupling.joints.Size(), 32u);
      for (u32 i = 0; i < n; ++i) joints[i] = c->m_coupling.joints[i];
      for (u32 i = 0; i < n; ++i)
        if (EngineEntity* joint = EntityIdTable::Get(joints[i])) Ops().deactivateJoint(*joint, release);
    }),
    // ---- damage, health and death ----
    CAR_METHOD("Suicide", {
      Car* c = Self(a);
      const bool flag = a.GetBool(1);
      if (c && Ops().suicide) Ops().suicide(*c, flag, false, false);
    }),
    CAR_METHOD("SetSuicideControl", {
      Car* c = Self(a);
      const bool enabled = a.GetBool(1);
      if (!c) return;
      c->m_damage.suicideControlDisabled = !enabled;
      MarkChanged(*c);
    }),
    CAR_METHOD("DisableSuicideControl", {
      Car* c = Self(a);
      if (!c) return;
      c->m_damage.suicideControlDisabled = true;
      MarkChanged(*c);
    }),
    CAR_METHOD("SetWeaponDamageScale", {
      Car* c = Self(a);
      const f32 scale = a.GetFloat(1);
      if (c) c->m_script.weaponDamageScale = std::isfinite(scale) ? std::max(scale, 0.0f) : c->m_script.weaponDamageScale;
    }),
    CAR_METHOD("GetWeaponDamageScale", { if (Car* c = Self(a)) a.PushFloat(c->m_script.weaponDamageScale); }),
    CAR_METHOD("SetHealthScale", {
      Car* c = Self(a);
      const f32 scale = a.GetFloat(1);
      if (c) c->SetHealthScale(scale);
    }),
    CAR_METHOD("GetHealthScale", { if (Car* c = Self(a)) a.PushFloat(c->m_healthScale); }),
    CAR_METHOD("SetDamageTypeScale", {
      Car* c = Self(a);
      const char* text = a.GetString(1);
      const f32 scale = a.GetFloat(2);
      if (!c) return;
      const u32 kind = DamageInfo::KindFromName(text);
      i32 slot = -1;
      switch (kind) {
        // Only the kinds listed here have a scale of their own. For the rest `slot` stays at -1,
        // which must never be used as an index; the test for a negative slot further down ensures
        // that.
        case DMG_DIRECT: slot = kScaleDirect; break;
        case DMG_BLAST: slot = kScaleBlast; break;
        case DMG_COLLISION: slot = kScaleCollision; break;
        case DMG_FLAME: slot = kScaleFlame; break;
        case DMG_ENERGY: slot = kScaleEnergy; break;
        case DMG_SAW: slot = kScaleSaw; break;
        default: break;
      }
      if (kind == 0) {
        // Kind 0 means the text named no damage type. It is tested before the slot, since it also
        // leaves `slot` at -1 and would otherwise get the message for a known type without a
        // scale.
        CORE_LOG(LOG_WARNING, "Unknown damage type: '%s'", text ? text : "");
      } else if (slot < 0) {
        CORE_LOG(LOG_WARNING, "Scale is not supported for damage type: '%s'", text ? text : "");
      } else if (std::isfinite(scale)) {
        // Negative scales are stored as 0, so -2 gives 0 and 1.5 stays 1.5. The finite test has to
        // come before the clamp, because `std::max` with a NaN first argument returns the NaN. A
        // value that is not finite keeps the old scale.
        c->m_script.damageScales[slot] = std::max(scale, 0.0f);
      }
    }),
    CAR_METHOD("SetOutgoingContactDamageScale", {
      Car* c = Self(a);
      const f32 scale = a.GetFloat(1);
      if (c) c->m_script.outgoingContactDamageScale = scale;
    }),
    CAR_METHOD("MakeChassisUndamageable", {
      Car* c = Self(a);
      if (!c || !Ops().partDescriptorKind) return;
      for (u32 i = 0; i < c->PartCount(); ++i) {
        CarPart* p = c->PartAt(i);
        // A part index can be empty, so the pointer is tested before the part's kind is asked for.
        if (!p) continue;
        const i32 kind = Ops().partDescriptorKind(*p);
        // Clears only the damageable bit of the matching parts and leaves their other set-up flags
        // as they are. Parts of other kinds can still be damaged.
        if (kind == 2 || kind == 7 || kind == 8 || kind == 9) p->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
      }
    }),
    CAR_METHOD("MakeCarPartsUndamageable", {
      if (Car* c = Self(a))
        if (Ops().makePartsUndamageable) Ops().makePartsUndamageable(*c);
    }),
    CAR_METHOD("MakeFullUndamageable", {
      if (Car* c = Self(a)) c->MakeFullUndamageable();
    }),
    CAR_METHOD("SetUndying", {
      Car* c = Self(a);
      const bool undying = a.GetBool(1);
      if (!c) return;
      if (HealthComponent* h = HealthComponentType::Get(c)) h->resists.cannotDie = undying;
    }),
    CAR_METHOD("SetTargetable", {
      Car* c = Self(a);
      const bool targetable = a.GetBool(1);
      if (!c) return;
      if (targetable)
        c->m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
      else
        c->m_stateFlags |= kEntityStateNotTargetable;
    }),
    CAR_METHOD("SetNotifyContact", {
      Car* c = Self(a);
      const bool on = a.GetBool(1);
      if (c) c->m_script.notifyContact = on;
    }),
    CAR_METHOD("CheckCarPartsCollision", {
      Car* c = Self(a);
      const bool flag = a.GetBool(1);
      if (c) a.PushBool(Ops().checkPartsCollision && Ops().checkPartsCollision(*c, flag));
    }),
    CAR_METHOD("SetPersonalMobDifficulty", {
      Car* c = Self(a);
      const i32 difficulty = a.GetInt(1);
      if (!c || c->m_script.mobDefName == 0) return;
      c->m_script.personalMobDifficulty = std::max(difficulty, 0);
      const bool rules = Gameplay().rulesExist && Gameplay().rulesExist();
      const bool pveState = rules && Gameplay().rulesBattleState && Gameplay().rulesBattleState() == 5;
      if ((!rules || pveState) && Ops().refreshPveMobScale) Ops().refreshPveMobScale(*c);
    }),
    // ---- AI orders ----
    CAR_METHOD("Ai_DriveToPoint", {
      Car* c = Self(a);
      const Vec3 point = a.GetVec3(1);
      if (!c) return;
      ScriptedOrder(*c, 1, point);
      c->m_ai.DriveToPoint(Vec4(point, 0.0f), true);
    }),
    CAR_METHOD("Ai_DriveAlongPath", {
      Car* c = Self(a);
      EngineEntity* path = static_cast<EngineEntity*>(a.GetObject(1, PathObject::s_class));
      if (c && Ops().driveAlongPath) Ops().driveAlongPath(*c, path, false);
    }),
    CAR_METHOD("Ai_DriveAlongCycledPath", {
      Car* c = Self(a);
      EngineEntity* path = static_cast<EngineEntity*>(a.GetObject(1, PathObject::s_class));
      if (c && Ops().driveAlongPath) Ops().driveAlongPath(*c, path, true);
    }),
    CAR_METHOD("Ai_DriveRandom", {
      Car* c = Self(a);
      const f32 radius = a.GetFloat(1);
      const Vec3 centre = a.GetVec3(2);
      if (!c) return;
      // A distance or direction that is not finite is refused: the last order stays.
      if (!std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z)) {
        const StringView name = c->GetName();
        CORE_LOG(LOG_ERROR, "Ai_DriveRandom: refused a distance or direction that is not finite on '%.*s'",
                 static_cast<int>(name.len), name.ptr);
        // Leaves before the request is stored or planned. A NaN radius would pass through
        // `std::min` into the values derived below, which cap the step at 200 and the shortest
        // drive at 20: radius 400 gives 100 and 20, radius 40 gives 10 and 10, radius 1000 gives
        // 200 and 20.
        return;
      }
      CarAiRandomDrive request;
      request.step = std::min(radius * 0.25f, 200.0f);
      request.radius = radius;
      request.shortest = std::min(request.step, 20.0f);
      request.spare = 0.0f;
      request.centre = centre;
      CarAiScriptState& ai = c->m_script.ai;
      ai.randomRequest = request;
      const bool first = !ai.navigation || (Ops().randomDriveTest && Ops().randomDriveTest(*c));
      if (Ops().planRandomDrive) Ops().planRandomDrive(*c, request, first);
      ai.randomDrive = true;
    }),
    CAR_METHOD("Ai_PursuitEntity", {
      Car* c = Self(a);
      EngineEntity* target = static_cast<EngineEntity*>(a.GetObject(1, BaseEntity::s_class));
      if (c && Ops().pursuitEntity) Ops().pursuitEntity(*c, target);
    }),
    CAR_METHOD("Ai_FollowEntity", {
      Car* c = Self(a);
      EngineEntity* target = static_cast<EngineEntity*>(a.GetObject(1, BaseEntity::s_class));
      if (c && Ops().followEntity) Ops().followEntity(*c, target);
    }),
    CAR_METHOD("Ai_RotateToPoint", {
      Car* c = Self(a);
      const Vec3 point = a.GetVec3(1);
      if (!c) return;
      ScriptedOrder(*c, 8, point);
      c->m_ai.TurnToPoint(Vec4(point, 0.0f));
    }),
    CAR_METHOD("Ai_LimitSpeed", {
      Car* c = Self(a);
      const f32 kmh = a.GetFloat(1);
      if (!c) return;
      c->m_script.ai.speedLimit = kmh * kKmhToMs;
      // A value that is not finite is refused; negative lifts the cap.
      if (std::isfinite(kmh)) c->m_ai.speedLimit = kmh / 3.6f;
    }),
    CAR_METHOD("Ai_SetAgressive", {
      Car* c = Self(a);
      const bool on = a.GetBool(1);
      if (!c) return;
      c->m_script.ai.aggressive = on;
      c->m_ai.aggressive = on ? 1 : 0;
    }),
    CAR_METHOD("Ai_SetCaravanMoveDir", {
      Car* c = Self(a);
      const bool direction = a.GetBool(1);
      const f32 delay = a.GetFloat(2);
      if (!c) return;
      CarAiScriptState& ai = c->m_script.ai;
      if (!ai.caravanMode || ai.caravanDirection == direction) return;
      const f64 now = g_FrameTimer.gameTime;
      if (now < ai.caravanNextChange) return;  // dropped, not queued
      ai.caravanDirection = direction;
      ai.caravanNextChange = now + delay;
    }),
    CAR_METHOD("Ai_SetWeaponGroupEnabled", {
      Car* c = Self(a);
      const i32 group = a.GetInt(1);
      const bool enabled = a.GetBool(2);
      u8 bit = 0;
      if (!c || !GroupBit(*c, "Ai_SetWeaponGroupEnabled", group, bit)) return;
      u8& mask = c->m_script.ai.weaponGroupMask;
      mask = enabled ? static_cast<u8>(mask | bit) : static_cast<u8>(mask & ~bit);
      // The car's replicated set-up carries the same mask (the bot's modules and the power read it).
      c->m_netSetup.enabledGroups = mask;
      MarkChanged(*c);
    }),
    CAR_METHOD("Ai_SetAllWeaponGroupsEnabled", {
      Car* c = Self(a);
      const bool enabled = a.GetBool(1);
      if (!c) return;
      u8& mask = c->m_script.ai.weaponGroupMask;
      mask = enabled ? static_cast<u8>(mask | 0xFEu) : static_cast<u8>(mask & 0x01u);
      c->m_netSetup.enabledGroups = mask;
      MarkChanged(*c);
    }),
    CAR_METHOD("Ai_ForceAimToPoint", {
      Car* c = Self(a);
      const Vec3 point = a.GetVec3(1);
      if (!c) return;
      WakeAi(*c);
      c->m_script.ai.scriptShooting = true;
      c->m_script.ai.aimPoint = point;
      if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z)) {
        // The AI takes the point only if all three coordinates are finite. Otherwise its previous
        // aim point and shooting flag stay as they were.
        c->m_ai.scriptShooting = 1;
        c->m_ai.scriptAimPoint = Vec4(point, 0.0f);
      }
    }),
    CAR_METHOD("Ai_ForceWantFire", {
      Car* c = Self(a);
      const bool fire = a.GetBool(1);
      const i32 group = a.GetInt(2);
      u8 bit = 0;
      if (c && GroupBit(*c, "Ai_ForceWantFire", group, bit)) WantFire(*c, fire, bit);
    }),
    CAR_METHOD("Ai_ForceWantFireAll", {
      Car* c = Self(a);
      const bool fire = a.GetBool(1);
      if (c) WantFire(*c, fire, 0xFE);
    }),
    CAR_METHOD("Ai_CancelScriptShooting", {
      if (Car* c = Self(a)) {
        // Only the two shooting flags are cleared; the fire masks and the aim point keep their
        // values. A later fire, release or aim call sets the flags again, and groups that were
        // never released are then still in the masks.
        c->m_script.ai.scriptShooting = false;
        c->m_ai.scriptShooting = 0;
      }
    }),
    CAR_METHOD("Ai_ForceEnemy", {
      Car* c = Self(a);
      EngineEntity* target = static_cast<EngineEntity*>(a.GetObject(1, BaseEntity::s_class));
      if (c) ForceOrRemember(*c, target, true);
    }),
    CAR_METHOD("Ai_AddToAggroList", {
      Car* c = Self(a);
      EngineEntity* target = static_cast<EngineEntity*>(a.GetObject(1, BaseEntity::s_class));
      if (c) ForceOrRemember(*c, target, false);
    }),
    CAR_METHOD("Ai_SetBehavior", {
      Car* c = Self(a);
      const char* name = a.GetString(1);
      const ScriptTable parameters = TableArg(a, 2);
      const bool withParameters = parameters.IsValid();
      if (!c) return;
      const i32 behaviour = Ops().parseBotBehavior ? Ops().parseBotBehavior(name ? name : "") : 0;
      c->m_script.ai.behaviour = behaviour;
      if (Ops().setBehavior) Ops().setBehavior(*c, behaviour, withParameters ? &parameters : nullptr);
    }),
    CAR_METHOD("Ai_ForceIgnoreObstacles", {
      Car* c = Self(a);
      const bool ignore = a.GetBool(1);
      if (!c) return;
      c->m_script.ai.ignoreObstacles = ignore;
      c->m_script.ai.order.ignoreObstacles = ignore;
      c->m_ai.forceIgnoreObstacles = ignore ? 1 : 0;
      c->m_ai.goal.ignoreObstacles = ignore ? 1 : 0;
    }),
    // ---- parts, items, ammunition and inventory ----
    CAR_METHOD("GetPartsArray", {
      Car* c = Self(a);
      if (!c) return;
      PushNewTable(a);
      lua_State* L = a.State();
      i32 n = 0;
      for (u32 i = 0; i < c->PartCount(); ++i) {
        CarPart* p = c->PartAt(i);
        // Empty indexes and parts already removed are passed over, so a script is not handed a
        // part on its way out.
        if (!p || p->IsRemoved()) continue;
        ScriptSystem::Get()->PushObject(p);
        // `n` grows only for parts that are really added, so the array runs from 1 without holes,
        // even if the part at index 0 is skipped. The call pops the part just pushed and leaves
        // the table on top for the next round.
        lua_rawseti(L, -2, ++n);
      }
    }),
    CAR_METHOD("EquipCarPart", {
      Car* c = Self(a);
      const char* item = a.GetString(1);
      const char* second = a.GetString(2);
      const Vec3 position = a.GetVec3(3);
      const bool flag = a.GetBool(4);
      if (!c) return;
      a.PushObject(Ops().equipCarPart ? Ops().equipCarPart(*c, item, second, position, flag) : nullptr);
    }),
    CAR_METHOD("EquipBrawlCarPart", {
      Car* c = Self(a);
      const i32 slot = a.GetInt(1);
      const char* item = a.GetString(2);
      const char* third = a.GetString(3);
      if (c) a.PushBool(Ops().equipBrawlCarPart && Ops().equipBrawlCarPart(*c, slot, item, third));
    }),
    CAR_METHOD("GetBrawlPart", {
      Car* c = Self(a);
      const i32 slot = a.GetInt(1);
      if (c) a.PushObject(BrawlPart(*c, slot));
    }),
    CAR_METHOD("IsBrawlPartCoolingDown", {
      Car* c = Self(a);
      const i32 slot = a.GetInt(1);
      if (!c) return;
      CarPart* p = BrawlPart(*c, slot);
      a.PushBool(p && Ops().partCoolingDown && Ops().partCoolingDown(*p));
    }),
    CAR_METHOD("EquipDye", {
      Car* c = Self(a);
      const char* dye = a.GetString(1);
      if (c && Ops().equipDye) Ops().equipDye(*c, dye);
    }),
    CAR_METHOD("AddCarAmmo", {
      Car* c = Self(a);
      const char* name = a.GetString(1);
      const i32 amount = a.GetInt(2);
      if (c && Ops().addCarAmmo) Ops().addCarAmmo(*c, name, amount);
    }),
    CAR_METHOD("GetCarAmmo", {
      Car* c = Self(a);
      const char* kind = a.GetString(1);
      if (!c) return;
      const u32 k = ParseAmmoKind(kind);
      a.PushInt(k < kCarAmmoKinds ? c->m_script.ammo[k] : 0);
    }),
    CAR_METHOD("RefillCarPartsAmmo", {
      Car* c = Self(a);
      const f32 fraction = a.GetFloat(1);
      if (c && Ops().refillPartsAmmo) Ops().refillPartsAmmo(*c, fraction);
    }),
    CAR_METHOD("GetInventory", {
      Car* c = Self(a);
      if (!c) return;
      PushNewTable(a);
      const InventoryComponent* inventory = InventoryComponent::Get(c);
      if (!inventory) return;
      lua_State* L = a.State();
      for (const InventoryEntry& e : inventory->entries) {
        // An empty inventory entry has no item name to serve as a key, so it is left out of the
        // answer.
        if (e.item.Empty()) continue;
        lua_pushlstring(L, NameTable::GetText(e.item.name), NameTable::GetLength(e.item.name));
        lua_pushnumber(L, e.count);
        // The key and the count lie above the table, which is therefore at -3. `lua_settable` pops
        // both, so the stack is level again for the next entry; the result maps item name to
        // count.
        lua_settable(L, -3);
      }
    }),
    CAR_METHOD("GetOwnedEntities", {
      Car* c = Self(a);
      if (!c) return;
      // Every one of them: a car that owns more than the first guess is asked again with room for all.
      TempMemoryScope scope;
      Vector<EngineEntity*> owned(TempMemoryScope::Allocator());
      owned.Resize(64);
      u32 n = Ops().ownedEntities ? Ops().ownedEntities(*c, owned.Data(), owned.Size()) : 0u;
      if (n > owned.Size()) {
        // The first call returned the full number, which may exceed the 64 places offered: with
        // 100 owned entities, `n` is 100 and the list grows to 100. Reaching this line also proves
        // that the hook is set, since without it `n` is 0.
        owned.Resize(n);
        // The second call gives its own count, which is held to the size of the list so that the
        // copy below cannot read past its end.
        n = std::min(Ops().ownedEntities(*c, owned.Data(), owned.Size()), owned.Size());
      }
      Vector<RttiBase*> objects(TempMemoryScope::Allocator());
      objects.Resize(n);
      for (u32 i = 0; i < n; ++i) objects[i] = owned[i];
      a.PushObjectArray(objects.Data(), n);
    }),
    // ---- HUD, view, sound and presentation ----
    CAR_METHOD("SetRadarVisionAlways", {
      Car* c = Self(a);
      const bool always = a.GetBool(1);
      if (!c) return;
      if (RadarVisionComponent* r = RadarVisionComponent::Get(c)) r->visionType = always ? VISION_ALWAYS : VISION_SHARED;
    }),
    CAR_METHOD("SetHudVisibility", {
      Car* c = Self(a);
      const char* mode = a.GetString(1);
      if (!c) return;
      if (HudComponent* hud = HudComponentType::Get(c)) hud->SetVisibility(StringView(mode ? mode : ""));
    }),
    CAR_METHOD("SetHudTypeDef", {
      Car* c = Self(a);
      const char* name = a.GetString(1);
      if (!c) return;
      if (HudComponent* hud = HudComponentType::Get(c)) hud->SetHudType(StringView(name ? name : ""));
    }),
    CAR_METHOD("GetHudTypeDefName", {
      Car* c = Self(a);
      if (!c) return;
      const HudComponent* hud = HudComponentType::Get(c);
      if (hud)
        PushName(a, hud->hudTypeName);
      else
        a.PushCString(nullptr);
    }),
    CAR_METHOD("ShowInHud", {
      Car* c = Self(a);
      const bool show = a.GetBool(1);
      if (c && Ops().showInHud) Ops().showInHud(*c, show);
    }),
    CAR_METHOD("MarkAsImportantMob", {
      Car* c = Self(a);
      const bool important = a.GetBool(1);
      if (c) c->m_script.importantMob = important;
    }),
    CAR_METHOD("FadeIn", {
      Car* c = Self(a);
      const f32 seconds = a.GetFloat(1);
      if (c) c->FadeIn(seconds);
    }),
    CAR_METHOD("SetCarMaxOpacity", {
      Car* c = Self(a);
      const bool flag = a.GetBool(1);
      if (!c) return;
      c->m_script.maxOpacity = flag;
      MarkChanged(*c);
    }),
    CAR_METHOD("SetCountdownTimer", {
      Car* c = Self(a);
      const f32 remaining = a.GetFloat(1);
      const f32 duration = a.GetFloat(2);
      const bool flag = a.GetBool(3);
      if (!c) return;
      CarScriptState& s = c->m_script;
      if (duration > 0.0f) {
        s.countdownDuration = duration;
        // The remaining time is held between 0 and the duration: at game time 100 with a duration
        // of 30, a remaining time of 50 ends at 130 and one of -5 ends at 100.
        s.countdownEnd = g_FrameTimer.gameTime + std::min(std::max(remaining, 0.0f), duration);
        // Stores the opposite of the script's argument, so passing false sets the flag. Stopping
        // the countdown sets it to true as well.
        s.countdownFlag = !flag;
      } else {
        // Reached for a zero or negative duration, and for NaN too, since NaN > 0 is false.
        // Scripts stop a countdown this way, and the change is marked for the network just as a
        // start is.
        s.countdownDuration = 0.0f;
        s.countdownEnd = 0.0;
        s.countdownFlag = true;
      }
      MarkChanged(*c);
    }),
    CAR_METHOD("SetScriptPlayerViewEffect", {
      Car* c = Self(a);
      const char* name = a.GetString(1);
      if (!c) return;
      c->m_script.viewEffectName = InternArg(name);
      MarkChanged(*c);
    }),
    CAR_METHOD("GetScriptPlayerViewEffectName", { if (Car* c = Self(a)) PushName(a, c->m_script.viewEffectName); }),
    CAR_METHOD("SetScriptPlayerViewUserParam", {
      Car* c = Self(a);
      const f32 target = a.GetFloat(1);
      const f32 blend = a.GetFloat(2);
      if (!c) return;
      c->m_script.viewTarget = std::min(target, 1.0f);
      c->m_script.viewBlendTime = std::max(blend, 0.0f);
      MarkChanged(*c);
    }),
    CAR_METHOD("GetScriptPlayerViewUserParam", { if (Car* c = Self(a)) a.PushFloat(c->m_script.viewCurrent); }),
    CAR_METHOD("ResetScriptPlayerViewEffect", {
      Car* c = Self(a);
      if (!c) return;
      c->m_script.ResetViewEffect();
      MarkChanged(*c);
    }),
    CAR_METHOD("SetScriptColorRemapTex", {
      Car* c = Self(a);
      const char* name = a.GetString(1);
      if (!c) return;
      c->m_script.colorRemapTexture = InternArg(name);
      MarkChanged(*c);
    }),
    CAR_METHOD("ShowQuickMsgIcon", {
      Car* c = Self(a);
      const char* name = a.GetString(1);
      if (c && Ops().quickMsgIcon) Ops().quickMsgIcon(*c, Lookup(name, kQuickMessages, 4));
    }),
    CAR_METHOD("CheckAura", {
      Car* c = Self(a);
      const char* name = a.GetString(1);
      if (!c) return;
      // An unknown name names no aura the car can hold.
      SpellAuraType type = SpellAuraType::NONE;
      const bool known = ParseSpellAuraType(StringView(name ? name : ""), &type);
      a.PushBool(known && AuraHolderComponent::HasAura(AuraHolderComponent::Get(c), static_cast<u32>(type)));
    }),
    CAR_METHOD("ForceHorn", {
      Car* c = Self(a);
      const f32 seconds = a.GetFloat(1);
      if (c && Ops().forceHorn) Ops().forceHorn(*c, seconds);
    }),
    CAR_METHOD("ForceHeadlights", {
      Car* c = Self(a);
      const bool on = a.GetBool(1);
      const bool locked = a.GetBool(2);
      if (c) c->ForceHeadlights(on, locked);
    }),
    CAR_METHOD("EnableEngineSound", {
      Car* c = Self(a);
      const bool on = a.GetBool(1);
      if (c) c->m_script.engineSoundEnabled = on;
    }),
    CAR_METHOD("SetDisableCombineSound", {
      Car* c = Self(a);
      const bool disabled = a.GetBool(1);
      if (c) c->m_script.combineSoundDisabled = disabled;
    }),
    CAR_METHOD("SetOverrideDetachSound", {
      Car* c = Self(a);
      const char* name = a.GetString(1);
      if (c) c->m_script.detachSoundOverride.Assign(StringView(name ? name : ""));
    }),
    // ---- repair ----
    CAR_METHOD("ActivateRepair", {
      Car* c = Self(a);
      const bool flag = a.GetBool(1);
      if (c && Ops().activateRepair) Ops().activateRepair(*c, flag);
    }),
    CAR_METHOD("DeactivateRepair", {
      if (Car* c = Self(a))
        if (Ops().deactivateRepair) Ops().deactivateRepair(*c);
    }),
    CAR_METHOD("AddRepairKit", {
      Car* c = Self(a);
      const f32 percent = a.GetFloat(1);
      if (!c || !std::isfinite(percent)) return;
      // The kit the repair itself spends and the clients are sent.
      f32& kit = c->m_netBattle.repairKit;
      kit = std::max(kit + percent * 0.01f, 0.0f);
      MarkChanged(*c);
    }),
    CAR_METHOD("GetRepairKit", { if (Car* c = Self(a)) a.PushFloat(c->m_netBattle.repairKit); }),
    CAR_METHOD("GetRepairProgress", { if (Car* c = Self(a)) a.PushFloat(c->GetRepairProgress()); }),
    CAR_METHOD("GetRepairProgressMax", { if (Car* c = Self(a)) a.PushFloat(c->m_netBattle.repairProgressMax); }),
    // ---- adventure data and tests ----
    CAR_METHOD("SetAdventureData", {
      Car* c = Self(a);
      const ScriptTable data = TableArg(a, 1);
      if (!c) return;
      if (!data.IsValid()) {
        const StringView name = c->GetName();
        // An omitted argument lands here as well as nil, because `TableArg` gives an invalid
        // handle for both. Any other type that is not a table has already raised a script error.
        CORE_LOG(LOG_ERROR, "car '%.*s' call SetAdventureData with nil", static_cast<int>(name.len), name.ptr);
        // The hook is not called, so the adventure data set earlier stays; scripts clear it with
        // `ResetAdventureData`.
        return;
      }
      if (Ops().setAdventureData) Ops().setAdventureData(*c, data);
    }),
    CAR_METHOD("ResetAdventureData", {
      if (Car* c = Self(a))
        if (Ops().resetAdventureData) Ops().resetAdventureData(*c);
    }),
    CAR_METHOD("StartRandomFireTest", { Self(a); }),
    {nullptr, nullptr},
};
#undef CAR_METHOD
// Stops the build if an entry is added or dropped without changing this number. It counts the
// closing null entry, so 105 means 104 methods.
static_assert(sizeof(kCarMethods) / sizeof(kCarMethods[0]) == 105);

// Being a global object, it registers the methods while the program's static objects are
// constructed. The table it is given has static storage too, so it lasts for the whole run of the
// program.
ScriptMethodRegistration s_carMethods(&Car::s_class, kCarMethods);
}  // namespace carscript
