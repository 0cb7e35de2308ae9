// The game module's classes, reflected members and actions, script method tables and client remote
// calls against their register: every row whose class (or call) this program registers matches its
// base, factory, keys, kinds, methods and name hash; the rows whose owners have not registered them
// yet are listed apart and must indeed be absent, so a new registration moves its row into the check.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Hash.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/App/DataChecks.h"
#include "Game/App/GameLogic.h"
#include "Game/Entity/GameRpc.h"
#include "LevelTestSupport.h"

namespace Game_App_RegisteredClasses_test {
namespace {

// One expected class: its registered name, the name of its direct parent and whether its
// descriptor has a factory. The parent is compared by name one step up, so a class two levels down
// must name the class between: SoftWallVolume expects TriggerVolume, not PathObject.
struct ClassRow {
  const char* name;
  const char* base;
  bool factory;
};
// The classes whose objects come from a pool of their own rather than the default allocator.
const char* const kPooled[] = {"AmbientSound", "PhysicMine",      "HomingMissile",  "Tracer", "ProjectileBallistic",
                               "Mine",         "ProjectileShell", "ChaoticMissile", "Car",    "SingleShotWeapon",
                               "HarpoonGun",   "LightningGun",    "SmartMachineGun"};

// The order of the rows doesn't matter, as each is looked up by name. A class listed as absent or
// differing keeps its row here, holding the values it is meant to have, because those lists are
// only consulted while this table is walked.
const ClassRow kClasses[] = {
    {"GameplayRules_KepScript", "GameplayRules_Kep", true},
    {"GameplayRules_Pve", "GameplayRules_KepScript", true},
    {"GameplayRules_MissionScript", "GameplayRules", true},
    {"DominationPoint", "BaseEntity", true},
    {"ControlPoint", "BaseEntity", true},
    {"ConquerPoint", "BaseEntity", true},
    {"RivalryPoint", "BaseEntity", true},
    {"HurtEntitiesBox", "BaseEntity", true},
    {"SpawnSpot", "BaseEntity", true},
    {"BombSite", "BaseEntity", true},
    {"CheckpointEntity", "Touchable", true},
    {"MobFightArea", "BaseEntity", true},
    {"LeviathanCore", "CarPart", true},
    {"Cargo", "AnimatedEntity", true},
    {"RoadEntity", "PathObject", true},
    {"NavMeshBound", "EngineEntity", true},
    {"TriggerVolume", "PathObject", true},
    {"NavigationHelper", "BaseEntity", true},
    {"AirNavigationHelper", "BaseEntity", true},
    {"GateEntity", "AnimatedEntity", true},
    {"ForbiddenArea", "BaseEntity", true},
    {"SoftWallBox", "BaseEntity", true},
    {"SoftWallVolume", "TriggerVolume", true},
    {"CollectableRandomEntity", "BaseEntity", true},
    {"JumpPad", "BaseEntity", true},
    {"SawEntity", "AnimatedEntity", true},
    {"PracticeRange", "AnimatedEntity", true},
    {"PracticeRangeTarget", "AnimatedEntity", true},
    {"HurtEntitiesVolume", "TriggerVolume", true},
    {"AmbientSound", "BaseEntity", true},
    {"AttachedBeamEntity", "BaseEntity", true},
    {"Minefield", "TriggerVolume", true},
    {"PhysicMine", "Projectile", true},
    {"HomingMissile", "Projectile", true},
    {"StickyBomb", "AnimatedEntity", true},
    {"LandMine", "BaseEntity", true},
    {"HarpoonGun", "SingleShotWeapon", true},
    {"Tracer", "BaseEntity", true},
    {"LaserBeam", "BaseEntity", true},
    {"ProjectileBallistic", "Projectile", true},
    {"Mine", "Projectile", true},
    {"ProjectileShell", "BaseEntity", true},
    {"SmartMachineGun", "Weapon", true},
    {"ChaoticMissile", "HomingMissile", true},
    {"SingleShotWeapon", "Weapon", true},
    {"LightningGun", "Weapon", true},
    {"CarSkill", "CarPart", true},
    {"Rope", "BaseEntity", true},
    {"PhysicsCarSkillSystem", "EntityWorldSystem", true},
    {"SpellAuraEntity", "BaseEntity", true},
    {"SpellSkill", "CarSkill", true},
    {"StealthSkill", "CarSkill", true},
    {"HoppingWheel", "CarPart", true},
    {"WheelingLeg", "CarPart", true},
    {"HelicoptersPropeller", "CarPart", true},
    {"PhysicsCarSkill", "CarPart", true},
    {"SquibSkill", "CarPart", true},
    {"FixedCarJointEntity", "BaseEntity", true},
    {"CarJointSkill", "CarPart", true},
    {"BoosterSkill", "CarSkill", true},
    {"CarDoubleSkill", "CarSkill", true},
    {"DS_SOContainer", "SV_SOContainer", true},
    {"CheckCarDesigns", "FrameDistributedDataCheck", true},
    {"NavMesh3dForbiddenArea", "BaseEntity", true},
    {"Navigation3dHelper", "PathObject", true},
    {"UsableObjectsSystem", "EntityWorldSystem", true},
    {"RagdollEntity", "AnimatedEntity", true},
    {"DvCharacterBehaviorController", "BehaviorControllerBase", false},
    {"RagdollManager", "EntityWorldSystem", true},
    {"EntityPhysicsPrePostUpdateSystem", "EntityWorldSystem", true},
    {"AutoSuicideSystem", "EntityWorldSystem", true},
    {"ConcealmentZone", "BaseEntity", true},
    {"CarUpdateSystem", "EntityWorldSystem", true},
    {"CinematicCmd_Base", "RttiBase", false},
    {"CinematicCmd_CameraAnimation", "CinematicCmd_Base", true},
    {"CinematicCmd_Fade", "CinematicCmd_Base", true},
    {"CinematicCmd_SpawnEntity", "CinematicCmd_Base", true},
    {"CinematicCmd_ActionEvent", "CinematicCmd_Base", true},
};

// Reflected members and actions: {class, key or input name, kind}; kind None for an action.
struct PropertyRowCheck {
  // `cls` must be spelled as in kClasses: the check passes over a row whose class was not found
  // while walking that table, so a misspelled name would go unchecked without a failure.
  const char* cls;
  const char* key;
  PropertyKind kind;
};
// Short names that keep the table below in two columns. A is no value kind: it marks a row that
// must be an action, which the check recognises by the row's flag and not by its kind.
constexpr PropertyKind F = PropertyKind::Float, I = PropertyKind::Int, B = PropertyKind::Bool,
                       G = PropertyKind::Guid, V3 = PropertyKind::Vec3, S = PropertyKind::String,
                       A = PropertyKind::None;
// S accepts any of three string-like kinds, while the other value kinds must match exactly. So
// "mobDef" may be held as a String, SharedString or Name, but "spawn_dir" must be an Int and
// nothing else.
const PropertyRowCheck kProperties[] = {
    {"DominationPoint", "capture_height", F},       {"DominationPoint", "capture_bottom_padding", F},
    {"ControlPoint", "capture_height", F},          {"ControlPoint", "capture_bottom_padding", F},
    {"ConquerPoint", "capture_height", F},          {"ConquerPoint", "capture_bottom_padding", F},
    {"RivalryPoint", "capture_height", F},          {"RivalryPoint", "capture_bottom_padding", F},
    {"HurtEntitiesBox", "damage_per_second", F},    {"HurtEntitiesBox", "start_disabled", B},
    {"HurtEntitiesBox", "calcination", F},          {"HurtEntitiesBox", "damage_in_parts", B},
    {"HurtEntitiesBox", "impact_type", I},          {"HurtEntitiesBox", "Activate", A},
    {"HurtEntitiesBox", "Deactivate", A},           {"SpawnSpot", "spawn_dir", I},
    {"SpawnSpot", "area_radius", F},                {"CheckpointEntity", "nextCheckpoint", G},
    {"Minefield", "step", F},                       {"MobFightArea", "innerArea", G},
    {"MobFightArea", "outerArea", G},               {"MobFightArea", "numMobs", I},
    {"MobFightArea", "maxMobs", I},                 {"MobFightArea", "numMobsPlayerAdd", I},
    {"MobFightArea", "maxMobsPlayerAdd", I},        {"MobFightArea", "refreshTime", F},
    {"MobFightArea", "patrolRadius", F},            {"MobFightArea", "mobDef", S},
    {"RoadEntity", "width", F},                     {"RoadEntity", "type", I},
    {"NavMeshBound", "navmesh_class", I},           {"TriggerVolume", "surface", F},
    {"TriggerVolume", "bottom", F},                 {"NavigationHelper", "valid", B},
    {"NavigationHelper", "second_point", V3},       {"AirNavigationHelper", "local_end", V3},
    {"GateEntity", "OpenGate", A},                  {"GateEntity", "CloseGate", A},
    {"GateEntity", "ForceOpenGate", A},             {"GateEntity", "ForceCloseGate", A},
    {"SoftWallBox", "max_penetration_depth", F},    {"SoftWallBox", "update_contact_normal", B},
    {"SoftWallVolume", "max_penetration_depth", F}, {"SoftWallVolume", "update_contact_normal", B},
    {"SoftWallVolume", "surface", F},               {"JumpPad", "trigger_scale", V3},
    {"HurtEntitiesVolume", "damage", F},            {"HurtEntitiesVolume", "calcination", F},
    {"HurtEntitiesVolume", "impact_type", I},       {"HurtEntitiesVolume", "start_disabled", B},
    {"AmbientSound", "start_silent", B},            {"AmbientSound", "obstruction_test", B},
    {"AmbientSound", "obstruction_radius", F},      {"AmbientSound", "Play", A},
    {"AmbientSound", "Stop", A},
};

// One script method expected on a class. The methods are searched on that class alone and not on
// its parents, so a method offered by several classes needs a row for each, as Activate has for
// HurtEntitiesBox and HurtEntitiesVolume.
struct MethodRow {
  const char* cls;
  const char* method;
};
// Every method of each table.
const MethodRow kMethods[] = {
    {"GameplayRules_KepScript", "Script_FinishGameplay"},
    {"GameplayRules_KepScript", "Script_FinishGameplayForPlayer"},
    {"GameplayRules_KepScript", "Script_IsGameplayFinishedForPlayer"},
    {"GameplayRules_KepScript", "Script_AssignFinishPlaceForPlayer"},
    {"GameplayRules_KepScript", "Script_AddPlayerScore"},
    {"GameplayRules_KepScript", "Script_AddPlayerScoreForWave"},
    {"GameplayRules_KepScript", "Script_GetPlayerScore"},
    {"GameplayRules_KepScript", "Script_SendUiEventToPlayer"},
    {"GameplayRules_KepScript", "Script_SetGameplayStageTimer"},
    {"GameplayRules_KepScript", "Script_SetGameplayIncreaseTimer"},
    {"GameplayRules_KepScript", "Script_SetGameplayStillTimer"},
    {"GameplayRules_KepScript", "Script_SetGameplayStageTimerForPlayer"},
    {"GameplayRules_KepScript", "Script_SetGameplayIncreaseTimerForPlayer"},
    {"GameplayRules_KepScript", "Script_SetGameplayStillTimerForPlayer"},
    {"GameplayRules_KepScript", "Script_GetGameplayStageTimerForPlayer"},
    {"GameplayRules_KepScript", "Script_SetPlayerValue"},
    {"GameplayRules_KepScript", "Script_SetMaxPlayerValue"},
    {"GameplayRules_KepScript", "Script_SetPlayerPlace"},
    {"GameplayRules_KepScript", "Script_DisableAutorespawnForPlayer"},
    {"GameplayRules_KepScript", "Script_SetAutoRespawnTime"},
    {"GameplayRules_KepScript", "Script_SetAutoRespawnTimeForPlayer"},
    {"GameplayRules_KepScript", "Script_GetRankedEventScores"},
    {"GameplayRules_KepScript", "Script_GetClanPveLeviathanRatingOverride"},
    {"GameplayRules_KepScript", "Script_AddMoreBotPlayers"},
    {"GameplayRules_KepScript", "SetMinimumParticipationInGame"},
    {"GameplayRules_KepScript", "SendUiEvent"},
    {"GameplayRules_KepScript", "SetTeamRespawnAnchor"},
    {"GameplayRules_KepScript", "RespawnAllPlayers"},
    {"GameplayRules_KepScript", "RespawnPlayer"},
    {"GameplayRules_KepScript", "Script_CountAliveMobs"},
    {"GameplayRules_KepScript", "DS_ClearPrivateGameStatus"},
    {"GameplayRules_KepScript", "DS_IsPrivateGame"},
    {"GameplayRules_KepScript", "DS_IsPrivateAdventure"},
    {"GameplayRules_KepScript", "DS_ClearInstanceTransferStatus"},
    {"GameplayRules_KepScript", "DS_FromInstanceTransfer"},
    {"GameplayRules_KepScript", "SetDefaultMusicMode"},
    {"GameplayRules_KepScript", "SetBattleMusicMode"},
    {"GameplayRules_KepScript", "SetMusicState"},
    {"GameplayRules_KepScript", "GetCustomBrawlParams"},
    {"GameplayRules_KepScript", "Script_SetRespawnDesignForPlayers"},
    {"GameplayRules_KepScript", "SetPlayerBattleResult"},
    {"GameplayRules_KepScript", "Script_SetGameplayModifierDef"},
    {"GameplayRules_KepScript", "Script_SetGameplayModifierDefForPlayer"},
    {"GameplayRules_KepScript", "Script_SetReverseVisionModeAllowed"},
    {"GameplayRules_KepScript", "SetCameraFocusEntity"},
    {"GameplayRules_KepScript", "Script_GetMaxMobCars"},
    {"GameplayRules_KepScript", "IsGameplayActiveState"},
    {"GameplayRules_KepScript", "IsGameplayFinalizingOrFinalized"},
    {"GameplayRules_Pve", "RewardPveObjective"},
    {"GameplayRules_Pve", "GetDifficulty"},
    {"GameplayRules_Pve", "GetBotlist"},
    {"GameplayRules_Pve", "GetQueueTag"},
    {"GameplayRules_Pve", "FinishPveMission"},
    {"GameplayRules_Pve", "EnqueueMobSpawn"},
    {"GameplayRules_Pve", "SetPveStageIdx"},
    {"GameplayRules_Pve", "SetPlayerRespawnAnchor"},
    {"GameplayRules_Pve", "SendTutorialUserEvent"},
    {"GameplayRules_Pve", "DisableRespawnSpot"},
    {"GameplayRules_Pve", "SetExplorationAdventureActive"},
    {"HurtEntitiesBox", "Activate"},
    {"HurtEntitiesBox", "Deactivate"},
    {"HurtEntitiesBox", "IsActive"},
    {"SpawnSpot", "GetSpawnDir"},
    {"SpawnSpot", "IsBusy"},
    {"SpawnSpot", "GetAreaSpawnPos"},
    {"SpawnSpot", "IsVisibleForPlayers"},
    {"SpawnSpot", "IsVisibleForActiveCamera"},
    {"MobFightArea", "GetInnerArea"},
    {"MobFightArea", "GetOuterArea"},
    {"MobFightArea", "GetMobDefName"},
    {"MobFightArea", "SetDisabled"},
    {"MobFightArea", "RemoveMobs"},
    {"GateEntity", "OpenGate"},
    {"GateEntity", "CloseGate"},
    {"GateEntity", "DestroyGate"},
    {"GateEntity", "ShowInHud"},
    {"GateEntity", "SetDamageable"},
    {"GateEntity", "SetTargetable"},
    {"SpellAuraEntity", "GetSpellName"},
    {"LandMine", "SetWeaponDamageScale"},
    {"HurtEntitiesVolume", "Activate"},
    {"HurtEntitiesVolume", "Deactivate"},
    {"HurtEntitiesVolume", "IsActive"},
};

// Calls are found by a hash of these exact bytes, so the spelling is part of the check.
// "OnRivlaryPointCaptureStart" must stay as it stands unless the registered call is renamed with
// it: swapping two letters gives another hash and the lookup would miss.
const char* const kRemoteCalls[] = {
    "InstanceTransferStarted", "InstanceTransferFinished", "NotifyLootChestDrop", "NotifyLootChestCollect",
    "DominationPointEmitAlertSound", "OnDominationPointCapture", "ControlPointEmitAlertSound",
    "OnControlPointSectorCaptured", "OnConquerPointCaptureStart", "OnConquerPointAlmostCaptured",
    "OnConquerPointCaptured", "OnRivlaryPointCaptureStart", "OnRivlaryPointSectorCaptured", "PlayCarHeroSound",
    "PhysicMineEmitDeathEffect", "EmitNextExplode", "PhysicMineStartPrecisePhysicsCorrection", "EmitTakeEffectRpc",
    "SetAiControlForPlayer", "SetPlayerControlledEntity", "EmitPerkStackChangeEffect", "PhysicsCarSkillLogicAction",
    "EmitBombTimerCastEffect", "EmitPreparationEffect", "EmitStartDelayEffect", "EmitSwitchFireMode",
    "SpawnMergedProjectile", "PlayAmbientSoundByName", "HudShowCharacterMsg", "HudClearCharacterMsgQueue",
};

// Rows of the register that other modules own and have not registered in this program yet.
const char* const kAbsentClasses[] = {"DS_SOContainer",
                                      "CheckCarDesigns",
                                      "DvCharacterBehaviorController",
                                      "RagdollManager",
                                      "ConcealmentZone"};
// A call listed here keeps its place in kRemoteCalls too. The check fails if it is missing without
// being listed, and also if it is listed but found, so the entry has to go once the call is
// registered.
const char* const kAbsentCalls[] = {"InstanceTransferStarted", "InstanceTransferFinished"};
// Rows whose owners register them differently for now (a base, a factory, a member or a method
// missing, a member of another kind); each must still differ, so a mended registration moves its row into the check.
const char* const kDifferingYet[] = {"SpellAuraEntity",
                                     "Minefield.step",
                                     "TriggerVolume.surface",
                                     "TriggerVolume.bottom",
                                     "SoftWallVolume.surface",
                                     "NavigationHelper.second_point",
                                     "AirNavigationHelper.local_end",
                                     "HurtEntitiesVolume.damage",
                                     "HurtEntitiesVolume.calcination",
                                     "HurtEntitiesVolume.impact_type",
                                     "HurtEntitiesVolume.start_disabled",
                                     "SpellAuraEntity:GetSpellName"};

// Exact, case-sensitive search through a list of names. The lists have no end marker, so the
// caller passes the count, worked out from the array's size: kAbsentCalls holds two pointers, so n
// is 2. That only works on the array itself, not on a pointer to it.
bool Listed(const char* const* list, size_t n, const char* name) {
  for (size_t i = 0; i < n; ++i)
    if (std::strcmp(list[i], name) == 0) return true;
  return false;
}

// The row of a key in the class's table chain, or null.
const PropertyRow* FindRow(const PropertyTable* t, const char* key) {
  // Goes from the class's own table towards the root, so a key declared again in a derived class
  // hides the base's row. Rows without a name are skipped, and a null table gives null at once.
  // The result points into the table and is not a copy.
  for (; t; t = t->base)
    for (u32 i = 0; i < t->count; ++i)
      if (t->rows[i].name && std::strcmp(t->rows[i].name, key) == 0) return &t->rows[i];
  return nullptr;
}

class RegisteredClasses : public ::testing::Test {
 protected:
  // Starts the entity system before the game logic, for each test anew. If the assertion fails,
  // the test body is not run. There is no matching TearDown: each test body ends with its own
  // GameLogic::Shutdown(), and a test added to this fixture needs one as well.
  void SetUp() override {
    EntitySystem::Init();
    ASSERT_TRUE(GameLogic::Init());
  }
};

TEST_F(RegisteredClasses, RegisteredRowsMatchTheirRegisterAndTheOthersAreAbsent) {
  // Names of the kClasses rows whose descriptor was found. The member and method loops consult it,
  // so they don't look for parts of a class that is missing and has already been dealt with in the
  // first loop.
  std::set<std::string> registered;
  for (const ClassRow& row : kClasses) {
    const ClassDescriptor* cd = ClassRegistry::FindByName(row.name);
    const bool absent = Listed(kAbsentClasses, sizeof(kAbsentClasses) / sizeof(kAbsentClasses[0]), row.name);
    // A missing class is accepted only if it is listed as absent, and there is no descriptor to
    // check further. A class that is found goes on to the checks below even if it is still listed,
    // after failing the expectation that it is not.
    if (!cd) {
      EXPECT_TRUE(absent) << row.name << " is not registered";
      continue;
    }
    EXPECT_FALSE(absent) << row.name << " is registered now: check it as a row";
    registered.insert(row.name);
    // The comparison below reads the parent's name, so a class without a parent has to stop the
    // test here rather than be read through a null pointer.
    ASSERT_NE(cd->parent, nullptr) << row.name;
    const bool matches = std::strcmp(cd->parent->Name(), row.base) == 0 && (cd->factory != nullptr) == row.factory;
    // Passes when exactly one of the two is true. An ordinary row is not listed, so it must match.
    // SpellAuraEntity is listed, so it must not match: once its base and factory are as declared,
    // both sides are true and this fails until its entry is taken out of the list.
    EXPECT_NE(matches, Listed(kDifferingYet, sizeof(kDifferingYet) / sizeof(kDifferingYet[0]), row.name))
        << row.name << ": base " << cd->parent->Name() << ", factory " << (cd->factory != nullptr);
    // This and the allocator and name hash checks also hold for rows listed as differing; the list
    // only excuses a wrong base or factory.
    EXPECT_EQ(cd->classPointerOffset, 8u) << row.name;
    // Checked in one direction only: a class named in kPooled must have an allocator other than
    // the default one, but a class with its own allocator that is not named there raises no
    // failure.
    if (Listed(kPooled, sizeof(kPooled) / sizeof(kPooled[0]), row.name)) {
      EXPECT_TRUE(cd->allocator && cd->allocator != DefaultAllocator::Get()) << row.name << " has no pool of its own";
    }
    // The name's id holds the same hash a lookup computes.
    EXPECT_EQ(cd->NameHash(), HashBytes64(row.name, static_cast<u32>(std::strlen(row.name)))) << row.name;
  }
  // Members and actions, found through the chain to the base tables.
  for (const PropertyRowCheck& p : kProperties) {
    if (!registered.count(p.cls)) continue;
    const ClassDescriptor* cd = ClassRegistry::FindByName(p.cls);
    // The property table is reached through an instance, so an object is made for each row and
    // destroyed at the end of the loop step. This needs a class that can be created, so a class
    // without a factory can't have rows in kProperties.
    RttiBase* object = cd->Create();
    ASSERT_NE(object, nullptr) << p.cls;
    // Must come before the cast below, which is unchecked and only valid for an object that really
    // derives from EngineEntity.
    ASSERT_TRUE(object->IsA(EngineEntity::s_class)) << p.cls;
    const PropertyRow* row = FindRow(static_cast<EngineEntity*>(object)->GetPropertyTable(), p.key);
    // Starts as "a row was found" and is then narrowed by kind. With no row all three branches are
    // skipped and it stays false, so a missing key and a key of another kind both count as
    // differing; the message tells them apart.
    bool matches = row != nullptr;
    if (row && p.kind == PropertyKind::None)
      matches = (row->flags & PropertyRow::kActionRow) != 0;
    else if (row && p.kind == PropertyKind::String)
      matches = row->kind == PropertyKind::String || row->kind == PropertyKind::SharedString ||
                row->kind == PropertyKind::Name;
    else if (row)
      matches = row->kind == p.kind;
    // Members are listed as class, dot, key. "TriggerVolume.surface" is in the list, so its row
    // must be missing or of another kind, while "RoadEntity.width" is not and must be a Float.
    const std::string entry = std::string(p.cls) + "." + p.key;
    EXPECT_NE(matches, Listed(kDifferingYet, sizeof(kDifferingYet) / sizeof(kDifferingYet[0]), entry.c_str()))
        << entry << (row ? ": another kind" : ": no row");
    Rtti::Destroy(object);
  }
  // Script methods, attached by the registry's reset.
  for (const MethodRow& m : kMethods) {
    if (!registered.count(m.cls)) continue;
    const ClassDescriptor* cd = ClassRegistry::FindByName(m.cls);
    // Attached to the descriptor once the registry's reset has walked the list; on the list before.
    bool found = false;
    // Walks an array that ends at an entry with a null name; a null array is accepted and finds
    // nothing. Once `found` is set the loop stops, and the flag is shared by the calls below, so a
    // later scan can't turn a hit back into a miss.
    const auto scan = [&](const ScriptMethodDesc* d) {
      for (; d && d->name && !found; ++d) found = std::strcmp(d->name, m.method) == 0;
    };
    scan(cd->scriptMethods);
    // Only reached while the method is still unfound. A class may have several registrations on
    // this list, so the walk goes on past those that belong to other classes or lack the method.
    for (const ScriptMethodRegistration* n = ScriptMethodRegistrationHead; n && !found; n = n->next)
      if (n->cls == cd) scan(n->methods);
    // Methods are listed with a colon where members use a dot, so a method and a key of the same
    // name have separate entries. "SpellAuraEntity:GetSpellName" is the one method in the list;
    // the class's plain name there excuses only its base and factory.
    const std::string entry = std::string(m.cls) + ":" + m.method;
    EXPECT_NE(found, Listed(kDifferingYet, sizeof(kDifferingYet) / sizeof(kDifferingYet[0]), entry.c_str())) << entry;
  }
  // Client calls: found by the FNV-1a hash of their name's bytes.
  for (const char* name : kRemoteCalls) {
    // Worked out here apart from the manager, then compared with the manager's own hash. The
    // lookup uses this value, so it also shows that calls are stored under the plain hash of the
    // name.
    const u32 hash = Fnv1a32(name, static_cast<u32>(std::strlen(name)));
    EXPECT_EQ(GameRpcManager::RpcHash(StringView(name)), hash) << name;
    const GameRpcNode* node = GameRpcManager::Find(RpcSide::ToClient, hash);
    const bool absent = Listed(kAbsentCalls, sizeof(kAbsentCalls) / sizeof(kAbsentCalls[0]), name);
    // The same two-way rule as for classes: a missing call must be listed as absent, and a listed
    // call must be missing.
    if (!node) {
      EXPECT_TRUE(absent) << name << " is not registered";
      continue;
    }
    EXPECT_FALSE(absent) << name << " is registered now: check it as a row";
    // A 32-bit hash can be shared by two names, so finding a node is not enough; its name has to
    // be the one asked for.
    EXPECT_STREQ(node->name, name);
  }
  GameLogic::Shutdown();
}

// The battle modules' own register: their named calls with the side that handles them, and their
// classes with base and factory.
TEST_F(RegisteredClasses, TheBattleModulesCallsAndClassesAreRegisteredAsDeclared) {
  // The side is part of each lookup, so a call registered for the other direction is not found and
  // fails its row. ReportFrameStats and ReportLoadingTime are looked up as handled by the server,
  // the rest as handled by the client.
  const struct {
    const char* name;
    RpcSide side;
  } calls[] = {{"NotifyBossKill", RpcSide::ToClient},
               {"ReportFrameStats", RpcSide::ToServer},
               {"ReportLoadingTime", RpcSide::ToServer},
               {"EntityDespawn", RpcSide::ToClient},
               {"Jump", RpcSide::ToClient},
               {"OnKilled", RpcSide::ToClient},
               {"PhysicsAddImpulse", RpcSide::ToClient},
               {"EnterCar", RpcSide::ToClient},
               {"ExitCar", RpcSide::ToClient},
               {"OnEnemyCharacterHit", RpcSide::ToClient},
               {"EmitLaunchProjectileEffect", RpcSide::ToClient},
               {"EmitLaserBeamEffect", RpcSide::ToClient},
               {"ToggleCarCameraOnGameplayFinish", RpcSide::ToClient},
               {"InvalidatePlayerEntityPtr", RpcSide::ToClient},
               {"CarStartPrecisePhysicsCorrection", RpcSide::ToClient},
               {"EmitCarPerkStackEffect", RpcSide::ToClient},
               {"SetContinuousVelocityRpc", RpcSide::ToClient}};
  GameRpcManager::BuildIndexes();
  for (const auto& c : calls) {
    const GameRpcNode* node = GameRpcManager::Find(c.side, GameRpcManager::RpcHash(StringView(c.name)));
    // There is no list of absent calls here: each call must be registered, and the first one
    // missing ends the test, since its name is read next.
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_STREQ(node->name, c.name);
  }
  // Again the direct parent is named: AreaClipVolume expects PathObject, and PathObject has a row
  // of its own for BaseEntity. As with the calls above, a missing class ends the test instead of
  // being excused.
  const ClassRow classes[] = {{"GameplayRules_Kep", "GameplayRules", true},
                              {"CheckAllModels", "FrameDistributedDataCheck", true},
                              {"CheckModelPhysics", "FrameDistributedDataCheck", true},
                              {"CheckModelBones", "FrameDistributedDataCheck", true},
                              {"NavMesh3d", "EntityWorldSystem", false},
                              {"Nav3dManager", "EntityWorldSystem", false},
                              {"DvCharacter", "BaseEntity", true},
                              {"ClientPhysicsCorrectionSystem", "EntityWorldSystem", true},
                              {"Projectile", "AnimatedEntity", true},
                              {"Car", "AnimatedEntity", true},
                              {"Touchable", "BaseEntity", true},
                              {"Clip", "BaseEntity", true},
                              {"AreaClipVolume", "PathObject", true},
                              {"PathObject", "BaseEntity", true},
                              {"CinematicSystem", "EntityWorldSystem", true}};
  // The data checks register with their manager, which the game start makes.
  DataCheckManager checks;
  // Registered otherwise for now: the two model checks derive from the synchronous model check, and
  // the two 3D navigation systems can be created by name. Each must still differ.
  const char* const differing[] = {"CheckModelPhysics", "CheckModelBones", "NavMesh3d", "Nav3dManager"};
  for (const ClassRow& row : classes) {
    const ClassDescriptor* cd = ClassRegistry::FindByName(row.name);
    ASSERT_NE(cd, nullptr) << row.name;
    ASSERT_NE(cd->parent, nullptr) << row.name;
    // For NavMesh3d the row expects no factory. While the descriptor has one, this is false even
    // if the base agrees, and its entry in `differing` makes the check below pass. When the
    // factory goes, this turns true and the entry must be removed.
    const bool matches = std::strcmp(cd->parent->Name(), row.base) == 0 && (cd->factory != nullptr) == row.factory;
    EXPECT_NE(matches, Listed(differing, sizeof(differing) / sizeof(differing[0]), row.name))
        << row.name << ": base " << cd->parent->Name() << ", factory " << (cd->factory != nullptr);
  }
  // Runs while `checks` is still alive; that manager is destroyed afterwards, when the body's
  // scope ends.
  GameLogic::Shutdown();
}

}  // namespace
}  // namespace Game_App_RegisteredClasses_test
