// The car's two replication channels: channel 1 its slowly changing set-up, channel 0 its battle
// state. Each channel is one record, written against the receiver's acknowledged baseline through the
// delta stream and read back into a scratch record whole before anything of it is applied, so a cut or
// refused record changes nothing the car holds.
//
// Values the car keeps elsewhere (health scale, headlights, parts, the control state, the transform)
// are copied into the car's own records just before a write; values that only travel here live in the
// records themselves. Blocks whose form belongs to other owners (dyes, melee, deployers, skills, the
// charge record, calcination, the item reference, adventure, part sockets, inventory) go through
// `CarNetBlocks()`; with no block installed the block is empty on both ends.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/DamageInfo.h"

class BitStreamDelta;
class Car;

namespace CarNet {
// The wire's quantisers (the reader's decoders are the delta stream's own).
u8 EncodeUnit8(f32 x);  // [-1, 1] to 0..254; 0 is 127
f32 DecodeUnit8(u8 q);
u8 EncodeRange8(f32 x, f32 lo, f32 hi);
u16 EncodeRange16(f32 x, f32 lo, f32 hi);
f32 DecodeRange8(u8 q, f32 lo, f32 hi);
f32 DecodeRange16(u16 q, f32 lo, f32 hi);
constexpr f32 kSpeedRange = 36.111111f;  // 130 km/h
u8 EncodeSpeed(f32 speed);
// A network id or index with -1 for none, sent as value + 1.
void WriteId(BitStreamDelta& stream, i32 value);
i32 ReadId(BitStreamDelta& stream);
// A server time narrowed to a float; a received non-zero t becomes t - serverTime + localTime.
f64 LocalTime(f32 wire, f64 serverTime, f64 localTime);
}  // namespace CarNet

// A reference the records carry: the network id of the entity (-1 none).
using CarNetId = i32;

struct CarLeviathanBlock {
  CarNetId refs[2] = {-1, -1};
  bool flags[2] = {false, false};
  f32 time = 0.0f;
  struct Slot {
    bool flag = false;
    CarNetId ref = -1;
    f32 time = 0.0f;
  } slots[2];
};

struct CarPlacedObject {
  Transform place;  // position and rotation
  f32 magnitude = 0.0f;  // signed, |m| <= 10
  u16 value = 0;
};

// Channel 1, in wire order. Times are server times as sent (0 unset).
struct CarSetupRecord {
  static constexpr u32 kNameBytes = 256;
  static constexpr u32 kMaxListEntries = 255;
  f32 initialHealth = 0.0f;
  f32 refreshHealth = 0.0f;
  f32 refreshValue = 0.0f;
  f32 healthScale = 1.0f;
  bool maxOpacity = false;
  bool wrecked = false;
  u8 groupBeforeWreck = 0;
  u8 enabledGroups = 0xFF;
  u8 autonomousGroups = 0;
  u8 semiAutonomousGroups = 0;
  f32 time11 = 0.0f;
  f32 six[6] = {0, 0, 0, 0, 0, 0};  // written 1st, 2nd, 3rd, 4th, 6th, 5th
  bool refreshFlag = false;
  bool parkingBrakeForced = false;
  bool headlightsOn = false;
  bool delayedSuicideRunning = false;
  f32 delayedSuicideTime = 0.0f;
  bool delayedSuicideSecond = false;
  bool needsJack = false;
  bool asksHelp = false;
  f32 jackSelfLiftTime = 0.0f;
  CarNetId ref27 = -1;
  f32 time28 = 0.0f;
  u8 weaponGroupSelected = 0;
  bool deployedBySkill = false;
  bool deployedSecond = false;
  bool spawnedFromDesign = false;
  bool physicsMode = false;
  f32 hoverMaxHeight = 0.0f;
  f32 hoverHardHeight = 0.0f;
  bool flag35 = false;
  bool hasOwner = false;
  CarNetId owner = -1;
  bool weaponsAligned = false;
  bool weaponsReversed = false;
  bool skillsDisabled = false;
  bool suicideControlDisabled = false;
  f32 time41 = 0.0f;
  char colorRemapTexture[kNameBytes] = {};
  char viewEffect[kNameBytes] = {};
  f32 viewEffectParams[2] = {0.0f, 0.0f};
  char uiName[kNameBytes] = {};
  char designName[kNameBytes] = {};
  CarNetId jackHelper = -1;
  f32 countdownValue = 0.0f;
  f32 countdownEnd = 0.0f;
  bool countdownFlag = false;
  CarNetId stealthAura = -1;
  f32 jackWindowEnd = 0.0f;
  u8 jackUses = 0;
  bool sniperOn = false;
  Vec3 sniperPoint;
  f32 sniperValues[2] = {0.0f, 0.0f};
  bool spawnedForSlot = false;
  i16 hornIndex = -1;  // -1: the car's own definition
  Vec3 savedCalcination;
  u8 leviathanKind = 0;  // 1 leviathan (its block follows), 2 helicopter
  CarLeviathanBlock leviathan;
  Vector<CarNetId> parts;
  Vector<CarPlacedObject> placedObjects;
  f32 maxWheelHeight = 0.0f;
  Vector<CarNetId> suspendedWheels;
  Vector<CarNetId> secondRefs;
};

// Channel 0, in wire order (quantised values as they travel).
struct CarBattleRecord {
  CarNetId playerIndex = -1;
  u8 relationshipGroup = 0;
  DamageItems::ItemRef item;  // the car's item, carried while an item block is installed
  u32 mobIndex = 0xFFFFFFFFu;
  i32 heroDef = -1;
  f32 heroEnergy = 0.0f;
  CarNetId heroTarget = -1;
  bool heroActive = false;
  bool heroPenalty = false;
  CarNetId ref10 = -1;
  CarNetId rider = -1;
  // The control state.
  u8 axes[5] = {127, 127, 127, 127, 127};
  u8 cameraYaw = 127;
  u8 driveCameraYaw = 127;
  u8 value01 = 0;
  u64 aimOffset = 0;  // PackPolarVec word
  CarNetId aimTarget = -1;
  u64 aimTargetOffset = 0;  // ShortVec3ex word
  u8 fireMask = 0;
  bool controlFlags[13] = {};  // fire all, use, the eleven further flags
  u16 pitch = 32767;
  CarNetId controlEntity = -1;
  // The health component's record.
  f32 maxHealth = 0.0f;
  u16 health = 0;
  // The repair block.
  bool repairActive = false;
  CarNetId repairTarget = -1;
  f32 repairEnd = 0.0f;
  f32 repairKit = 0.0f;
  f32 repairProgressMax = 0.0f;
  u16 repairProgress = 0;
  u8 repairState = 0;  // 3 bits
  u8 repairValue = 0;  // 2 bits
  CarNetId repairBeamTarget = -1;
  bool killed = false;
  bool notTargetable = false;
  bool immobilized = false;
  // Skill timing, present in the case the car's definition fixes (0 none).
  u8 skillCase = 0;
  f32 skillTimes[2] = {0.0f, 0.0f};
  f32 skillValues[2] = {0.0f, 0.0f};
  CarNetId deployerTarget = -1;
  bool flags30[2] = {false, false};
  u8 chargePresent = 0;
  u8 stealthPresent = 0;
  bool stealthFlag = false;
  bool hasCabinPower = false;  // fixed by the cabin's power threshold
  u8 cabinPower = 0;
  u8 nonWeaponPower = 0;
  f32 enginePowerMul[5] = {1, 1, 1, 1, 1};
  f32 engineValue = 0.0f;
  f32 float38 = 0.0f;
  CarNetId ref39 = -1;
  u32 radarCount = 0;
  CarNetId radarIds[64] = {};
  u8 visionType = 0;  // 3 bits
  bool visionDiscovered = false;
  f32 fadeStart = 0.0f;
  f32 fadeDuration = 0.0f;
  bool fadeFlag = false;
  bool resting = false;
  u8 value45 = 0;  // 4 bits
  bool hasPhysicsSkills = false;
  // The placement.
  bool kinematic = false;
  u8 transformFlags = 0;
  bool vehicleFlag = false;
  u8 speed = 0;
  Transform transform;
  Vec3 linearVelocity;
  Vec3 angularVelocity;
  // Flag 8: the cabin perk.
  u16 perkIndex = 0;
  bool perkActive = false;
  u8 perkStack = 0;
  f32 perkValue = 0.0f;
  f32 perkAux = 0.0f;
  f32 perkTimers[2] = {0.0f, 0.0f};
  // Flag 16: the nested car.
  f32 nestedValue = 0.0f;
  f32 nestedWorkTime = 0.0f;
  bool isNestedCar = false;
  // Flags 32 and 64.
  u16 ammo[5] = {0, 0, 0, 0, 0};
  CarNetId brawlParts[7] = {-1, -1, -1, -1, -1, -1, -1};
  // Flag 128.
  CarNetId equippingPart = -1;
  f32 equipTime = 0.0f;
  // Component mask: 1 HUD, 2 adventure, 4 part sockets, 8 inventory.
  u8 componentMask = 0;
  u16 hudType = 0;
  u8 hudValues[3] = {0, 0, 0};
};

enum CarTransformFlag : u8 {
  kCarNetHidden = 1,
  kCarNetPhysics = 2,
  kCarNetFrozen = 4,
  kCarNetPerk = 8,
  kCarNetNested = 16,
  kCarNetAmmo = 32,
  kCarNetBrawl = 64,
  kCarNetEquip = 128,
};

// What the reader knows of the car apart from the stream: the same on both ends, from the definition.
struct CarNetShape {
  u8 skillCase = 0;            // 1..4 as the skill timing rule picks, 0 none
  bool hasCabinPower = false;  // the cabin's power threshold is above 0
};

// Blocks of other owners. Each write/read pair must take the same bits; a read returns false when the
// block is refused (the stream then counts as failed).
struct CarNetBlockHooks {
  void (*writeDyes)(const Car& car, BitStreamDelta& stream) = nullptr;
  bool (*readDyes)(Car& car, BitStreamDelta& stream) = nullptr;
  // The car's item in the item reference's own form; the reader fills `item` (it holds the car's item
  // before the read) and the car takes it only once the whole record has read.
  void (*writeItem)(const DamageItems::ItemRef& item, BitStreamDelta& stream) = nullptr;
  bool (*readItem)(BitStreamDelta& stream, DamageItems::ItemRef& item) = nullptr;
  void (*writeMelee)(const Car& car, i32 clientSlot, BitStreamDelta& stream) = nullptr;
  bool (*readMelee)(Car& car, BitStreamDelta& stream) = nullptr;
  void (*writeDeployer)(const Car& car, const SnapshotContext& context, BitStreamDelta& stream) = nullptr;
  bool (*readDeployer)(Car& car, const SnapshotContext& context, BitStreamDelta& stream) = nullptr;
  void (*writeCharge)(const Car& car, BitStreamDelta& stream) = nullptr;
  bool (*readCharge)(Car& car, BitStreamDelta& stream) = nullptr;
  void (*writeCalcination)(const Car& car, BitStreamDelta& stream) = nullptr;
  bool (*readCalcination)(Car& car, const SnapshotContext& context, BitStreamDelta& stream) = nullptr;
  void (*writeSkills)(const Car& car, BitStreamDelta& stream) = nullptr;
  bool (*readSkills)(Car& car, BitStreamDelta& stream, f64 serverTime) = nullptr;
  void (*writeAdventure)(const Car& car, BitStreamDelta& stream) = nullptr;
  bool (*readAdventure)(Car& car, BitStreamDelta& stream, f64 serverTime) = nullptr;
  void (*writePartSockets)(const Car& car, BitStreamDelta& stream) = nullptr;
  bool (*readPartSockets)(Car& car, BitStreamDelta& stream) = nullptr;
  void (*writeInventory)(const Car& car, BitStreamDelta& stream) = nullptr;
  bool (*readInventory)(Car& car, BitStreamDelta& stream) = nullptr;
  // What the car's definition and other owners decide: the skill timing case (0 none), the physics
  // skill component, a component of the mask (2, 4, 8).
  u8 (*skillCase)(const Car& car) = nullptr;
  bool (*hasPhysicsSkills)(const Car& car) = nullptr;
  bool (*hasComponent)(const Car& car, u8 bit) = nullptr;
  // Client reactions that belong to the suicide and visibility code.
  void (*suicideFlare)(Car& car) = nullptr;
  void (*visibilityChanged)(Car& car, bool hidden) = nullptr;
  // The game UI's car listener: the weapon-group masks or the brawl parts of the local car changed.
  void (*carListener)(Car& car) = nullptr;
  // The same listener told of ammunition added to the local car (notification 9): the type and the
  // two amounts as the server sent them.
  void (*carAmmoListener)(Car& car, u8 type, u16 first, u16 second) = nullptr;
};
CarNetBlockHooks& CarNetBlocks();

// The records' forms. The writers require each list below 256 entries. The readers return false when
// the stream fails or a value is refused (a list longer than the bits left can hold, a transform that is
// not finite or a scale outside 1e-6..1e6, a perk or hero index that is negative); `out` is then not to
// be applied. With a car the foreign blocks are written and read in their places through
// `CarNetBlocks()`; without one (a record checked alone) they are left out on both ends.
void WriteCarSetupRecord(const CarSetupRecord& r, const Car* car, BitStreamDelta& stream);
bool ReadCarSetupRecord(BitStreamDelta& stream, Car* car, CarSetupRecord& out);
void WriteCarBattleRecord(const CarBattleRecord& r, const CarNetShape& shape, const Car* car,
                          const SnapshotContext& context, BitStreamDelta& stream);
bool ReadCarBattleRecord(BitStreamDelta& stream, const CarNetShape& shape, Car* car, const SnapshotContext& context,
                         CarBattleRecord& out, bool* itemChanged);
