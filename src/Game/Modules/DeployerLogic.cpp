/*
 * Loads a deployer's settings, answers whether it may prepare or deploy, and carries its state
 * over the network. LoadFromDef first settles what is deployed, a definition or a design, because
 * the default distances come from it, and then sets up ammunition, lock, slots and preview. The
 * capacity questions build on the units counted in each slot, and CanDeploy adds cooldown, slot
 * state and free space. Deployed units are held as references that are resolved at each use.
 * WriteNetState and ReadNetState must keep the same order of fields and the same conditions.
 */
#include "Game/Modules/DeployerLogic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/CarAi/TargetSelection.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Modules/Turret.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/PreDeployComponent.h"

// One set of hooks shared by all deployers, built on first use so that static initialisation order
// does not matter. A hook may be unset, so test it before calling.
DeployerServices& GetDeployerServices() {
  static DeployerServices s;
  return s;
}

namespace {
// Upper limit for the preparation and slot launch times read from a definition.
constexpr f32 kMaxPhaseTime = 3600000.0f;

const char* NameOf(const EntityDef* def) { return def ? def->Name().ptr : "?"; }

// The fallback is returned for a null table as well as for a missing key, so LoadFromDef can read
// without testing its tables.
bool ReadBool(const ScriptTable* t, const char* key, bool fallback) {
  bool v = fallback;
  if (t) t->GetBool(key, v);
  return v;
}
f32 ReadFloat(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t) t->GetFloat(key, v);
  return v;
}
i32 ReadInt(const ScriptTable* t, const char* key, i32 fallback) {
  i32 v = fallback;
  if (t) t->GetInt(key, v);
  return v;
}
// The mean half extent of the drone model's box (0 without a model that loads).
f32 DroneFootprint(const ScriptTable* droneDef) {
  const char* modelName = nullptr;
  ModelManager* models = ModelManager::Get();
  if (!droneDef || !droneDef->GetString("model", modelName) || !modelName || !*modelName || !models) return 0.0f;
  RenderModel* model = models->GetModel(NameTable::Intern(modelName), true);
  if (!model) return 0.0f;
  const Vec3 half = (model->boundsMax - model->boundsMin) * 0.5f;
  // The extents were copied into half beforehand, as the model must not be used after its release.
  models->Release(model);
  // A box of 2 by 1 by 3 has half extents 1, 0.5 and 1.5, so the mean is 1. Bounds that are
  // inverted or not finite give 0.
  const f32 mean = (half.x + half.y + half.z) / 3.0f;
  return std::isfinite(mean) && mean > 0.0f ? mean : 0.0f;
}
}  // namespace

// A wrong set-up is logged and does not stop the load: the rest is filled with defaults, so the
// deployer still has valid slots and times.
void DeployerLogic::LoadFromDef(const EntityDef* ownerDef, const ScriptTable* table) {
  const ScriptTable* t = table && table->IsTable() ? table : nullptr;
  const char* defName = nullptr;
  const char* designText = nullptr;
  if (t) {
    t->GetString("deploy_def", defName);
    t->GetString("deploy_design", designText);
  }
  const bool hasDefName = defName && *defName;
  const bool hasDesignName = designText && *designText;
  // Cleared first, so a repeated load that fails to find its unit does not keep the previous one.
  deployDef = nullptr;
  hasDesign = false;
  designName = 0;
  droneFootprint = 0.0f;
  droneEnemyPriority = 0;
  kind = kDeployEntity;
  const ScriptTable* deployTable = nullptr;
  if (!hasDefName && !hasDesignName) {
    // Reached when both names are missing or empty; if both are given, the branch below takes
    // deploy_def and ignores the design.
    CORE_LOG(LOG_ERROR, "'%s': not setuped deploy_def or deploy_design", NameOf(ownerDef));
  } else if (hasDefName) {
    EntityDefTable* defs = EntityDefTable::Get();
    deployDef = defs ? defs->Find(NameTable::Intern(defName)) : nullptr;
    if (!deployDef) {
      CORE_LOG(LOG_ERROR, "'%s': cannot find accepted deploy_def '%s'", NameOf(ownerDef), defName);
    } else {
      deployTable = deployDef->scriptTable && deployDef->scriptTable->IsTable() ? deployDef->scriptTable : nullptr;
      const ClassDescriptor* c = deployDef->classRecord;
      // The class of the definition decides the kind; anything that is neither turret nor drone
      // stays kDeployEntity.
      if (c && c->IsA(Turret::s_class)) {
        kind = kDeployTurret;
      } else if (c && c->IsA(Quadrocopter::s_class)) {
        kind = kDeployDrone;
        predeployRadius = ReadFloat(t, "predeploy_radius", -1.0f);
        predeployHeightOffset = ReadFloat(t, "predeploy_height_offset", 0.0f);
        flyHeight = ReadFloat(deployTable, "fly_height", 10.0f);
        supportUnit = ReadBool(deployTable, "target_allies", false);
        droneFootprint = DroneFootprint(deployTable);
        if (deployTable) droneEnemyPriority = ReadEnemyPriority(*deployTable);
      }
      isPet = !ReadBool(deployTable, "not_a_pet", false);
      isElectricPole = ReadBool(deployTable, "is_electric_pole", false);
    }
  } else {
    const DeployerServices& s = GetDeployerServices();
    // Without the hook a design cannot be confirmed and is handled like one that failed to load.
    if (s.designHasParts && s.designHasParts(designText)) {
      hasDesign = true;
      designName = NameTable::Intern(designText);
      kind = kDeployDesign;
      isPet = true;
    } else {
      CORE_LOG(LOG_ERROR, "'%s': cannot load accepted deploy_design '%s'", NameOf(ownerDef), designText);
    }
  }

  spawnOffset = ReadFloat(t, "spawn_offset", 5.0f);
  f32 optimal = 0.0f;
  // The module's own distance is taken as it is, while one from the unit or design is scaled: 40
  // becomes 0.75 * 40 = 30.
  if (t && t->GetFloat("ai_optimal_dist", optimal)) {
    aiOptimalDistance = optimal;
  } else if (hasDesign) {
    const DeployerServices& s = GetDeployerServices();
    aiOptimalDistance = 0.75f * (s.designOptimalDistance ? s.designOptimalDistance(designText) : 0.0f);
  } else {
    aiOptimalDistance = 0.75f * ReadFloat(deployTable, "ai_optimal_dist", 0.0f);
  }
  aiKeepMinDistance = ReadFloat(t, "ai_keep_min_distance", 0.0f);
  // Needs aiOptimalDistance settled above: with 30 there, the default maximum is 60.
  aiKeepMaxDistance = ReadFloat(t, "ai_keep_max_distance", 2.0f * aiOptimalDistance);
  aiRequireLos = ReadBool(t, "ai_require_los", false);
  // At least one unit per slot, otherwise a slot would never have free capacity.
  deploymentSize = std::max(1, ReadInt(t, "deployment_size", 1));
  preparationTime = std::clamp(ReadFloat(t, "preparation_time", 0.0f), 0.0f, kMaxPhaseTime);
  multiSlotLaunchTime = std::clamp(ReadFloat(t, "multi_slot_launch_time", 0.4f), 0.01f, kMaxPhaseTime);
  ignoreManualLock = ReadBool(t, "ignore_manual_lock", false);
  disableSuicideEffects = ReadBool(t, "disable_suicide_effects", false);
  isSupportDeployer = ReadBool(t, "is_support_deployer", false);
  disableDeactivate = ReadBool(t, "disable_deactivate", false);
  ignoreStickyBombs = ReadBool(t, "ignore_sticky_bombs", false);
  ignoreBreakableLevel = ReadInt(t, "ignore_breakable_level", 0);
  hudDeploymentSlots = ReadBool(t, "hud_deployment_slots", false);
  ammo = AmmoStore{};
  ammo.owner = m_owner;
  // Makes the next InitFromItem fill the ammunition again with the item's bonuses; after that it
  // keeps what is left.
  ammoFromItem = false;
  AmmoSetupSource source;
  source.def = t;
  source.defName = NameOf(ownerDef);
  ammo.Setup(source, "deploy_ammo", true, nullptr, nullptr, 1.0f, 1.0f, nullptr);
  // The module's own keys come first; InitFromItem may lay the car's keys over them.
  ReadLockConfig(t);
  // The models of what is about to leave sit in the slots (made once).
  const bool hasModels = m_owner && PreDeployComponentType::StorageOf(m_owner) && PreDeployComponentType::Get(m_owner);
  if (t && m_owner && !hasModels && !t->IsNil("pre_deploy_model"))
    if (PreDeployComponent* pre = PreDeployComponent::Add(m_owner)) pre->Setup(t);

  // Slots: the model's attachment points in name order, then the def's count (at most nine).
  slots.Clear();
  RenderModel* model = m_owner ? m_owner->m_renderModel : nullptr;
  if (model) {
    // The names run deploy, deploy_01, deploy_02 and so on. Absent bones are skipped, so slot
    // numbers can differ from name numbers: with deploy and deploy_02 alone, the latter becomes
    // slot 1.
    char name[16];
    for (u32 i = 0; i < kMaxSlots; ++i) {
      if (i == 0)
        std::snprintf(name, sizeof name, "deploy");
      else
        std::snprintf(name, sizeof name, "deploy_%02u", i);
      const i32 bone = model->FindBone(NameTable::Intern(name));
      if (bone >= 0) slots.PushBack(DeploymentSlot{kSlotReady, 0.0, bone, 0});
    }
  }
  const i32 wanted = ReadInt(t, "deployment_slots", 0);
  // A positive count overrules the model: 4 with two bones adds two default slots, 1 drops the
  // second bone's slot. Zero or a missing key keeps the bones as found.
  if (wanted > 0) {
    const u32 n = std::min<u32>(static_cast<u32>(wanted), kMaxSlots);
    while (slots.Size() > n) slots.PopBack();
    while (slots.Size() < n) slots.PushBack(DeploymentSlot{});
  }
  // There is always at least one slot, so currentSlot 0 is a valid index.
  if (slots.Size() == 0) slots.PushBack(DeploymentSlot{});
  currentSlot = 0;
  CreatePreview();
}

// An index out of range has no room. With deploymentSize 3 and one unit out, the result is 2.
i32 DeployerLogic::SlotFree(i32 index) const {
  if (index < 0 || static_cast<u32>(index) >= slots.Size()) return 0;
  return deploymentSize - slots[static_cast<u32>(index)].unitsDeployed;
}

// Two slots of size 3 with 1 and 3 units out give 2 + 0 = 2.
i32 DeployerLogic::RemainingCapacity() const {
  i32 sum = 0;
  for (u32 i = 0; i < slots.Size(); ++i) sum += SlotFree(static_cast<i32>(i));
  return sum;
}

// A lone slot with some units out and room left may go on without ammunition, so a started group
// can be completed. With two or more slots, ammunition is needed each time.
bool DeployerLogic::CanPrepare() const {
  if (slots.Size() == 0 || RemainingCapacity() == 0) return false;
  if (slots.Size() < 2)
    for (const DeploymentSlot& s : slots)
      if (s.unitsDeployed > 0) return true;
  return HasAmmo();
}

// The space test comes last, after the cheaper refusals; useCached takes the stored
// placementBlocked in its place.
bool DeployerLogic::CanDeploy(bool enabled, bool useCached) const {
  if (!HasSomethingToDeploy() || !FindCar() || !CanPrepare()) return false;
  const f64 now = g_FrameTimer.gameTime;
  // Deploying is allowed from the exact moment a time is reached, and without a timer there is no
  // cooldown.
  if ((m_timer && now < m_timer->cooldownEnd) || now < nextSlotLaunch) return false;
  bool ready = false;
  for (const DeploymentSlot& s : slots)
    if (s.state == kSlotReady) {
      ready = true;
      break;
    }
  if (!ready || !enabled) return false;
  return useCached ? !placementBlocked : !IsDroneSpaceBlocked();
}

// Precondition of the lock code. Slots and group size must be 1 as well, so a larger deployer with
// one unit out does not qualify, nor does a unit whose entity is gone.
bool DeployerLogic::HasSingleUnit() const {
  return units.Size() == 1 && deploymentSize == 1 && slots.Size() == 1 && Game::ResolveEntityReference(units[0]);
}

// Null both for an index past the end and for a unit that no longer exists, so callers have to
// test the result.
EngineEntity* DeployerLogic::GetUnit(u32 index) const {
  return index < units.Size() ? Game::ResolveEntityReference(units[index]) : nullptr;
}

// Without authority the units are just forgotten and their entities stay. The list keeps its
// length with empty references, and the slot counts are not changed here. The preview is removed
// in both cases.
void DeployerLogic::RemoveAllUnits(bool authoritative) {
  for (Game::EntityReference& ref : units) {
    if (authoritative)
      if (EngineEntity* e = Game::ResolveEntityReference(ref)) e->Remove();
    ref = Game::kNoEntityReference;
  }
  if (EngineEntity* preview = EntityIdTable::Get(static_cast<EntityHandle>(previewEntity))) preview->Remove();
  previewEntity = -1;
}

namespace {
constexpr u32 kMaxPlayerSlots = 32;

// An entity is related to itself. The walk goes up from a, so finding a link either way takes two
// calls with the arguments swapped.
bool Related(const EngineEntity* a, const EngineEntity* b) {
  for (const EngineEntity* e = a; e; e = e->Parent())
    if (e == b) return true;
  return false;
}

// Shifting by one frees 0 to mean "no entity": network id 0 is sent as 1, id 6 as 7.
u32 NetIdPlusOne(const Game::EntityReference& ref) {
  EngineEntity* e = Game::ResolveEntityReference(ref);
  return e && e->NetworkId() != kNoNetworkId ? e->NetworkId() + 1 : 0;
}

// Undoes the shift. The context's own lookup is preferred to the global list, and an id unknown
// here gives an empty reference.
Game::EntityReference RefOfNetId(const SnapshotContext& context, u32 idPlusOne) {
  if (idPlusOne == 0) return Game::kNoEntityReference;
  EngineEntity* e = context.lookup.find ? context.lookup.find(context.lookup.context, idPlusOne - 1)
                                        : EntityList::GetByNetworkId(idPlusOne - 1);
  return e ? Game::MakeEntityReference(e) : Game::kNoEntityReference;
}

// Keeps the distance to the present: a deadline of 105 at server time 100 becomes 47 when the
// local clock shows 42. Zero stays 0, since it means "not running".
f64 ToClientClock(const SnapshotContext& context, f32 serverTime) {
  return serverTime == 0.0f ? 0.0 : static_cast<f64>(serverTime) - context.serverTime + g_FrameTimer.gameTime;
}
}  // namespace

// The slot part goes to every client. Times, candidate and units follow just while the vendetta is
// active or for a player linked to the owner by parentage.
void DeployerLogic::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) const {
  ammo.WriteNetState(stream);
  stream.WriteU8(static_cast<u8>(slots.Size()));
  for (const DeploymentSlot& s : slots) {
    // The count travels in one byte, so 300 would be sent as 255.
    stream.WriteU8(static_cast<u8>(std::clamp(s.unitsDeployed, 0, 255)));
    stream.WriteU8(static_cast<u8>(s.state));
  }
  stream.WriteU8(static_cast<u8>(currentSlot));
  stream.WriteBool(vendettaActive);
  bool detail = vendettaActive;
  if (!detail && m_owner) {
    // No particular player can be tested for this slot, so the full state is written.
    if (context.clientSlot < 0 || static_cast<u32>(context.clientSlot) >= kMaxPlayerSlots) {
      detail = true;
    } else {
      const EngineEntity* player = PlayerControl::GetPlayerEntity(static_cast<u32>(context.clientSlot));
      detail = player && (Related(player, m_owner) || Related(m_owner, player));
    }
  }
  stream.WriteU8Sticky(detail ? 1 : 0);
  if (!detail) return;
  stream.WriteFloat(static_cast<f32>(deactivationHoldStart));
  stream.WriteFloat(static_cast<f32>(lockAnimationEnd));
  stream.WriteFloat(static_cast<f32>(notInLosDeadline));
  stream.WriteFloat(static_cast<f32>(notInScopeDeadline));
  stream.WriteVarUInt32(NetIdPlusOne(lockCandidate));
  // This choice is not in the stream: the reader repeats it from its own settings, so both sides
  // need the same hudDeploymentSlots and deploymentSize or the following fields shift.
  if (slots.Size() >= 2 && hudDeploymentSlots) {
    // The number of units has to fit the byte that announces it.
    const u32 n = std::min<u32>(units.Size(), 255);
    stream.WriteU8Sticky(static_cast<u8>(n));
    for (u32 i = 0; i < n; ++i) stream.WriteVarUInt32(NetIdPlusOne(units[i]));
  } else if (deploymentSize == 1) {
    stream.WriteVarUInt32(units.Size() > 0 ? NetIdPlusOne(units[0]) : 0);
  }
  stream.WriteFloat(static_cast<f32>(lockConfirmationEnd));
}

// False means the stream failed or held impossible values. The slot part is checked completely
// before any member changes; the detail part is taken over in steps, so a failure there leaves the
// earlier steps in place.
bool DeployerLogic::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  // Read into a copy: a stream that fails further on leaves the held ammunition as it was.
  AmmoStore incoming = ammo;
  incoming.ReadNetState(stream);
  const u32 slotCount = stream.ReadU8();
  if (stream.failed) return false;
  // A slot count past what a deployer can have is a broken stream: nothing is taken from it.
  if (slotCount > kMaxSlots || slotCount == 0) {
    CORE_LOG(LOG_ERROR, "DeployerLogic: %u slots in the stream, at most %u", slotCount, kMaxSlots);
    return false;
  }
  // Fixed size, which is why the slot count must be checked before this loop.
  DeploymentSlot read[kMaxSlots];
  for (u32 i = 0; i < slotCount; ++i) {
    read[i].unitsDeployed = stream.ReadU8();
    read[i].state = stream.ReadU8();
  }
  const u8 current = stream.ReadU8();
  const bool vendetta = stream.ReadBool();
  const u8 detail = stream.ReadU8Sticky();
  if (stream.failed) return false;
  // A slot past the count or a state no slot has is a broken stream too.
  for (u32 i = 0; i < slotCount; ++i)
    if (read[i].state > kSlotEmpty) {
      CORE_LOG(LOG_ERROR, "DeployerLogic: slot %u in state %d", i, read[i].state);
      return false;
    }
  // Later code uses currentSlot as an index into slots, so it must lie below the received count.
  if (current >= slotCount) {
    CORE_LOG(LOG_ERROR, "DeployerLogic: current slot %u of %u", current, slotCount);
    return false;
  }
  // First change to the deployer, after all checks of the slot part have passed.
  ammo = incoming;
  slots.Resize(slotCount);
  for (u32 i = 0; i < slotCount; ++i) {
    // Count and state alone come from the stream; bone and time of a slot are not written here.
    slots[i].unitsDeployed = read[i].unitsDeployed;
    slots[i].state = read[i].state;
  }
  currentSlot = current;
  vendettaActive = vendetta;
  // Without detail the locally held times, candidate and units stay as they are.
  if (!detail) return true;
  const f32 hold = stream.ReadFloat(), anim = stream.ReadFloat(), los = stream.ReadFloat(), scope = stream.ReadFloat();
  const u32 candidate = stream.ReadVarUInt32();
  if (stream.failed) return false;
  deactivationHoldStart = ToClientClock(context, hold);
  lockAnimationEnd = ToClientClock(context, anim);
  notInLosDeadline = ToClientClock(context, los);
  notInScopeDeadline = ToClientClock(context, scope);
  lockCandidate = RefOfNetId(context, candidate);
  if (slotCount >= 2 && hudDeploymentSlots) {
    const u32 n = stream.ReadU8Sticky();
    units.Clear();
    // An unknown id still adds an empty reference, so positions match the sender's. The loop ends
    // early once the stream fails.
    for (u32 i = 0; i < n && !stream.failed; ++i) units.PushBack(RefOfNetId(context, stream.ReadVarUInt32()));
  } else if (deploymentSize == 1) {
    const u32 id = stream.ReadVarUInt32();
    units.Clear();
    // Zero leaves the list empty, while an id unknown here gives one empty entry, which
    // HasSingleUnit refuses because it does not resolve.
    if (id != 0) units.PushBack(RefOfNetId(context, id));
  }
  const f32 confirm = stream.ReadFloat();
  if (stream.failed) return false;
  lockConfirmationEnd = ToClientClock(context, confirm);
  return true;
}
