// The script rules: loading the mission, the callback protocol, the event queues and their flush.
// The queries, columns and replicated script state are in KepScriptQueries.cpp, the script methods
// in KepScriptMethods.cpp.
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Modes/GameplayRules_MissionScript.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/InventoryCalls.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Modes/LevelCarMovement.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/TriggerBase.h"

DURN_RTTI_CLASS(GameplayRules_KepScript, GameplayRules_Kep);
DURN_RTTI_CLASS(GameplayRules_Pve, GameplayRules_KepScript);

void RegisterBattleRulesClasses() {
  Rtti::RegisterClass(&GameplayRules::s_class);
  Rtti::RegisterClass(&GameplayRules_Kep::s_class);
  Rtti::RegisterClass(&GameplayRules_KepScript::s_class);
  Rtti::RegisterClass(&GameplayRules_Pve::s_class);
  Rtti::RegisterClass(&GameplayRules_MissionScript::s_class);
}

using namespace KepScript;

namespace kep_script {
// Scripts get entities as plain numbers, and -1 stands for no entity in the callbacks and tables
// built from this.
i32 HandleOf(const EngineEntity* e) { return e ? static_cast<i32>(e->Handle()) : -1; }

// The damage's attacker: its handle (-1 when it no longer resolves) and its player.
void Attacker(const DamageInfo& damage, i32* id, i32* player) {
  const EngineEntity* a = DamageAttacker(damage);
  *id = a ? static_cast<i32>(a->Handle()) : -1;
  *player = DamageAttackerPlayer(damage);
}

// The killer of a death: the victim's killer record when its attackers select one, else the damage's
// attacker.
void Killer(const EngineEntity* victim, const DamageInfo& damage, i32* id, i32* player) {
  if (const AssistTrackingComponent* tracker = AssistTrackingComponentType::Get(victim))
    if (const AssistAttacker* killer = tracker->GetKiller()) {
      // The handle and the player are taken separately from the record: when the killer's entity
      // is gone the id becomes -1, but its player still gets the kill.
      const EngineEntity* e = EntityIdTable::Get(killer->attackerHandle);
      *id = e ? static_cast<i32>(e->Handle()) : -1;
      *player = killer->attackerPlayer;
      return;
    }
  Attacker(damage, id, player);
}

// The record keeps numbers and no pointers, because it is delivered at a later flush, when the
// victim or the attacker may no longer exist.
Damage DamageRecord(const EngineEntity* victim, const DamageInfo& damage, f32 amount) {
  Damage d;
  d.victimId = HandleOf(victim);
  d.victimPlayer = GetEntityPlayerIndex(victim);
  Attacker(damage, &d.attackerId, &d.attackerPlayer);
  d.amount = amount;
  d.collision = damage.Kind() == DMG_COLLISION;
  return d;
}

const char* DefName(const EngineEntity* e) {
  return e && e->Def() && e->Def()->nameId ? NameTable::GetText(e->Def()->nameId) : "";
}

// {"entityId", "def", "health", "item"} of a detached part.
ScriptTable PartTable(lua_State* L, const EngineEntity* part, u32 item) {
  ScriptTable t = ScriptTable::CreateTable(L);
  t.SetNumber("entityId", HandleOf(part));
  t.SetString("def", DefName(part));
  // A missing part or one without a health component counts as health 0. With item 0 the "item"
  // key is not set at all, so the script reads nil there.
  const HealthComponent* health = part ? HealthComponentType::Get(part) : nullptr;
  t.SetNumber("health", health ? health->Health() : 0.0f);
  if (item) t.SetString("item", NameTable::GetText(item));
  return t;
}

StringView NameOf(const EngineEntity& e) { return e.GetName(); }
}  // namespace kep_script

GameplayRules_KepScript::GameplayRules_KepScript() { SetClass(&s_class); }
GameplayRules_KepScript::~GameplayRules_KepScript() {
  // The global manager must stop pointing at this object's own before the member is destroyed,
  // which happens right after this body. If another manager has been installed since, it is left
  // in place.
  if (m_carMovement && CarMovementManager::Get() == m_carMovement.get()) CarMovementManager::Install(m_previousCarMovement);
}

GameplayRules_KepScript* GameplayRules_KepScript::Current() {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->IsA(s_class) ? static_cast<GameplayRules_KepScript*>(rules) : nullptr;
}

// ---- [callbacks] ----

void GameplayRules_KepScript::ParseGameplayDef() {
  GameplayRules_Kep::ParseGameplayDef();
  m_mission.Release();
  m_callCounts.Clear();
  // The mission has to be loaded before the column settings are read, as they fall back on its
  // table, and OnInit runs after both.
  LoadMission();
  ReadColumnSettings();
  CallMission("OnInit");
  // Looked up after OnInit, so a function that OnInit itself puts in the table is still found. The
  // answer is kept, so one assigned later goes unnoticed until the next parse.
  m_partsDetachCallback = m_mission.GetFieldType("SV_OnCarPartsDetach") == ScriptValueType::Function;
}

void GameplayRules_KepScript::LoadMission() {
  ScriptSystem* script = ScriptSystem::Get();
  lua_State* L = script ? script->State() : nullptr;
  if (!L) return;
  if (!EngineFlags::EditorMode()) {
    // The global is emptied first. Otherwise a script that fails to run, or never defines Mission,
    // would leave the table of an earlier battle to be picked up below.
    lua_pushnil(L);
    lua_setglobal(L, "Mission");
    const ScriptTable& def = GameplayDefTable();
    const auto run = [script](const char* file) {
      if (!script->ExecFile(StringView(file)))
        CORE_LOG(LOG_WARNING, "Failed to load gameplay mission script from file '%s': %s.", file, script->LastError());
    };
    ScriptTable files;
    const char* one = nullptr;
    if (def.GetTable("mission_script", files)) {
      // The files run in list order and build on the same Mission global. One that fails is logged
      // and the rest still run.
      const i32 n = files.Length();
      for (i32 i = 0; i < n; ++i)
        if (files.GetStringAt(i, one)) run(one);
    } else if (def.GetFieldType("mission_script") == ScriptValueType::String && def.GetString("mission_script", one)) {
      run(one);
    }
    lua_getglobal(L, "Mission");
    m_mission = ScriptTable::FromStack(L, -1);
    lua_pop(L, 1);
    if (!m_mission.IsTable()) {
      m_mission.Release();
      CORE_LOG(LOG_WARNING, "Failed to acquire global script table 'Mission'!");
    }
  }
  // In the editor, or after a failed load, an empty table stands in. Calls into the mission then
  // find no function and return false, and the table's Lua state can still be used.
  if (!m_mission.IsValid()) m_mission = ScriptTable::CreateTable(L);
}

void GameplayRules_KepScript::ReadColumnSettings() {
  const ScriptTable& def = GameplayDefTable();
  // The definition first, then the mission table.
  const auto readInt = [&](const char* key, i32& out) { return def.GetInt(key, out) || m_mission.GetInt(key, out); };
  i32 count = 0;
  readInt("player_values_num", count);
  // The count is settled first because it is the upper bound for the two column settings that
  // follow.
  m_valueCount = std::clamp(count, 0, static_cast<i32>(kMaxValueColumns));
  // -1 means that neither table sets the key. A given value is held between 0 and the count, both
  // included: with 3 columns, 7 becomes 3 and -5 becomes 0.
  m_valueSort = -1;
  if (readInt("ui_player_values_sort", m_valueSort)) m_valueSort = std::clamp(m_valueSort, 0, m_valueCount);
  m_visibleValue = -1;
  if (readInt("ui_player_visible_value_idx", m_visibleValue))
    m_visibleValue = std::clamp(m_visibleValue, 0, m_valueCount);
  m_sortByFfaPlace = false;
  if (!def.GetBool("ui_player_sort_by_ffa_place", m_sortByFfaPlace))
    m_mission.GetBool("ui_player_sort_by_ffa_place", m_sortByFfaPlace);
  ScriptTable names;
  if (!def.GetTable("ui_player_values_names", names)) m_mission.GetTable("ui_player_values_names", names);
  for (u32 i = 0; i < kMaxValueColumns; ++i) {
    // The keys run "val0", "val1" and so on. One character holds the number, so this works for at
    // most ten columns.
    char key[8] = {'v', 'a', 'l', static_cast<char>('0' + i), 0};
    // Cleared even when no name follows, so a parse does not keep the names of the definition
    // before it.
    m_valueNames[i].Clear();
    if (names.IsValid() && names.GetFieldType(key) == ScriptValueType::String) names.GetString(key, m_valueNames[i]);
  }
}

// Each argument puts exactly one value on the stack, and a null text becomes nil, so the arguments
// after it keep their places and the count given to FinishMethodCall is right.
void GameplayRules_KepScript::PushArg(const Arg& arg) const {
  lua_State* L = m_mission.State();
  switch (arg.kind) {
    case Arg::kNumber: lua_pushnumber(L, arg.number); break;
    case Arg::kBool: lua_pushboolean(L, arg.flag); break;
    case Arg::kText:
      if (arg.text)
        lua_pushstring(L, arg.text);
      else
        lua_pushnil(L);
      break;
    case Arg::kTable: arg.table->Push(L); break;
  }
}

bool GameplayRules_KepScript::CallMission(const char* name, std::initializer_list<Arg> args) {
  if (!CallMissionForResult(name, args)) return false;
  // The call was made for one result, which has to come off the stack even though nobody wants it.
  lua_pop(m_mission.State(), 1);
  return true;
}

// On true one result lies on top of the stack and the caller must pop it. On false the function
// was not found or the call failed, and there is no result to take.
bool GameplayRules_KepScript::CallMissionForResult(const char* name, std::initializer_list<Arg> args) {
  // The table belongs to the Lua state it was made in. Once the script system runs another state,
  // its reference must not be used.
  if (!m_mission.IsValid() || m_mission.State() != ScriptSystem::GetState()) return false;
  // The table rides on the stack as `self`, so a script that replaces `Mission` meanwhile does not
  // free it under the call.
  lua_State* L = m_mission.State();
  // While FlushQueue delivers, the function and its `self` already wait in two stack slots. Copies
  // are pushed because a Lua call consumes what it is given and the next record needs the pair
  // again.
  if (m_preparedName && std::strcmp(name, m_preparedName) == 0) {
    lua_pushvalue(L, m_preparedBase);
    lua_pushvalue(L, m_preparedBase + 1);
  } else if (!m_mission.BeginMethodCall(name)) {
    return false;
  }
  for (const Arg& a : args) PushArg(a);
  if (!m_mission.FinishMethodCall(static_cast<i32>(args.size()), 1)) return false;
  CallCount* entry = nullptr;
  // The entry is looked up only after the call: the callback may lead to another mission call that
  // appends a name and moves the storage. Calls that failed have returned already and are not
  // counted.
  for (CallCount& c : m_callCounts)
    if (std::strcmp(c.name.c_str(), name) == 0) {
      entry = &c;
      break;
    }
  if (!entry) {
    m_callCounts.PushBack(CallCount{String(name), 0});
    entry = &m_callCounts.Back();
  }
  ++entry->count;
  return true;
}

// Joins the number fields of the mission's `tally` table into one line sorted by key, so {wins =
// 3, deaths = 1} gives "deaths 1 wins 3". Without a usable mission or such a table the text is
// empty.
String GameplayRules_KepScript::MissionTallyText() const {
  String out;
  if (!m_mission.IsValid() || m_mission.State() != ScriptSystem::GetState()) return out;
  lua_State* L = m_mission.State();
  const int top = lua_gettop(L);
  m_mission.Push(L);
  lua_getfield(L, -1, "tally");
  if (lua_istable(L, -1)) {
    Vector<String> keys;
    // The nil key starts the walk. Each round pops only the value, since lua_next needs the key to
    // find the following pair.
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      // Only text keys with number values; lua_tostring on a key would break the walk.
      if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER) {
        String line(lua_tostring(L, -2));
        line.AppendFormat(" %.0f", lua_tonumber(L, -1));
        keys.PushBack(std::move(line));
      }
      lua_pop(L, 1);
    }
    // Lua gives the pairs in no fixed order; sorting makes equal tallies give equal text.
    std::sort(keys.begin(), keys.end(), [](const String& a, const String& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    for (const String& k : keys) {
      if (!out.Empty()) out.Append(" ");
      out.Append(k.c_str());
    }
  }
  // Drops the mission table and whatever lies above it, whichever branch was taken.
  lua_settop(L, top);
  return out;
}

void GameplayRules_KepScript::Precache(PreservedAssetSet& collector) {
  GameplayRules_Kep::Precache(collector);
  Dict scratch;
  // While the context is pushed, precaching done by the callback goes to this collector. It points
  // at the local `scratch`, so the Pop has to come before this function returns, and it runs
  // whether or not the mission has the callback.
  PrecacheContextStack::Push(&collector, &scratch);
  CallMission("OnPrecache");
  PrecacheContextStack::Pop();
}

void GameplayRules_KepScript::OnServerBattleStart() {
  GameplayRules_Kep::OnServerBattleStart();
  // The level's movement records, for the mission's scripted drives.
  if (!m_carMovement) m_carMovement = std::make_unique<LevelCarMovement>();
  const StringView folder = GameLogic::CurrentRequest().mapPath.View();
  const u32 records = m_carMovement->LoadLevel(folder);
  // The previous manager is noted only while ours is not yet installed. On a second start ours
  // would be noted as its own predecessor, and the destructor would then install a manager about
  // to be freed.
  if (CarMovementManager::Get() != m_carMovement.get()) m_previousCarMovement = CarMovementManager::Get();
  CarMovementManager::Install(m_carMovement.get());
  // A StringView need not end in a zero byte, so the length is passed along with the pointer.
  if (records) CORE_LOG(LOG_INFO, "car movement: %u records of '%.*s'", records, static_cast<int>(folder.len), folder.ptr);
  CallMission("SV_OnStart");
}

void GameplayRules_KepScript::OnStart() {
  GameplayRules_Kep::OnStart();
  CallMission("CL_OnStart");
}

void GameplayRules_KepScript::Update(f32 dt) {
  GameplayRules_Kep::Update(dt);
  if (!Authority()) return;
  // The records advance only while this object's manager is the installed one; after a replacement
  // they stand still.
  if (m_carMovement && CarMovementManager::Get() == m_carMovement.get()) m_carMovement->Step(g_FrameTimer.gameTime);
  // Events queued since the last frame are delivered before SV_OnUpdate, so the mission updates
  // with them known. The second flush hands over what the update itself raised, within the same
  // frame.
  FlushStoredData();
  CallMission("SV_OnUpdate", {dt, BattleStateId() == Rules::BATTLE_ACTIVE});
  FlushStoredData();
}

void GameplayRules_KepScript::UpdateMode(f32 dt) {
  GameplayRules_Kep::UpdateMode(dt);
  CallMission("CL_OnUpdate", {dt, BattleStateId() == Rules::BATTLE_ACTIVE});
}

void GameplayRules_KepScript::OnCarEnterTrigger(Location& trigger, Car& car) {
  if (BattleStateId() != Rules::BATTLE_ACTIVE) return;
  const StringView name = kep_script::NameOf(trigger);
  // The callback needs a zero-terminated text, which a StringView does not promise. The copy lives
  // until the call is over.
  String text(name);
  CallMission("OnCarEnterTrigger", {text.c_str(), kep_script::HandleOf(&trigger), kep_script::HandleOf(&car),
                                    GetEntityPlayerIndex(&car)});
}

namespace {
// What the script hears of a contact.
f32 ContactStrength(const ContactEvent& contact, u32 otherSide) {
  // The exclusive or turns side 0 into 1 and 1 into 0. It holds for those two values alone, which
  // OnStartContact checks before it comes here.
  const ReportedObject* own = contact.data.sides[otherSide ^ 1u].object;
  const ReportedObject* other = contact.data.sides[otherSide].object;
  // The pair's solver impulse, out of the approach it took: closing = impulse x (1/mA + 1/mB); a body
  // that does not move has the largest mass and adds nothing.
  auto inverse = [](const ReportedObject* o) { return o && o->mass > 0.0f && o->mass < FLT_MAX ? 1.0f / o->mass : 0.0f; };
  // Masses of 1000 and 2000 closing at 3 give an inverse sum of 0.0015, an impulse of 2000 and,
  // divided by the other's 2000, a strength of 1: the speed the other body gains. Against an
  // unmoving body the impulse is 3000, and its product with FLT_MAX overflows.
  const f32 inverseSum = inverse(own) + inverse(other);
  // A closing speed that is infinite or not a number counts as 0, so it cannot spoil the impulse.
  const f32 closing = std::isfinite(contact.data.closingSpeed) ? contact.data.closingSpeed : 0.0f;
  const f32 impulse = inverseSum > 0.0f ? std::fabs(closing) / inverseSum : 0.0f;
  // The impulse on the other body per its mass; a body that does not move takes the largest factor.
  const f32 strength = inverse(other) > 0.0f ? impulse * inverse(other) : impulse * FLT_MAX;
  // An overflow to infinity is reported as FLT_MAX, so the script gets a finite number. With two
  // unmoving bodies the impulse is 0 and so is the strength.
  return std::isfinite(strength) ? strength : FLT_MAX;
}

bool SensorContact(const ContactEvent& contact) {
  const u32 a = contact.data.sides[0].object ? contact.data.sides[0].object->collisionFlags : 0u;
  const u32 b = contact.data.sides[1].object ? contact.data.sides[1].object->collisionFlags : 0u;
  constexpr u32 kSensor = 1u << 3, kTrigger = 1u << 16, kTriggerProof = 1u << 17;
  // One sensor is enough to make the contact a sensor contact. A trigger does so only when the
  // opposite body lacks the proof bit: flags 0x10000 against 0 give true, against 0x20000 false.
  return ((a | b) & kSensor) != 0 || ((a & kTrigger) && !(b & kTriggerProof)) || ((b & kTrigger) && !(a & kTriggerProof));
}
}  // namespace

void GameplayRules_KepScript::OnStartContact(EngineEntity& entity, EngineEntity* other, const ContactEvent& contact,
                                             u32 otherSide) {
  if (otherSide > 1) return;
  CallMission("OnStartContact", {kep_script::HandleOf(&entity), GetEntityPlayerIndex(&entity),
                                 kep_script::HandleOf(other), GetEntityPlayerIndex(other),
                                 ContactStrength(contact, otherSide), SensorContact(contact)});
}

void GameplayRules_KepScript::OnEndContact(EngineEntity& entity, EngineEntity* other) {
  CallMission("OnEndContact", {kep_script::HandleOf(&entity), GetEntityPlayerIndex(&entity),
                               kep_script::HandleOf(other), GetEntityPlayerIndex(other)});
}

void GameplayRules_KepScript::OnCharacterEnterTrigger(Location& trigger, DvCharacter& character) {
  if (BattleStateId() != Rules::BATTLE_ACTIVE) return;
  String text(kep_script::NameOf(trigger));
  CallMission("OnCharacterEnterTrigger", {text.c_str(), kep_script::HandleOf(&trigger),
                                          kep_script::HandleOf(&character), GetEntityPlayerIndex(&character)});
}

void GameplayRules_KepScript::OnPlayerCarSpawned(u32 slot, Car& car) {
  GameplayRules_Kep::OnPlayerCarSpawned(slot, car);
  // The base rules have handled the spawn by now, so the script sees the state they leave. Most
  // callbacks here keep this order.
  if (Authority()) CallMission("SV_OnPlayerCarSpawned", {slot, kep_script::HandleOf(&car)});
}

void GameplayRules_KepScript::SV_OnPlayerCharacterSpawned(u32 slot, EngineEntity& character) {
  GameplayRules_Kep::SV_OnPlayerCharacterSpawned(slot, character);
  if (Authority()) CallMission("SV_OnPlayerCharacterSpawned", {slot, kep_script::HandleOf(&character)});
}

void GameplayRules_KepScript::SV_OnCargoKilled(i32 player, u32 itemName) {
  GameplayRules_Kep::SV_OnCargoKilled(player, itemName);
  if (!Authority()) return;
  // The slot is range checked and the hook may be unset; in both cases the script gets -1 for the
  // entity.
  const EngineEntity* e = player >= 0 && player < static_cast<i32>(kSlots) && Gameplay().playerEntity
                              ? Gameplay().playerEntity(player)
                              : nullptr;
  const char* name = itemName ? NameTable::GetText(itemName) : nullptr;
  CallMission("SV_OnCargoKilled", {player, kep_script::HandleOf(e), name ? name : ""});
}

void GameplayRules_KepScript::SV_OnCinematicStop(i32 player, const char* cinematicName, bool report) {
  GameplayRules_Kep::SV_OnCinematicStop(player, cinematicName, report);
  // The base rules handle every stop, while the script hears only of those marked to be reported.
  if (report && Authority()) CallMission("SV_OnCinematicStop", {player, cinematicName});
}

void GameplayRules_KepScript::SV_OnCleanupGameplay() {
  GameplayRules_Kep::SV_OnCleanupGameplay();
  if (!Authority()) {
    CORE_LOG(LOG_ERROR, "GameplayRules_KepScript::SV_OnCleanupGameplay reached on a client");
    return;
  }
  CallMission("SV_OnCleanupGameplay");
}

void GameplayRules_KepScript::OnHitReport(EngineEntity& target, EntityHandle owner, i32 playerIndex,
                                          bool ropeAttached) {
  GameplayRules_Kep::OnHitReport(target, owner, playerIndex, ropeAttached);
  // The engine's value for no entity is turned into the -1 that scripts get from HandleOf.
  const i32 shooter = owner == kNoEntityHandle ? -1 : static_cast<i32>(owner);
  CallMission("OnProjectileHit", {kep_script::HandleOf(&target), shooter, playerIndex, ropeAttached});
}

void GameplayRules_KepScript::OnResetPlayerReservation(u32 slot) {
  GameplayRules_Kep::OnResetPlayerReservation(slot);
  if (Authority()) CallMission("OnResetPlayerReservation", {slot});
}

void GameplayRules_KepScript::OnClientRequest1(u32 slot, u32 value) {
  GameplayRules_Kep::OnClientRequest1(slot, value);
  // To the script this request is the cancelling of a task, and the next one its restart. The cast
  // to a signed number makes 0xFFFFFFFF arrive as -1.
  if (Authority()) CallMission("SV_OnCancelTaskRequest", {slot, static_cast<i32>(value)});
}

void GameplayRules_KepScript::OnClientRequest2(u32 slot, u32 value) {
  GameplayRules_Kep::OnClientRequest2(slot, value);
  if (Authority()) CallMission("SV_OnRestartTaskRequest", {slot, static_cast<i32>(value)});
}

void GameplayRules_KepScript::OnMobCarSpawned(Car& car, const CarDesignLayout* design) {
  GameplayRules_Kep::OnMobCarSpawned(car, design);
  if (!Authority()) return;
  const char* def = car.m_script.mobDefName ? NameTable::GetText(car.m_script.mobDefName) : nullptr;
  CallMission("SV_OnMobCarSpawned", {kep_script::HandleOf(&car), def ? def : ""});
}

void GameplayRules_KepScript::OnScriptFadeShown(u32 slot, u32 sequence) {
  GameplayRules_Kep::OnScriptFadeShown(slot, sequence);
  CallMission("SV_OnScreenFadeOut", {slot, sequence});
}

void GameplayRules_KepScript::OnInventoryItemUsed(u32 player, const ItemStack& stack) {
  GameplayRules_Kep::OnInventoryItemUsed(player, stack);
  if (!Authority()) return;
  // The slot is checked before it indexes the player table; one out of range is reported with
  // entity -1.
  const EngineEntity* e = player < kSlots ? EntityIdTable::Get(PlayerTable::At(player).entity) : nullptr;
  CallMission("SV_UiOnInventoryItemUsed",
              {player, kep_script::HandleOf(e), stack.item.name ? NameTable::GetText(stack.item.name) : ""});
}

void GameplayRules_KepScript::OnInventoryItemRemoved(u32 player, const ItemStack& stack) {
  GameplayRules_Kep::OnInventoryItemRemoved(player, stack);
  if (!Authority()) return;
  const EngineEntity* e = player < kSlots ? EntityIdTable::Get(PlayerTable::At(player).entity) : nullptr;
  // The callback's name is the scripts' as they have always spelled it.
  CallMission("SV_UiOnIntentoryItemRemoved",
              {player, kep_script::HandleOf(e), stack.item.name ? NameTable::GetText(stack.item.name) : ""});
}

void GameplayRules_KepScript::OnPlayerStatusChanged(u32 slot) {
  GameplayRules_Kep::OnPlayerStatusChanged(slot);
  // Each status change calls OnAddPlayer, with nothing here to filter out a slot the mission has
  // already heard of.
  if (Authority()) CallMission("OnAddPlayer", {slot});
}

void GameplayRules_KepScript::SV_OnPlayerLeaveGame(u32 slot, u32 reason) {
  // Here the script goes first, so OnRemovePlayer runs before the base rules deal with the leaving
  // player.
  if (Authority()) CallMission("OnRemovePlayer", {slot});
  GameplayRules_Kep::SV_OnPlayerLeaveGame(slot, reason);
}

void GameplayRules_KepScript::OnRoundFinished() {
  GameplayRules_Kep::OnRoundFinished();
  // The script counts rounds from one: roundNumber 0 arrives as 1.
  if (Authority()) CallMission("SV_OnRoundEnded", {roundNumber + 1, winnerTeam});
}

void GameplayRules_KepScript::SV_OnGameEntitiesActivated() {
  GameplayRules_Kep::SV_OnGameEntitiesActivated();
  if (Authority()) CallMission("SV_OnStartActiveGame");
}

void GameplayRules_KepScript::ResetPlayerSlot(u32 slot) {
  GameplayRules_Kep::ResetPlayerSlot(slot);
  // The base rules take any slot number, but the array below has only kSlots entries.
  if (slot >= kSlots) return;
  // The next player of the slot starts with the level's own use and visibility states, and respawns
  // by himself again.
  noAutoRespawn[slot] = false;
  DvBaseEntity::ResetPlayerSlot(static_cast<i32>(slot));
}

// ---- [queues] ----

void GameplayRules_KepScript::SV_OnCarKilled(EngineEntity* victim, const DamageInfo& damage, bool releasesNestedCar) {
  GameplayRules_Kep::SV_OnCarKilled(victim, damage, releasesNestedCar);
  // The kill is recorded and not reported here, so the script runs from the flush and not in the
  // middle of the damage handling. The killer is worked out now, while the victim and its attacker
  // records are at hand.
  Death d;
  d.victimId = kep_script::HandleOf(victim);
  d.victimPlayer = GetEntityPlayerIndex(victim);
  kep_script::Killer(victim, damage, &d.killerId, &d.killerPlayer);
  m_carDeathQueue.PushBack(d);
}

void GameplayRules_KepScript::SV_OnDamage(EngineEntity* victim, EngineEntity* hitPart, const DamageInfo& damage,
                                          f32 amount) {
  GameplayRules_Kep::SV_OnDamage(victim, hitPart, damage, amount);
  // A part's own suicide damage (parts coming off at a despawn) is no car damage to the script.
  if (hitPart && damage.Has(DMG_SUICIDE)) return;
  m_carDamageQueue.PushBack(kep_script::DamageRecord(victim, damage, amount));
}

void GameplayRules_KepScript::SV_OnEntityUsed(EngineEntity* entity, const DamageInfo& damage) {
  GameplayRules_Kep::SV_OnEntityUsed(entity, damage);
  // What arrives here is queued as an entity's death and reaches the mission as OnEntityDeath;
  // OnObjectUsed is the one that feeds OnEntityUsed.
  EntityDeath d;
  d.victimId = kep_script::HandleOf(entity);
  kep_script::Killer(entity, damage, &d.killerId, &d.killerPlayer);
  m_entityDeathQueue.PushBack(d);
}

void GameplayRules_KepScript::OnEntityDamage(EngineEntity* victim, const DamageInfo& damage, f32 amount) {
  GameplayRules_Kep::OnEntityDamage(victim, damage, amount);
  m_entityDamageQueue.PushBack(kep_script::DamageRecord(victim, damage, amount));
}

void GameplayRules_KepScript::OnCharacterDamage(EngineEntity* character, const DamageInfo& damage, f32 amount) {
  // Character damage and character deaths go to the script queues alone; unlike the car and entity
  // events they are not passed to the base rules.
  m_characterDamageQueue.PushBack(kep_script::DamageRecord(character, damage, amount));
}

void GameplayRules_KepScript::OnCharacterDeath(EngineEntity* character, const DamageInfo& damage) {
  Death d;
  d.victimId = kep_script::HandleOf(character);
  d.victimPlayer = GetEntityPlayerIndex(character);
  kep_script::Killer(character, damage, &d.killerId, &d.killerPlayer);
  m_characterDeathQueue.PushBack(d);
}

void GameplayRules_KepScript::OnObjectUsed(EngineEntity* object, EngineEntity* user) {
  GameplayRules_Kep::OnObjectUsed(object, user);
  const i32 player = GetEntityPlayerIndex(user);
  // The base rules see each use, but the script hears only of uses by a player while the battle is
  // active.
  if (BattleStateId() != Rules::BATTLE_ACTIVE || player < 0) return;
  m_usedQueue.PushBack(EntityUsed{kep_script::HandleOf(object), kep_script::HandleOf(user), player});
}

void GameplayRules_KepScript::SV_OnPartDetached(EngineEntity* car, const DamageInfo& damage, EngineEntity* hitPart,
                                                const Rules::DetachedPart* parts, u32 count) {
  GameplayRules_Kep::SV_OnPartDetached(car, damage, hitPart, parts, count);
  // Building the tables is worth it only when the mission listens. They are filled at once,
  // because the parts' health and definitions have to be read while the entities still exist.
  if (!m_partsDetachCallback || !m_mission.IsValid()) return;
  lua_State* L = m_mission.State();
  ScriptTable t = ScriptTable::CreateTable(L);
  t.SetNumber("victimId", kep_script::HandleOf(car));
  t.SetNumber("victimPlayerIdx", GetEntityPlayerIndex(car));
  i32 attackerId = -1, attackerPlayer = -1;
  kep_script::Attacker(damage, &attackerId, &attackerPlayer);
  t.SetNumber("attackerEntityId", attackerId);
  t.SetNumber("attackerPlayerIdx", attackerPlayer);
  if (damage.source.item.name) t.SetString("damageItemDef", NameTable::GetText(damage.source.item.name));
  if (damage.source.sourceName) t.SetString("damageEntityDef", NameTable::GetText(damage.source.sourceName));
  if (hitPart) {
    u32 item = 0;
    // The hit part's item is found by its entity in the list. If it is not there the item stays 0
    // and its table has no "item" key.
    for (u32 i = 0; i < count; ++i)
      if (parts[i].entity == hitPart) item = parts[i].item;
    t.SetTable("mainDetachPart", kep_script::PartTable(L, hitPart, item));
  }
  ScriptTable list = ScriptTable::CreateTable(L);
  // The list stays on the stack while it is filled: each part's table is pushed on top, and
  // lua_rawseti stores it and pops it. Lua arrays start at 1, so parts[0] goes to entry 1.
  list.Push(L);
  for (u32 i = 0; i < count; ++i) {
    kep_script::PartTable(L, parts[i].entity, parts[i].item).Push(L);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  // Only the stack's copy goes; `list` still holds the table for the line below.
  lua_pop(L, 1);
  t.SetTable("parts", list);
  m_detachQueue.PushBack(std::move(t));
}

namespace kep_script {
i32 OwnerCarOf(EngineEntity* e) { return e ? HandleOf(GetOwnerCar(e)) : -1; }
}  // namespace kep_script

// Rope events are not queued: the mission is called at once, with both ends' handles first, then
// their players, then the cars that own them.
void GameplayRules_KepScript::SV_OnAttachedRope(EngineEntity* a, EngineEntity* b) {
  using namespace kep_script;
  CallMission("SV_OnAttachedRope", {HandleOf(a), HandleOf(b), GetEntityPlayerIndex(a), GetEntityPlayerIndex(b),
                                    OwnerCarOf(a), OwnerCarOf(b)});
}

void GameplayRules_KepScript::SV_OnDetachedRope(EngineEntity* a, EngineEntity* b) {
  using namespace kep_script;
  CallMission("SV_OnDetachedRope", {HandleOf(a), HandleOf(b), GetEntityPlayerIndex(a), GetEntityPlayerIndex(b),
                                    OwnerCarOf(a), OwnerCarOf(b)});
}

void GameplayRules_KepScript::OnCarNavigationComplete(EngineEntity* car) {
  m_navigationQueue.PushBack(kep_script::HandleOf(car));
}

void GameplayRules_KepScript::OnAdventureProgressChanged(i32 player) {
  // A player already waiting is not added again, so several changes before a flush make one
  // callback. The horn queue, by contrast, keeps every entry.
  if (!m_adventureQueue.Contains(player)) m_adventureQueue.PushBack(player);
}

void GameplayRules_KepScript::OnInstanceTransfer(i32 player, bool success) {
  m_transferQueue.PushBack(Transfer{player, success});
}

void GameplayRules_KepScript::OnCarHorn(i32 player) { m_hornQueue.PushBack(player); }

// Delivers the records present when the queue's turn begins; what the callbacks append stays queued
// (moved to the front) for the next flush, so a callback that raises its own event cannot keep the
// flush going, and nothing queued meanwhile is lost. A missing callback empties the queue unread.
template <typename T, typename Deliver>
bool GameplayRules_KepScript::FlushQueue(Vector<T>& queue, const char* callback, Deliver deliver) {
  const u32 n = queue.Size();
  if (n == 0) return true;
  lua_State* L = m_mission.State();
  if (m_mission.IsValid() && L == ScriptSystem::GetState() && m_mission.BeginMethodCall(callback)) {
    // The callback as it was when the queue's turn began serves every record of the turn.
    m_preparedName = callback;
    // BeginMethodCall has pushed the function and then `self`, so the function is one below the
    // top. On an empty stack that is slot 1, and the lua_settop after the loop returns the stack
    // to 0.
    m_preparedBase = lua_gettop(L) - 1;
    for (u32 i = 0; i < n; ++i) {
      const T record = queue[i];  // a copy: the callback may append and move the storage
      deliver(record);
    }
    m_preparedName = nullptr;
    lua_settop(L, m_preparedBase - 1);
  }
  const u32 added = queue.Size() - n;
  // With 3 records delivered and 5 in the queue, entries 3 and 4 move to 0 and 1 and the queue is
  // cut to 2. Going upwards is right because each target lies below its source.
  for (u32 i = 0; i < added; ++i) queue[i] = std::move(queue[n + i]);
  queue.Truncate(added);
  return added == 0;
}

// The mission hears the events by kind in this order, not in the order they happened. Damage comes
// before deaths, so the blow that killed is reported ahead of the death it caused. The name passed
// to FlushQueue and the one its delivery calls must match, or the prepared function is not used.
void GameplayRules_KepScript::FlushStoredData() {
  const auto damage = [this](const char* name) {
    return [this, name](const Damage& d) {
      CallMission(name, {d.victimId, d.victimPlayer, d.attackerId, d.attackerPlayer, d.amount, d.collision});
    };
  };
  // A death lists both entities before both players, while the damage call above keeps each entity
  // next to its player. The scripts read arguments by position, so neither order may change.
  const auto death = [this](const char* name) {
    return [this, name](const Death& d) { CallMission(name, {d.victimId, d.killerId, d.victimPlayer, d.killerPlayer}); };
  };
  FlushQueue(m_usedQueue, "OnEntityUsed",
             [this](const EntityUsed& u) { CallMission("OnEntityUsed", {u.usedId, u.userId, u.userPlayer}); });
  FlushQueue(m_navigationQueue, "OnCarNavigationComplete",
             [this](i32 car) { CallMission("OnCarNavigationComplete", {car}); });
  FlushQueue(m_adventureQueue, "SV_OnAdventureProgressChanged",
             [this](i32 player) { CallMission("SV_OnAdventureProgressChanged", {player}); });
  FlushQueue(m_entityDamageQueue, "SV_OnEntityDamage", damage("SV_OnEntityDamage"));
  FlushQueue(m_carDamageQueue, "SV_OnCarDamage", damage("SV_OnCarDamage"));
  // The character's callback takes the attacker before the character's slot.
  FlushQueue(m_characterDamageQueue, "SV_OnCharacterDamage", [this](const Damage& d) {
    CallMission("SV_OnCharacterDamage", {d.victimId, d.attackerId, d.victimPlayer, d.attackerPlayer, d.amount, d.collision});
  });
  FlushQueue(m_entityDeathQueue, "OnEntityDeath",
             [this](const EntityDeath& d) { CallMission("OnEntityDeath", {d.victimId, d.killerId, d.killerPlayer}); });
  FlushQueue(m_carDeathQueue, "OnCarDeath", death("OnCarDeath"));
  FlushQueue(m_characterDeathQueue, "OnCharacterDeath", death("OnCharacterDeath"));
  // The callback takes the outcome before the player, the reverse of the record's own order.
  FlushQueue(m_transferQueue, "OnInstanceTransfer",
             [this](const Transfer& t) { CallMission("OnInstanceTransfer", {t.success, t.player}); });
  FlushQueue(m_detachQueue, "SV_OnCarPartsDetach",
             [this](const ScriptTable& t) { CallMission("SV_OnCarPartsDetach", {t}); });
  FlushQueue(m_hornQueue, "SV_OnCarHorn", [this](i32 player) { CallMission("SV_OnCarHorn", {player}); });
  // Something is left only when a callback queued a new event during its own or a later queue's
  // turn. It is kept for the next flush; the warning only makes this visible.
  if (QueuedCount() != 0) CORE_LOG(LOG_WARNING, "GameplayRules_KepScript::FlushStoredData: some container is not empty!");
}

u32 GameplayRules_KepScript::QueuedCount() const {
  // Every queue that FlushStoredData empties is summed here. A new one must be added in both
  // places, or its leftovers go unreported.
  return m_usedQueue.Size() + m_navigationQueue.Size() + m_adventureQueue.Size() + m_entityDamageQueue.Size() +
         m_carDamageQueue.Size() + m_characterDamageQueue.Size() + m_entityDeathQueue.Size() + m_carDeathQueue.Size() +
         m_characterDeathQueue.Size() + m_transferQueue.Size() + m_detachQueue.Size() + m_hornQueue.Size();
}

void GameplayRules_KepScript::DS_ClearInstanceTransferStatus() {
  CORE_LOG(LOG_INFO, "call DS_ClearInstanceTransferStatus");
  MutableMapParams().Remove(SharedStringKey("transferParams"));
  DS_ClearPrivateGameStatus();
}
