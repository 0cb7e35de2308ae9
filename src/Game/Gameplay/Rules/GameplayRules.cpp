/*
 * Creates, runs and destroys the one rules object of a level. CreateGameplayRules chooses its
 * class from the level or the gameplay type, fills it from the load request and publishes it to
 * scripts as "Gameplay". Each Update then runs the state machine, whose handlers decide whether to
 * stay, repeat or finish. Off the client, SetGameplayState announces a state and enters it;
 * clients take the state through OnReplicatedState, from the call or from the network record,
 * without entering it in their machine. The current object and the hooks are shared by the whole
 * file.
 */
#include "Game/Gameplay/Rules/GameplayRules.h"

#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Entity/GameRpc.h"

#include "Game/Gameplay/Rules/PlayerViews.h"

#include <strings.h>

#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/GameEntity/AlarmTrap.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/Touchable.h"
#include "Game/WorldEntities/FootballGoal.h"
#include "Game/WorldEntities/HurtEntitiesBox.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/HurtEntitiesVolume.h"

DURN_RTTI_CLASS(GameplayRules, RttiBase);
DURN_RTTI_CLASS(GameplayRules_Lobby, GameplayRules);

namespace {
// Owned here: set by CreateGameplayRules, and null again after DestroyGameplayRules.
GameplayRules* s_rules = nullptr;
// Each hook is tested before it is called, so one that is not set is skipped.
GameplayRulesHooks s_hooks;

// Enter refuses a state without a handler, so a state with nothing to do still needs this one. It
// stays until something enters another state.
i32 StayHandler(GameplayRules&, u32&) { return STATE_STAY; }

// The hash of this name goes over the network, and the handler is registered under the same name,
// so both peers must agree on it.
constexpr const char* kStateRpcName = "OnChangeGameplayStateRpc";

// Mode classes by gameplay type; null: the base rules.
constexpr const char* kClassByType[24] = {
    nullptr,                        // 0
    "GameplayRules_Kep",            // 1
    "GameplayRules_Kep",            // 2
    "GameplayRules_Kep",            // 3
    "GameplayRules_Pve",            // 4
    "GameplayRules_Pve",            // 5
    "GameplayRules_Kep",            // 6
    "GameplayRules_Pve",            // 7
    "GameplayRules_MissionScript",  // 8
    "GameplayRules_Kep",            // 9
    "GameplayRules_KepScript",      // 10
    "GameplayRules_KepScript",      // 11
    "GameplayRules_Pve",            // 12
    "GameplayRules_Kep",            // 13
    "GameplayRules_KepScript",      // 14
    "GameplayRules_Kep",            // 15
    "GameplayRules_Kep",            // 16
    "GameplayRules_Kep",            // 17
    "GameplayRules_Kep",            // 18
    "GameplayRules_Kep",            // 19
    "GameplayRules_KepScript",      // 20
    "GameplayRules_Kep",            // 21
    "GameplayRules_Kep",            // 22
    "GameplayRules_Kep",            // 23
};

// The cast is not checked at run time: pass only GameplayRules or a class derived from it.
GameplayRules* MakeRules(ClassDescriptor& cd) {
  Rtti::RegisterClass(&cd);
  RttiBase* obj = cd.Create();
  CORE_CHECK(obj != nullptr);
  return static_cast<GameplayRules*>(obj);
}
}  // namespace

// ---- state machine ----

const GameplayStateMachine::State* GameplayStateMachine::FindState(i32 state) const {
  // Searched from the back, so a state added later replaces an earlier one with the same id. A
  // derived class can thus override the ACTIVE handler added by the base constructor.
  for (u32 i = static_cast<u32>(m_states.size()); i-- > 0;)
    if (m_states[i].id == state) return &m_states[i];
  return nullptr;
}

const char* GameplayStateMachine::OwnerClassName() const {
  const ClassDescriptor* cd = m_owner ? m_owner->GetClass() : nullptr;
  return cd && cd->Name() && cd->Name()[0] ? cd->Name() : "unknown class";
}

// -1 stands for no state; Run returns at once on it.
void GameplayStateMachine::Clear() {
  m_current = -1;
  m_handler = nullptr;
  m_subState = 0;
}

// Returns 3 when the state is entered, 1 when -1 clears the machine, and 0 for an unknown state,
// which clears it too. The handler is not called here but by Run.
i32 GameplayStateMachine::Enter(i32 state, u32 parameter) {
  if (state == -1) {
    Clear();
    return 1;
  }
  const State* entry = FindState(state);
  if (!entry || !entry->handler) {
    Clear();
    return 0;
  }
  m_subState = 0;
  m_parameter = parameter;
  // Tells Run that the handler it is calling has moved to another state.
  m_transitioned = true;
  m_handler = entry->handler;
  m_current = entry->id;
  return 3;
}

// Calls handlers until one stays. Returns 2 for staying, 1 when no state is left, and 0 after an
// error or too many passes.
i32 GameplayStateMachine::Run() {
  for (u32 pass = 1; pass <= kMaxPasses; ++pass) {
    if (m_current == -1) {
      if (pass == kMaxPasses) break;
      return 1;
    }
    // Reset before each handler call, so that the flag speaks of that call alone.
    m_transitioned = false;
    // The late passes are logged so that a loop of states shows its members before the limit stops
    // it.
    if (pass >= kLoggedPass)
      CORE_LOG(LOG_ERROR, "StateMachine. call depth %d, obj '%s' state '%s':%d", pass, OwnerClassName(),
               StateName(m_current).c_str(), m_subState);
    CORE_CHECK(m_handler != nullptr && m_owner != nullptr);
    // The sub-state is passed by reference: a handler keeps its own step there between calls, and
    // Enter sets it back to 0.
    const i32 result = m_handler(*m_owner, m_subState);
    if (result == STATE_DONE) {
      // A handler that entered a new state and reports done has that state run in this same call.
      // If it entered none, the machine ends up empty.
      if (m_transitioned) continue;
      Clear();
      return 1;
    }
    if (result == STATE_STAY) return 2;
    if (result == STATE_AGAIN) continue;
    CORE_LOG(LOG_ERROR, "StateMachine. ERROR in obj '%s' state '%s':%d", OwnerClassName(), StateName(m_current).c_str(),
             m_subState);
    Clear();
    return 0;
  }
  // The pass limit was reached. Clearing the machine keeps the same loop from starting again on
  // the next update.
  Clear();
  return 0;
}

// For logs: an unnamed state 7 gives "State7", and an id that was not added gives "invalid".
StaticString<64> GameplayStateMachine::StateName(i32 state) const {
  StaticString<64> out;
  const State* entry = FindState(state);
  if (!entry)
    out = "invalid";
  else if (entry->name[0] == 0)
    out.Format("State%d", state);
  else
    out = entry->name;
  return out;
}

// ---- rules ----

GameplayRules::GameplayRules() : m_stateMachine(this) {
  // Objects made without the factory (a derived class's factory stamps its own class afterwards).
  SetClass(&s_class);
  // The base rules know just these two states; entering another one fails unless a derived class
  // has added it.
  m_stateMachine.Add(STATE_ACTIVE, &StayHandler, "ACTIVE");
  m_stateMachine.Add(STATE_FINALIZED, &StayHandler, "FINALIZED");
}

GameplayRules::~GameplayRules() {
  // The script state may have gone before the level: then its references went with it.
  ScriptSystem* scripts = ScriptSystem::Get();
  // The generation was noted at creation. If it differs, the name "Gameplay" in the present script
  // state was not published by this object and must be left alone.
  const bool sameState = scripts && ScriptSystem::Generation() == m_scriptGeneration;
  if (m_published && sameState) scripts->WithdrawNamedObject(StringView("Gameplay"));
  if (!sameState) m_gameplayDef = ScriptTable();
}

void GameplayRules::OnStart() {
  if (!m_autotest) return;
  // The automatic test follows the first player in game; the player table is not built yet.
}

// ReadNetState must read exactly what is written here, one 32-bit state.
void GameplayRules::WriteNetState(u32, BitStreamDelta& stream) { stream.WriteUInt32(m_replicatedState); }

void GameplayRules::ReadNetState(BitStreamDelta& stream, f64, f64) {
  const u32 state = stream.ReadUInt32();
  if (stream.failed) return;
  // A state past the battle's last is a peer's invention: the record fails and nothing is applied.
  if (state > static_cast<u32>(Rules::BATTLE_FINALIZED)) {
    // State 9 is refused, and so is -1, which arrives as 4294967295.
    CORE_LOG(LOG_ERROR, "GameplayRules::ReadNetState: battle state %u refused (0..%d)", state,
             static_cast<i32>(Rules::BATTLE_FINALIZED));
    stream.OnReadFailed();
    return;
  }
  OnReplicatedState(state);
}

void GameplayRules::Update(f32 dt) {
  // The state machine goes first, so UpdateMode works with the state reached in this update.
  RunGameplayStateMachine();
  UpdateMode(dt);
}

void GameplayRules::GetIngameEvents(Dict& out) {
  GameEvents* events = GameEvents::Get();
  if (!events || EngineFlags::IsBattleClient()) return;
  events->CallEventCollect("GetIngameEvents", ScriptTable(), out);
}

void GameplayRules::ResetGameEntities() { ::ResetGameEntities(GameLogic::GameEntities()); }

void ResetGameEntities(GameEntityServices* services) {
  // Without services only the fades are skipped; the other resets still run.
  if (services) services->fades.RemoveAll();
  Touchable::ResetAll();
  AlarmTrap::ResetAll();
  FootballGoal::ResetAll();
  HurtEntitiesBox::ResetAll();
  DvBaseEntity::RunEntityResetList();
  GateEntity::ResetAll();
  HurtEntitiesVolume::ApplyStartStates();
  Breakable::RestoreAll();
  // Queued last, after all the resets above have been done.
  if (GameEvents* events = GameEvents::Get()) events->QueueEvent("SV_OnGameEntitiesReset");
}

void GameplayRules::NotifyStateChanged(u32 state) {
  if (s_hooks.stateChanged) s_hooks.stateChanged(state);
}

namespace {
// The client's half of the announcement: a client's rules take the announced state as the replicated one.
void OnChangeGameplayStateCall(const RpcCall& call) {
  if (!call.rest) return;
  const u32 state = call.rest->ReadVarUInt32();
  if (!call.rest->m_lastReadOK) {
    CORE_LOG(LOG_ERROR, "OnChangeGameplayStateRpc: the message ends before its state");
    return;
  }
  GameplayRules* rules = CurrentGameplayRules();
  // The call is ignored when no level has rules, or when the rules here are not a client's.
  if (rules && rules->IsClientSide()) rules->OnReplicatedState(state);
}
RpcHandlerCell s_stateCallCell{&OnChangeGameplayStateCall};
GameRpcRegistration s_stateCall(kStateRpcName, RpcSide::ToClient, "R", nullptr, &s_stateCallCell);
}  // namespace

static void AnnounceGameplayState(u32 state) {
  // The call's flags keep the sender from running the handler itself: only clients hear it.
  if (!s_hooks.sendToClients) return;
  BitStream message;
  WriteGameplayStateRpc(message, state);
  s_hooks.sendToClients(message);
}

i32 GameplayRules::SetGameplayState(i32 state, u32 parameter) {
  CORE_CHECK(!m_clientSide);
  // The hook hears a state only when it differs from the last one, while the announcement to
  // clients goes out on every call. Both come before Enter, so a hook still finds the old
  // m_battleState.
  if (state != m_lastAnnounced) {
    m_lastAnnounced = state;
    NotifyStateChanged(static_cast<u32>(state));
  }
  AnnounceGameplayState(static_cast<u32>(state));
  const i32 result = m_stateMachine.Enter(state, parameter);
  // What the network state carries is the state entered, so clients that join late learn it too.
  if (result != 0) {
    // Entering -1 returns 1, so clearing the machine is recorded as well; after a failed Enter the
    // old values remain.
    m_battleState = state;
    m_replicatedState = static_cast<u32>(state);
  }
  return result;
}

void GameplayRules::OnReplicatedState(u32 state) {
  m_battleState = static_cast<i32>(state);
  // The same state can arrive both by the call and in the network record. Whichever comes first
  // notifies; the second finds the value equal and stays quiet.
  if (state != m_replicatedState) {
    m_replicatedState = state;
    NotifyStateChanged(state);
  }
  if (!m_clientSide) AnnounceGameplayState(state);
}

const char* GameplayRulesClassName(u32 gameplayType) {
  // Types run from 0 to 23, the size of the table. A null result means the base rules.
  CORE_CHECK(gameplayType < 24);
  return kClassByType[gameplayType];
}

GameplayRulesHooks& RulesHooks() { return s_hooks; }

bool GameplayRules::IsPlayerViewable(u32 slot) { return GameLogic::IsPlayerInGame(slot); }

// The layout must match ReadGameplayStateRpc: an 8-bit message id, the 32-bit name hash, then the
// state in variable length.
void WriteGameplayStateRpc(BitStream& stream, u32 state) {
  stream.WriteUIntBits(kGameplayStateRpcMessage, 8);
  stream.WriteUInt32(Fnv1a32(StringView(kStateRpcName)));
  stream.WriteVarUInt32(state);
}

// The output is written only after every read has succeeded, so on false the caller's value is
// unchanged, though the stream has moved on.
bool ReadGameplayStateRpc(BitStream& stream, u32* state) {
  const u32 id = stream.ReadBitsValue(8);
  if (!stream.m_lastReadOK || id != kGameplayStateRpcMessage) return false;
  const u32 hash = stream.ReadUInt32Value();
  if (!stream.m_lastReadOK || hash != Fnv1a32(StringView(kStateRpcName))) return false;
  const u32 value = stream.ReadVarUInt32();
  if (!stream.m_lastReadOK) return false;
  *state = value;
  return true;
}

GameplayRules* CurrentGameplayRules() { return s_rules; }

void DestroyGameplayRules() {
  if (!s_rules) return;
  GameplayRules* rules = s_rules;
  // Cleared before the object is destroyed, so code running during destruction finds no current
  // rules.
  s_rules = nullptr;
  Rtti::Destroy(rules);
}

bool CreateGameplayRules(StringView levelName, const LevelLoadRequest& request) {
  if (GameLogic::NoLevelContent()) return false;
  CORE_CHECK(levelName.len > 0);
  // The old rules must go first: their destructor withdraws the script name "Gameplay", which the
  // new object publishes below.
  DestroyGameplayRules();
  Rtti::RegisterClass(&GameplayRules::s_class);
  const SharedString gameplay(request.gameplay.c_str());
  const bool online = s_hooks.onlineMultiplayer && s_hooks.onlineMultiplayer();
  GameplayRules* rules = nullptr;
  // The length test makes this a whole-name match without regard to case: "MP_Lobby" passes,
  // "mp_lobby2" does not.
  if (levelName.len == 8 && strncasecmp(levelName.ptr, "mp_lobby", 8) == 0) {
    if (!online)
      CORE_LOG(LOG_WARNING,
               "level 'mp_lobby' desired specially for online multiplayer, and can not be used as usual level");
    rules = MakeRules(GameplayRules_Lobby::s_class);
  } else if (IsMainMenuLevel(request) || IsHangarLevel(request)) {
    if (online)
      CORE_LOG(LOG_WARNING, "level '%.*s' not desired for online multiplayer", static_cast<int>(levelName.len),
               levelName.ptr);
    rules = MakeRules(GameplayRules::s_class);
  } else {
    // This class text is only checked and logged; the class actually made follows from the
    // gameplay type further down.
    StaticString<128> classText;
    if (gameplay.Length() > 0) {
      if (!s_hooks.findDefClassText || !s_hooks.findDefClassText(gameplay.c_str(), &classText)) {
        CORE_LOG(LOG_WARNING, "CreateGameplayRules. Do not found table def for gameplay '%s'", gameplay.c_str());
        classText.Clear();
      }
    }
    if (!classText.Empty()) {
      ClassDescriptor* cd = ClassRegistry::FindByName(classText.View());
      // The text may leave out the prefix: "Kep" is tried as it stands, then as
      // "GameplayRules_Kep".
      if (!cd) {
        StaticString<160> prefixed;
        prefixed.Format("GameplayRules_%s", classText.c_str());
        cd = ClassRegistry::FindByName(prefixed.View());
      }
      if (!cd || !cd->IsA(GameplayRules::s_class))
        CORE_LOG(LOG_ERROR, "CreateGameplayRules. unknown class '%s' for gameplay '%s'", classText.c_str(),
                 gameplay.c_str());
    }
    u32 type = 0;
    // Type 4, for example, makes GameplayRules_Pve. Type 0, or a gameplay that is not found,
    // leaves the base rules.
    if (s_hooks.findGameplayType && s_hooks.findGameplayType(gameplay.c_str(), &type) && type != 0) {
      const char* className = GameplayRulesClassName(type);
      ClassDescriptor* cd = ClassRegistry::FindByName(className);
      // A mode class that is not linked in leaves the choice to the base rules below.
      RttiBase* made = cd ? cd->Create() : nullptr;
      if (made) {
        // The registry could hold an unrelated class under that name, so the type is tested before
        // the cast; a wrong object is destroyed and the base rules are used.
        if (made->IsA(GameplayRules::s_class)) {
          rules = static_cast<GameplayRules*>(made);
        } else {
          CORE_LOG(LOG_ERROR, "CreateGameplayRules: could create instance class '%s' for gameplay '%s'",
                   classText.c_str(), gameplay.c_str());
          Rtti::Destroy(made);
        }
      }
    }
    if (!rules) rules = MakeRules(GameplayRules::s_class);
  }
  rules->m_gameplayName = gameplay;
  rules->m_mapPath = request.mapPath.c_str();
  rules->m_mapParams = request.extra;
  rules->m_envSettingPreset = request.envSettingPreset;
  rules->m_autotest = request.extra.GetBool("autotest", false);
  rules->m_randomSeed = request.gameplayRandomSeed;
  // A replay counts as a client, so SetGameplayState must not be called on its rules.
  rules->m_clientSide = request.kind == LevelLoadRequest::KIND_CLIENT || request.kind == LevelLoadRequest::KIND_REPLAY;
  rules->m_localGame = request.kind == LevelLoadRequest::KIND_SINGLE;
  // Set after the request's extra parameters were copied, which would otherwise overwrite it.
  rules->m_mapParams.SetSharedString("gameplay", gameplay);
  s_rules = rules;
  if (ScriptSystem* scripts = ScriptSystem::Get()) {
    rules->m_scriptGeneration = ScriptSystem::Generation();
    rules->m_hasDefEntry = s_hooks.findDefTable && s_hooks.findDefTable(gameplay.c_str(), &rules->m_gameplayDef);
    // A gameplay without a definition gets an empty table, so later reads have a table to work on.
    if (!rules->m_hasDefEntry) rules->m_gameplayDef = ScriptTable::CreateTable(scripts->State());
    // The result is kept because the destructor withdraws the name only if this object took it.
    rules->m_published = scripts->PublishNamedObject(StringView("Gameplay"), rules);
    if (!rules->m_published) CORE_LOG(LOG_ERROR, "CreateGameplayRules: the script name 'Gameplay' is already taken");
  }
  // Comes last, when the fields, the current pointer and the definition table are in place.
  rules->ParseGameplayDef();
  return true;
}
