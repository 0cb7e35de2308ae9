// The car parts' power service (their own folder sits above the car): the power state of a part that
// consumes power (a module whose item asks for it), and what the car's power distribution asks of the
// car parts and the item definitions about a part. The car parts install the service when their
// components are registered; until then no part is a consumer and a car's budget is its cabin output.
//
// Every part has one `PowerComponent` (store "EntityComponent/PowerComponent", 16 KiB pages, chunks of
// 512): made by the part's spawn, which runs `Init` over its definition; car spawning then copies the
// design's exhaust-first mark into both exhaust-first flags. `IsDisabled` is the one answer to "is this
// part switched off" that weapons, perks, modules and the HUD read each frame.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class EngineEntity;
class ScriptTable;
struct ComponentKind;

// What the item definition of a part says about power.
struct CarPowerItem {
  const void* definition = nullptr;  // the item definition (the service's own record)
  i32 cabinPower = 0;                // "power" of its cabin definition, 0 without one
  bool hasCabin = false;
  i32 powerRequire = 0;              // "power_require"
  i32 subtype = -1;                  // the item's subtype index (the leviathan's rule sums by it)
  i32 category = -1;                 // item category, 0..6 counted
  bool weaponLike = false;           // a weapon, chain saw or sonic emitter draws no counted power
  bool deployActive = false;         // a deployer skill or a car whose deploy state is active
};

struct PowerComponent {
  // Exhaust classes: "exhaust_last" parts, then by the definition's class.
  static constexpr i32 kExhaustLast = -1;
  static constexpr i32 kExhaustOther = 0;
  static constexpr i32 kExhaustCarSkill = 1;
  static constexpr i32 kExhaustChainSaw = 2;
  static constexpr i32 kExhaustWeapon = 3;  // a weapon or a sonic emitter
  static constexpr i32 kExhaustFirstPriority = 0x7FFFFFFF;
  static constexpr u64 kPoolPageBytes = 16 * 1024;

  EngineEntity* entity = nullptr;
  Vector<u32> list;  // entity handles, owned; released with the component
  u32 weldValue = 0;               // copied into the part's weld record
  i32 exhaustClass = kExhaustOther;
  i32 demand = 0;  // written by the car's power distribution
  i32 priority = 0;  // "power_exhaust_priority"; the largest value once it asked to be exhausted first
  bool exhaustFirst = false;         // the design's mark, or the part's own request
  bool initialExhaustFirst = false;  // the design's mark as the part was spawned
  bool busy = false;                 // drawing power in a way that must not be reordered (weapons)
  bool exhaustFirstRequest = false;  // asked while busy: applied once no longer busy
  bool switchable = true;
  bool on = true;
  bool waitingToSwitchOff = false;
  // Out of ammunition (the part's store ran dry): it ranks last when power runs short. A deferred
  // component takes the mark as pending; the configured priority and the saved mark come back when
  // ammunition returns.
  bool outOfAmmo = false;
  bool savedOutOfAmmo = false;
  bool deferred = false;
  bool pendingOutOfAmmo = false;
  i32 configuredPriority = 0;  // the initial priority, "power_exhaust_priority"
  // What the part's item definition says, as the power distribution read it last (the service's
  // `readItem`): the answers that follow from the definition alone, kept with the definition and the
  // game data they were read under, so that a distribution reads no script key while neither
  // changed. `Init` forgets them.
  CarPowerItem item;
  const void* itemDef = nullptr;
  const void* itemData = nullptr;
  bool itemRead = false;
  bool isItem = false;    // the service's answer: the part is an item of the game data
  bool itemDeploys = false;  // a deployer skill or a car: its deploy state is read at every distribution

  // Reads "power_exhaust_priority", "exhaust_last" and "class" (the class registry decides the exhaust
  // class: Weapon or SonicEmitter 3, ChainSaw 2, CarSkill 1, anything else or unknown 0).
  void Init(const ScriptTable* def);
  // Switched off: for a part on a car, the car's modules-off flag (other than plain parts, boosters,
  // hopping wheels, fireworks and active decorations), the auras 31, 30 (a part of kind 32) and 33 (weapons,
  // chain saws), a weapon group the car has disabled; then the part's own switch; else the budget's.
  bool IsDisabled() const;
  // Switched off by the budget (the flag the part's network state carries).
  bool IsSwitchedOffByPower() const { return !on; }
  // A weapon's request to be exhausted first: kept while busy, else applied and the car's power order
  // marked changed. `ApplyPendingExhaustFirst` is the weapon's next think once it is not busy.
  void RequestExhaustFirst();
  void ApplyPendingExhaustFirst();

  static u32 s_typeId;
  static ComponentKind s_kind;

  // The part's own switch (a module turning itself on or off follows it).
  void SwitchOn() {
    on = true;
    waitingToSwitchOff = false;
  }
  void SwitchOff() {
    on = false;
    waitingToSwitchOff = false;
  }
};

struct CarPowerPartsService {
  PowerComponent* (*component)(EngineEntity* part) = nullptr;
  bool (*item)(EngineEntity* part, CarPowerItem* out) = nullptr;
  // The same answer through the part's power component, which keeps what does not change between
  // distributions (preferred by the distribution when installed).
  bool (*readItem)(EngineEntity* part, PowerComponent* power, CarPowerItem* out) = nullptr;
  // One demand per item of the sorted list, in its order (the Leviathan flag passed).
  void (*computeDemands)(const CarPowerItem* const* items, u32 count, bool leviathan, i32* demands) = nullptr;
};
CarPowerPartsService& CarPowerParts();

// The leviathan's energy rule: walking the needs in order, a positive need that would push its
// subtype's running sum past `threshold` costs `factor` times as much, taken up to the next integer
// (the larger value counts in the sum). No allocation.
struct SubtypePowerNeed {
  i32 subtype = -1;
  i32 requirement = 0;
};
void ApplySubtypePowerPenalty(SubtypePowerNeed* needs, u32 count, f32 threshold, f32 factor);

// The store of the parts' power components (registered at start-up; installs `CarPowerParts().component`
// when nothing else did) and the component of an entity (null without one or without the store).
void RegisterPowerComponents();
PowerComponent* FindPowerComponent(const EngineEntity* entity);
// The part's spawn: the component made and initialised from the definition (null without the store).
PowerComponent* CreatePowerComponent(EngineEntity& part, const ScriptTable* def);
// The budget's allocation alone, over consumers whose demands are already set (the garage editor's
// power view): ranked and switched as a car's distribution does, at most 64 of them.
void AllocatePowerBudget(PowerComponent* const* consumers, u32 count, i32 budget);
