// Gameplay rules: the one object per level that knows the mode of play and drives its states.
//
// The map loader creates the rules for every level load (`CreateGameplayRules`) and the game logic's
// shutdown destroys them. The class is chosen by the level name (the lobby), the level kind (menu and
// hangar get the base rules) and the gameplay definition's type; a mode class that is not registered
// in the class registry falls back to the base rules. The state machine is run by `Update`; a state
// change on the server is announced to the clients ("OnChangeGameplayStateRpc").
//
// Main thread only.
#pragma once
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "Engine/Entity/EntityIdTable.h"

class BitStream;
class BitStreamDelta;
struct Camera;
class Car;
struct ContactEvent;
struct Event;
struct CarDesign;
struct CarDesignLayout;
class DvCharacter;
class EngineEntity;
class GameplayRules;
class Location;
struct GameEntityServices;
struct ItemStack;
struct LevelLoadRequest;
struct MobDef;
struct PreservedAssetSet;

// Handler results: 1 done, 2 stay (call again next update), 3 call again at once.
enum : i32 { STATE_DONE = 1, STATE_STAY = 2, STATE_AGAIN = 3 };
using GameplayStateHandler = i32 (*)(GameplayRules& owner, u32& subState);

// The states of one rules object. Handlers may enter another state (`Enter`), which makes the running
// step continue with it.
class GameplayStateMachine {
 public:
  static constexpr u32 kMaxPasses = 25;
  // Passes from which every pass is logged as a suspected loop.
  static constexpr u32 kLoggedPass = 20;

  struct State {
    i32 id = -1;
    GameplayStateHandler handler = nullptr;
    const char* name = "";
  };

  explicit GameplayStateMachine(GameplayRules* owner) : m_owner(owner) { m_states.reserve(16); }
  // Appends an empty entry for the caller to fill.
  State& Add() { return m_states.emplace_back(); }
  void Add(i32 id, GameplayStateHandler handler, const char* name) {
    State& s = Add();
    s.id = id;
    s.handler = handler;
    s.name = name ? name : "";
  }
  // 0: no such state or no handler (cleared); 1: -1 given (cleared); 3: entered.
  i32 Enter(i32 state, u32 parameter);
  // 0 error, 1 idle or done, 2 stays.
  i32 Run();
  void Clear();
  // The entry's name (the last registered with the id), "State%d" for an unnamed one, "invalid".
  StaticString<64> StateName(i32 state) const;

  i32 Current() const { return m_current; }
  u32 SubState() const { return m_subState; }
  u32 Parameter() const { return m_parameter; }

 private:
  const State* FindState(i32 state) const;
  const char* OwnerClassName() const;

  GameplayRules* m_owner;
  std::vector<State> m_states;
  i32 m_current = -1;
  GameplayStateHandler m_handler = nullptr;
  u32 m_subState = 0;
  u32 m_parameter = 0;
  bool m_transitioned = false;
};

class GameplayRules : public RttiBase {
 public:
  static ClassDescriptor s_class;
  enum : i32 { STATE_ACTIVE = 5, STATE_FINALIZED = 8 };

  GameplayRules();
  ~GameplayRules() override;

  virtual void ParseGameplayDef() {}
  // What the mode will need in the level, added to its precache collector by the map loader right
  // after the rules are made; the base rules need nothing.
  virtual void Precache(PreservedAssetSet& collector) {}
  // Polled by the map loader after the scene is read; the level waits until it holds.
  virtual bool IsReady() { return true; }
  virtual void SetupMode() {}
  virtual void AddBotPlayers() {}
  virtual void OnServerBattleStart() { OnStart(); }
  virtual void OnStart();
  virtual bool AcceptPlayers() { return true; }
  // Whether the camera may show the player of this slot (cycling the viewed player): the base rules
  // take any slot whose player is in game.
  virtual bool IsPlayerViewable(u32 slot);
  // The replicated state in each snapshot: written for the client of a player slot (32 or more: none),
  // read with the snapshot's server frame time and the local frame time (for the record's times).
  // The base rules send their state alone.
  virtual void WriteNetState(u32 clientSlot, BitStreamDelta& stream);
  virtual void ReadNetState(BitStreamDelta& stream, f64 serverClock, f64 localNow);
  // The state machine, then the mode's frame step.
  virtual void Update(f32 dt);
  virtual void UpdateMode(f32) {}

  // The game-entities reset between rounds ("SV_OnGameEntitiesReset"), on the main world: see
  // ResetGameEntities below. Mode classes add their own objects' resets after calling it.
  virtual void ResetGameEntities();

  // A car or an on-foot character entered a location, told only where the level is not a client's;
  // the base rules do nothing with it.
  virtual void OnCarEnterTrigger(Location&, Car&) {}
  virtual void OnCharacterEnterTrigger(Location&, DvCharacter&) {}
  // A player's car was spawned for the slot (the scripts' spawns); the base rules keep nothing of it.
  virtual void OnPlayerCarSpawned(u32 slot, Car& car) { (void)slot, (void)car; }
  // A client sounded its car's horn (the server's side); a mob car of a mob definition entered the
  // battle (the server's spawn). The base rules keep nothing of either.
  virtual void OnCarHorn(i32 player) { (void)player; }
  // `design`: the layout the car was built from (null when the spawn had none to give).
  virtual void OnMobCarSpawned(Car& car, const CarDesignLayout* design = nullptr) { (void)car, (void)design; }
  // Asked by a mob's spawn before it draws one of the definition's blueprints at random: a design of
  // the rules' own (`design`) or the index of the blueprint to use (`blueprint`). False, the base
  // rules' answer: the draw decides.
  struct MobDesignChoice {
    const CarDesign* design = nullptr;
    i32 blueprint = -1;
  };
  virtual bool ChooseMobDesign(const MobDef& def, MobDesignChoice& out) { return (void)def, (void)out, false; }
  // A physical contact of an entity that asked to hear of its contacts began (`otherSide`: the other
  // entity's side of the contact) or ended, told where the battle is decided; the base rules keep
  // nothing of it.
  virtual void OnStartContact(EngineEntity& entity, EngineEntity* other, const ContactEvent& contact, u32 otherSide) {
    (void)entity, (void)other, (void)contact, (void)otherSide;
  }
  virtual void OnEndContact(EngineEntity& entity, EngineEntity* other) { (void)entity, (void)other; }
  // A level entity that is not a car was killed (a gate); the base rules keep no score of it.
  virtual void OnEntityKilled(EngineEntity&) {}
  // A shot hit a level entity that asked for hit reports: the shot's owner, its player index (-1
  // none) and whether the shot attached a rope. The base rules keep nothing of it.
  virtual void OnHitReport(EngineEntity& target, EntityHandle owner, i32 playerIndex, bool ropeAttached) {
    (void)target, (void)owner, (void)playerIndex, (void)ropeAttached;
  }
  // A player's on-foot character spawned where the battle is decided; a cargo item a player's car
  // carried was destroyed (`itemName`: the item's interned name); a player's cinematic stopped
  // (`report`: the stop asked to be reported). The base rules keep nothing of them.
  virtual void SV_OnPlayerCharacterSpawned(u32 slot, EngineEntity& character) { (void)slot, (void)character; }
  virtual void SV_OnCargoKilled(i32 player, u32 itemName) { (void)player, (void)itemName; }
  virtual void SV_OnCinematicStop(i32 player, const char* cinematicName, bool report) {
    (void)player, (void)cinematicName, (void)report;
  }
  // The battle is cleaned up where it was decided, just before the level's rules go.
  virtual void SV_OnCleanupGameplay() {}

  // The in-game events the level's scripts report for the battle report: on the server every handler's
  // "GetIngameEvents" answer under its name; empty on a client or without the event object. Mode
  // classes add their own answers after calling it.
  virtual void GetIngameEvents(Dict& out);

  // ---- what the client's view and input ask of the rules; the base rules offer and claim nothing ----
  // A camera of the rules' own for the main view (a spectator or kill camera); null for none.
  virtual Camera* OfferCamera() { return nullptr; }
  // The rules' camera work plays through the animated camera.
  virtual bool WantsAnimatedCamera() const { return false; }
  // Once a frame after the cameras moved: the frame's accumulated mouse movement and the window size.
  virtual void UpdateView(f32 mouseX, f32 mouseY, u32 width, u32 height) {
    (void)mouseX, (void)mouseY, (void)width, (void)height;
  }
  // Input nothing before the rules took; true when they consume it.
  virtual bool HandleGameInput(const Event& event) { return (void)event, false; }
  // The cursor shows in a driving context (car, helicopter, on foot); in the overlay context.
  virtual bool ShowsCursorInContext(u32 context) const { return (void)context, false; }
  virtual bool ShowsOverlayCursor() const { return false; }
  // The free observer may show the cursor; the observer's menu wants it.
  virtual bool AllowsFreeObserverCursor() const { return false; }
  virtual bool ObserverMenuWantsCursor() const { return false; }
  // The rules claim the pair (spectating entity, watched player slot): watching it is no overlay.
  virtual bool ClaimsWatchedPair(const EngineEntity* spectator, u32 watchedSlot) const {
    return (void)spectator, (void)watchedSlot, false;
  }
  // A car camera console command ("cam_carCloser", ...) offered first; true when consumed.
  virtual bool ConsumeCarCameraCommand(StringView command) { return (void)command, false; }
  // The free observer mode was asked for and is not allowed now: the rules show the refusal.
  virtual void OnFreeObserverRefused() {}

  // Server side only (a broken invariant on a client): 0 no such state, 1 cleared, 3 entered.
  i32 SetGameplayState(i32 state, u32 parameter);
  // The client side of an announced state (the remote call and the network state).
  void OnReplicatedState(u32 state);
  i32 RunGameplayStateMachine() { return m_stateMachine.Run(); }
  StaticString<64> GetGameplayStateName(i32 state) const { return m_stateMachine.StateName(state); }
  GameplayStateMachine& StateMachine() { return m_stateMachine; }

  // The mode of play (0: none; the game-mode names of the scripts index by it). The mode classes
  // give their own.
  virtual u32 GameMode() const { return 0; }
  // A script's screen fade of that player slot shows its colour fully (`sequence`: ScreenFade's result).
  virtual void OnScriptFadeShown(u32 slot, u32 sequence) { (void)slot, (void)sequence; }
  // The player used or removed an inventory item stack (the UI-game calls "SV_OnInventoryItemUsed" and
  // "SV_OnInventoryItemRemoved").
  virtual void OnInventoryItemUsed(u32 player, const ItemStack& stack) { (void)player, (void)stack; }
  virtual void OnInventoryItemRemoved(u32 player, const ItemStack& stack) { (void)player, (void)stack; }
  const SharedString& GameplayName() const { return m_gameplayName; }
  // The folder of the level the rules were made for.
  const char* MapPath() const { return m_mapPath.c_str(); }
  // A player entered the game or left it, where the battle is decided (the battle rules take their
  // own road through the player manager's events).
  virtual void OnPlayerAdded(u32 slot) { (void)slot; }
  virtual void OnPlayerRemoved(u32 slot) { (void)slot; }
  const Dict& MapParams() const { return m_mapParams; }
  // The gameplay's entry of the script table "GameplayDef"; an empty table when it has none, so every
  // key reads its default.
  const ScriptTable& GameplayDefTable() const { return m_gameplayDef; }
  // Whether the table is the gameplay's own entry (false: the empty stand-in).
  bool HasGameplayDefEntry() const { return m_hasDefEntry; }
  bool Autotest() const { return m_autotest; }
  i32 EnvSettingPreset() const { return m_envSettingPreset; }
  u32 RandomSeed() const { return m_randomSeed; }
  u32 ReplicatedState() const { return m_replicatedState; }
  // The battle's state as every peer knows it: what the server entered last, what a client was told
  // last; -1 before the first.
  i32 BattleStateId() const { return m_battleState; }
  i32 LastAnnouncedState() const { return m_lastAnnounced; }
  bool IsClientSide() const { return m_clientSide; }
  // Rules made outside the level load that stand for a client's (tests and tools).
  void MarkClientSide() { m_clientSide = true; }
  // The battle runs in this process without a dedicated server.
  bool IsLocalGame() const { return m_localGame; }
  void SetLocalGame(bool local) { m_localGame = local; }

 protected:
  // The battle's parameters as the rules complete them while reading their definition.
  Dict& MutableMapParams() { return m_mapParams; }
  // The gameplay the rules were made for (set by their creation; mode tests name their own).
  void SetGameplayName(const SharedString& name) { m_gameplayName = name; }

 private:
  friend bool CreateGameplayRules(StringView levelName, const LevelLoadRequest& request);
  void NotifyStateChanged(u32 state);

  SharedString m_gameplayName;
  String m_mapPath;
  Dict m_mapParams;
  ScriptTable m_gameplayDef;
  u32 m_scriptGeneration = 0;  // of the script state the table and the "Gameplay" global belong to
  bool m_published = false;
  bool m_hasDefEntry = false;
  bool m_autotest = false;
  bool m_clientSide = false;
  bool m_localGame = false;
  i32 m_envSettingPreset = -1;
  u32 m_randomSeed = 0;
  GameplayStateMachine m_stateMachine;
  u32 m_replicatedState = 0;
  i32 m_battleState = -1;
  i32 m_lastAnnounced = -1;
};

// The rules of "mp_lobby"; adds nothing to the base.
class GameplayRules_Lobby : public GameplayRules {
 public:
  static ClassDescriptor s_class;
};

// The rules class of a gameplay definition's type (0–23); null for type 0 (the base rules). A type
// above 23 is a broken invariant.
const char* GameplayRulesClassName(u32 gameplayType);

// A gameplay's loading music in its script definition: whether it names "loading_playlist" (an empty
// one fades the music out) and whether "dynamic_play_mode" is true.
struct LoadingMusicEntry {
  bool hasPlaylist = false;
  StaticString<128> playlist;
  bool dynamicPlayMode = false;
};

// What the level's rules need of the game data and the services around them. Each hook is optional:
// without it the answer is "none" (no definition, no script table, not online, no listener).
struct GameplayRulesHooks {
  // The type of the gameplay definition named `gameplay`; false when there is none.
  bool (*findGameplayType)(StringView gameplay, u32* type) = nullptr;
  // The "class" text of the gameplay's script definition; false when the table or entry is missing.
  bool (*findDefClassText)(StringView gameplay, StaticString<128>* text) = nullptr;
  // The gameplay's script definition table itself; false when the table or entry is missing.
  bool (*findDefTable)(StringView gameplay, ScriptTable* table) = nullptr;
  bool (*onlineMultiplayer)() = nullptr;
  // The gameplay's entry of the script table `GameplayDef`; false when the table or entry is missing.
  bool (*findLoadingMusic)(StringView gameplay, LoadingMusicEntry* entry) = nullptr;
  // The state value of the current mode rules of the battle family; false when none exist.
  bool (*modeRulesState)(u32* state) = nullptr;
  // Told when the announced or replicated state changes (game UI and HUD).
  void (*stateChanged)(u32 state) = nullptr;
  // Sends the announce message to every client; set while the network runs as server.
  void (*sendToClients)(const BitStream& message) = nullptr;
};
GameplayRulesHooks& RulesHooks();

// Message id of the state announcement among the game messages.
inline constexpr u32 kGameplayStateRpcMessage = 164;
// id (8 bits), FNV-1a 32 of "OnChangeGameplayStateRpc", the state as a variable-length value.
void WriteGameplayStateRpc(BitStream& stream, u32 state);
// Reads what WriteGameplayStateRpc wrote; false for another message or a short stream.
bool ReadGameplayStateRpc(BitStream& stream, u32* state);

// Every game entity returns to the state its level gives it: what waits in the world's fade-and-remove
// list goes at once, the registered reset callbacks run (touchables to their initial state, revivable
// entities revived, gates to their default, hurting volumes activated), every broken breakable is
// restored, and then the script event
// "SV_OnGameEntitiesReset" is queued, so that a script handling it changes entities after the reset.
// `services` may be null (no fade-and-remove list).
void ResetGameEntities(GameEntityServices* services);

// The current rules, null when no level is loaded.
GameplayRules* CurrentGameplayRules();
// False when the process runs without level content. levelName is the last path component.
bool CreateGameplayRules(StringView levelName, const LevelLoadRequest& request);
void DestroyGameplayRules();
