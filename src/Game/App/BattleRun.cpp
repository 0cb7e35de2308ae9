#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Skills/ElectricPole.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/App/BattleRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/OperatorNewCount.h"
#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/GameIdentity.h"
#include "Core/Text/FilePath.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Time/FrameTimer.h"
#include "Game/AI/BehaviorRunFigures.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/App/BattleBotFigures.h"
#include "Game/App/NavigationLevel.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/App/CameraFrame.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Entity/Animation/EntityAnimationSystem.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Control/CameraAnimationPlayer.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameLogic.h"
#include "Game/App/GameNetworkLink.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Modes/GameplayRules_MissionScript.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/App/ProjectilePresentation.h"
#include "Game/App/StaticCollision.h"
#include "Game/WorldEntities/AmbientSound.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/MobPopulationFigures.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/App/StopSignal.h"
#include "Game/Car/Car.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Durnvale/Character/DvCharacterFigures.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Durnvale/Character/RagdollManager.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/OverrideEffects.h"
#include "Game/Control/Camera.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/CarCamera.h"
#include "Game/Modules/MuzzleFlash.h"
#include "Game/Control/GamepadRumble.h"
#include "Game/Network/LuaRemoteCalls.h"
#include "Game/Control/CarController.h"
#include "Game/Control/ClientCameras.h"
#include "Game/Control/DvCharacterControlState.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/ShotTally.h"
#include "Game/Projectile/ProjectileShell.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponTally.h"
#include "Net/RelNet/RelAlloc.h"
#include "Net/RelNet/ServerKeys.h"
#include "Game/WorldEntities/SpawnSpot.h"
#include "Game/WorldEntities/ViewEffects.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Players/DSServices.h"
#include "Game/Control/InputCommands.h"
#include "Game/Network/ControlTransport.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/UiGameRpc.h"
#include "Game/Network/BattleNetworkSystem.h"
#include "Game/Network/SessionMessages.h"
#include "Game/Network/SnapshotManager.h"
#include "Game/Gameplay/Modes/PlayerDrops.h"
#include "Game/Gameplay/Rules/QuestObserver.h"
#include "Game/GameEntity/TriggerBase.h"
#include "Game/Gameplay/Objectives/QuestDefs.h"
#include "Core/Types/Json.h"
#include "Core/FileSystem/FileSystem.h"
#include "Game/App/WorldEntityServices.h"
#include "Game/App/WorldSystems.h"
#include "Game/WorldEntities/ImpactDecals.h"
#include "Game/WorldEntities/SkidMarks.h"

namespace {

enum Role : u32 { ROLE_NONE, ROLE_SERVER, ROLE_CLIENT };
enum Phase : u32 { PHASE_WAITING, PHASE_RUNNING, PHASE_ENDING, PHASE_DONE };

// A hostile client ("-hostile KIND") plays as a client and, every frame, also sends what the server must
// refuse: a control state the server already holds (a replay), a car command naming another player's
// slot (a claim on that player's car: it orders the car's suicide), a flood of remote calls, or
// control states out of every bound (controls: each field at the far end of its code, numbers far
// ahead of and far behind the stream, tick values far off, and ten states a frame).
enum Hostile : u32 { HOSTILE_NONE, HOSTILE_REPLAY, HOSTILE_CLAIM, HOSTILE_FLOOD, HOSTILE_CONTROLS };
constexpr const char* kHostileNames[] = {"none", "replay", "claim", "flood", "controls"};
// Control states the controls kind sends each frame through the client's own stream: ten times the
// one a frame (at most) that a client sends.
constexpr u32 kHostileStatesPerFrame = 10;
// Remote calls a flooding client sends each frame: many times a client's budget of calls a second.
constexpr u32 kFloodCallsPerFrame = 20;

// Without the farm's link the server is its own services object; the farm's configuration, players
// and heartbeat come with the services that derive from it.
// The run names how many clients it starts ("-expectClients <n>"): their slots, the lowest ones, are
// the battle's expected players, as the farm lists them, so the rules' bots leave them free.
class LocalServerServices final : public DSServices {
 public:
  bool IsExpectedSlot(u32 slot) const override { return slot < expectedClients; }
  u32 expectedClients = 0;
};

// The scripted driver stands in for a player: it steers its car at the nearest other car and fires
// while the car's fixed gun points at it; come close, it drives off until it has room to turn and
// come in again (two cars that only chase each other circle for ever); it keeps off the map's edge
// (back towards the middle), backs out when the car stands still against something and mends a worn car
// that carries a repair module with the use key. Its keys go through the console as key
// bindings run them, so they reach the slot's controller and its control states as keys would.
enum DriverKey : u32 { KEY_FORWARD, KEY_REVERSE, KEY_LEFT, KEY_RIGHT, KEY_FIRE, KEY_COUNT };
constexpr const char* kDriverKeys[KEY_COUNT] = {"car_forward", "car_reverse", "car_left", "car_right", "car_fire"};
// Where the driver, heading outwards, turns back towards the middle (the arena's walls stand at 80 m).
constexpr f32 kDriverEdge = 68.0f;
// The driver aims where the target will be when the shot gets there: the client sees the other car
// a snapshot's way and its interpolation late (and a round trip later still, its keys reaching the
// server), and the shell flies at some 250 m/s.
constexpr f32 kDriverSeenLate = 0.25f;
constexpr f32 kDriverShellSpeed = 250.0f;
// The gun's reach the driver fires within, and how far beside the target a shot may go (the car is
// some 2 m wide and 4 m long), which gives the heading error it fires with.
constexpr f32 kDriverFireRange = 150.0f;
constexpr f32 kDriverFireMiss = 4.0f;
constexpr f32 kDriverFireAngleMost = 0.25f;
// The heading error the driver lets be, and how far ahead it reckons the error at its rate of
// change: the wheels swing the car round fast and the client sees its car a moment late, so steering
// by the error alone overshoots and weaves.
constexpr f32 kDriverSteerDeadZone = 0.02f;
constexpr f32 kDriverSteerLead = 0.6f;
// A small error turns the wheels for part of each short stretch only (a key is full lock or
// nothing): the share grows with the error, whole from kDriverFullLock.
constexpr f32 kDriverFullLock = 0.4f;
constexpr f64 kDriverSteerCycle = 0.25;
// Pointing at a target within kDriverHoldRange the driver brakes (the reverse key while the car still
// rolls forward) and stands firing,
// until the heading error grows past kDriverHoldLoose (a car turns only as it goes).
constexpr f32 kDriverHoldRange = 60.0f;
constexpr f32 kDriverHoldTight = 0.12f;
constexpr f32 kDriverHoldLoose = 0.2f;
// Closer than this the driver drives off, until it is kDriverRoomDistance away.
constexpr f32 kDriverCloseDistance = 12.0f;
constexpr f32 kDriverRoomDistance = 45.0f;
// With something solid between the two cars (the arena's block), the driver neither stands nor fires
// but drives round it: towards a point kDriverDetour metres beside the target, on one side and, after
// kDriverDetourSwap seconds still blocked, on the other. Two drivers that stand firing into the block
// from either side would hold that standoff for the whole battle. The line runs kDriverSightHeight above
// both cars' origins.
constexpr f32 kDriverDetour = 25.0f;
constexpr f64 kDriverDetourSwap = 8.0;
constexpr f32 kDriverSightHeight = 1.0f;
// Once aimed, the trigger stays held this long and is then let go for a moment, as a player holds it
// through a weapon's charge and lets go to fire: the mortar fires at the release of a full second's
// charge, and a trigger held for as long as the guns beside it are aimed never released it.
constexpr f64 kDriverTriggerHold = 1.5;
constexpr f64 kDriverTriggerRest = 0.15;
// No metre driven for this long with the throttle held: the car backs out for kDriverBackOut.
constexpr f64 kDriverStuckTime = 2.0;
constexpr f64 kDriverBackOut = 1.5;
// The scope is taken now and then for a moment, as a player looks through it.
constexpr f64 kDriverScopeEvery = 8.0;
constexpr f64 kDriverScopeFor = 0.1;
// Now and then the view is zoomed out a step and, a moment later, in again, as a player turns the wheel.
constexpr f64 kDriverZoomEvery = 11.0;
// A quick message to the team every 13 s, the four in turn.
constexpr f64 kDriverQuickMsgEvery = 13.0;
constexpr const char* kDriverQuickMsgs[] = {"gameui_quickMsgGoodWork", "gameui_quickMsgHelpMe", "gameui_quickMsgThanks",
                                            "gameui_quickMsgSorry"};
constexpr f64 kDriverZoomFor = 0.5;
// The weapons sit in group 1 (fired as aimed); the modules in groups 2 to 7, pressed in turn, each held
// long enough to wind up (a sonic emitter's charge, a jetpack's lift) and pressed again a round later,
// past its cooldown or with a charge back.
constexpr u32 kDriverFirstModuleGroup = 2;
constexpr u32 kDriverLastModuleGroup = 7;
constexpr f64 kDriverModuleStep = 1.6;
constexpr f64 kDriverModuleHold = 1.3;
// A car lying on its side or roof this long takes the lifting jack; still over after kDriverGiveUp,
// the player blows it up (the car's suicide) to come again.
constexpr f32 kDriverUpsideDown = 0.3f;
constexpr f64 kDriverJackAfter = 1.0;
constexpr f64 kDriverJackEvery = 3.0;
constexpr f64 kDriverGiveUp = 12.0;
// A car that carries a repair module (it has the repair block) and is worn as its player sees it, below
// kDriverRepairWorn of its health or short of a part it had, is mended with the use key (the lifting
// jack's key: control command 5, the car's use action) whenever that key would start the repair. The key
// is held through the repair's preparation until the repair shows as begun, kDriverRepairHoldMost at
// most; a hit ends a repair, and a car still worn is pressed for again kDriverRepairRest after a release.
constexpr f32 kDriverRepairWorn = 0.75f;
constexpr f64 kDriverRepairHoldMost = 3.0;
constexpr f64 kDriverRepairRest = 2.0;

// A control the driver works now and then for a moment: on every `every` seconds, off again `hold` later.
struct DriverTapCycle {
  f64 next = 0.0;
  bool on = false;
  void Step(f64 now, f64 every, f64 hold, const char* onCommand, const char* offCommand);
};

struct DriverState {
  bool held[KEY_COUNT] = {};
  bool started = false;
  f64 progressTime = 0.0;  // when the car last went a metre
  Vec3 progressAt;
  f64 backOutUntil = -1.0;
  bool drivingOff = false;
  bool holding = false;
  // Since when the line to the target has been blocked (-1: clear), and the side of the detour.
  f64 blockedSince = -1.0;
  f32 detourSide = 1.0f;
  f64 triggerUntil = -1.0;  // the fire key stays held until then
  f64 triggerDown = -1.0;   // when the fire key was last pressed down (-1: up)
  f32 lastHeading = 0.0f;
  f64 lastHeadingTime = -1.0;
  f32 headingRate = 0.0f;  // smoothed, radians a second
  // The target's velocity over the ground, from its positions frame by frame (smoothed).
  EntityHandle target = kNoEntityHandle;
  Vec3 targetAt, targetVelocity;
  f64 targetTime = -1.0;
  DriverTapCycle scope, zoom;
  f64 nextQuickMsg = 0.0;
  u32 quickMsgs = 0;
  u32 moduleGroup = 0;       // the module group held now (0: none)
  u32 lastModuleGroup = kDriverLastModuleGroup;
  f64 nextModule = 0.0, releaseModule = 0.0;
  f64 overSince = -1.0;  // when the car last came to lie on its side or roof (-1: it stands)
  f64 nextJack = 0.0;
  bool jackHeld = false;
  bool gaveUp = false;
  // The repair by the use key: the car watched and the most parts seen on it, the key held for a
  // repair until releaseRepair, the next press no sooner than nextRepair.
  EntityHandle repairCar = kNoEntityHandle;
  u32 wholeParts = 0;
  bool repairHeld = false;
  f64 releaseRepair = 0.0, nextRepair = 0.0;
  u32 modulePresses = 0, jacks = 0, suicides = 0, repairPresses = 0, repairsBegun = 0;
};

// A player's car as the run saw it: on the server each client's car, on a client its own car (the
// replica the server bound to its slot). Positions are world positions.
struct CarTrack {
  u32 spawns = 0;
  bool seen = false;
  i32 netId = -1;
  Vec3 start, last;
  f32 farthest = 0.0f;  // the largest distance from start
  u32 parts = 0;        // the car's parts when last seen
  u32 children = 0;     // the part entities attached below it
  // The most of each this car had while it lived: a car's parts are compared by these, because a
  // dying car loses its parts on the client (a reliable notification) a moment before the client
  // learns of its death (the snapshot), while the server never sees it living without them.
  u32 mostParts = 0;
  u32 mostChildren = 0;
  // The farthest this car went over the ground from where it came in (the drop onto the ground at its
  // spawn does not count). The farthest, not the last: the rules may put a car that fell off the map
  // back on its spawn spot.
  f32 drivenOverGround = 0.0f;
  f32 drivenBefore = 0.0f;  // the farthest an earlier car of the slot went over the ground (a killed one)
  u32 weaponShots = 0;        // the shots of this car's weapons when last seen
  // The car's recent path, a point every kPathStep frames, oldest overwritten: a client's last position
  // of its car stands for a moment a snapshot's way and its interpolation behind the server's last.
  static constexpr u32 kPathPoints = 24;
  static constexpr u32 kPathStep = 3;
  Vec3 path[kPathPoints];
  u32 pathCount = 0, pathFrames = 0;
  u32 weaponShotsBefore = 0;  // of the slot's earlier cars
};

f32 OverGround(const Vec3& a, const Vec3& b) {
  const f32 dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// Game time after which a server's ticks and a client's frames are expected to allocate nothing:
// routes, pools and the frame's lists have grown to what the battle needs.
constexpr f64 kAllocWarmUp = 10.0;

// The process's heap allocations from the end of the warm-up to the battle's last tick, and the frames
// they came in; what the end of the battle takes (results, reports, players leaving, the sessions'
// close) is counted apart, since it comes once a battle and not with every tick.
struct AllocCounts {
  u64 total = 0;
  u64 gameThread = 0;  // of the thread that runs the frames
  u64 transport = 0;   // the network transport's own heap calls (it does not use the engine heap)
  u64 news = 0;        // calls of operator new (standard containers, plain new), where the program counts them

  static AllocCounts Now() {
    return {GlobalMemoryHeap::Totals().allocCount, GlobalMemoryHeap::ThreadCounters().allocCount,
            RelNet::HeapCalls(), OperatorNewCount::Calls()};
  }
};

struct AllocFigures {
  bool marked = false;
  AllocCounts start;  // at the end of the warm-up
  AllocCounts last;   // at the end of the battle's newest counted frame
  u64 frames = 0;
  // The heap's count every kMarkSeconds of the counted battle, so that the battle's second half can be
  // told apart: the first minutes meet each kind of thing for the first time (the first respawn beside
  // a wreck, the first mines), which takes blocks that play afterwards keeps using.
  static constexpr f64 kMarkSeconds = 5.0;
  static constexpr u32 kMarks = 256;
  struct Mark {
    u64 frames;
    u64 total;
  };
  Mark marks[kMarks] = {};
  u32 markCount = 0;
  f64 startTime = 0.0;

  // Called at the end of every frame; `battleGoing` is false from the frame in which the battle ended.
  void Step(f64 levelTime, bool battleGoing) {
    if (!battleGoing) return;
    if (marked) {
      ++frames;
      last = AllocCounts::Now();
      if (markCount < kMarks && levelTime - startTime >= f64(markCount) * kMarkSeconds)
        marks[markCount++] = {frames, last.total};
    } else if (levelTime >= kAllocWarmUp) {
      marked = true;
      startTime = levelTime;
      start = last = AllocCounts::Now();
      marks[markCount++] = {0, start.total};
    }
  }
  // Heap allocations a frame from the mark nearest the counted battle's middle to its end (in a battle
  // longer than the marks reach, from the middle of what they reach).
  f64 SecondHalf(u64* framesOut) const {
    const Mark& m = marks[markCount / 2];
    *framesOut = frames - m.frames;
    return *framesOut ? f64(last.total - m.total) / f64(*framesOut) : 0.0;
  }
  void Log(const char* role, const char* frame) const {
    if (!frames) return;
    const f64 n = f64(frames);
    char newCalls[64];
    if (OperatorNewCount::Counting())
      std::snprintf(newCalls, sizeof newCalls, "%.3f a %s", f64(last.news - start.news) / n, frame);
    else
      std::snprintf(newCalls, sizeof newCalls, "not counted in this build");
    u64 halfFrames = 0;
    const f64 secondHalf = SecondHalf(&halfFrames);
    CORE_LOG(LOG_INFO,
             "battle run: %s allocations after %.0f s of warm-up: %.3f a %s over %llu %ss, %.3f of them on the game "
             "thread, and %.3f a %s of the network transport; operator new %s; in the battle's second half %.4f a %s "
             "over %llu %ss",
             role, kAllocWarmUp, f64(last.total - start.total) / n, frame, static_cast<unsigned long long>(frames),
             frame, f64(last.gameThread - start.gameThread) / n, f64(last.transport - start.transport) / n, frame, newCalls,
             secondHalf, frame, static_cast<unsigned long long>(halfFrames), frame);
    // The whole counts too: a rate rounded to three places hides a single call in a long battle, and the
    // run's check holds each of them to zero.
    char newWhole[48];
    if (OperatorNewCount::Counting())
      std::snprintf(newWhole, sizeof newWhole, "%llu", static_cast<unsigned long long>(last.news - start.news));
    else
      std::snprintf(newWhole, sizeof newWhole, "not counted");
    CORE_LOG(LOG_INFO,
             "battle run: %s heap calls after warm-up %llu over %llu %ss, game thread %llu, network transport %llu, "
             "operator new %s",
             role, static_cast<unsigned long long>(last.total - start.total), static_cast<unsigned long long>(frames),
             frame, static_cast<unsigned long long>(last.gameThread - start.gameThread),
             static_cast<unsigned long long>(last.transport - start.transport), newWhole);
    const AllocCounts end = AllocCounts::Now();
    CORE_LOG(LOG_INFO,
             "battle run: %s allocations at the battle's end (once a battle, not counted above): %llu heap, %llu of "
             "the network transport, %llu operator new",
             role, static_cast<unsigned long long>(end.total - last.total),
             static_cast<unsigned long long>(end.transport - last.transport),
             static_cast<unsigned long long>(end.news - last.news));
  }
};

// ---- the rotor cars' flight (module cars' block) ----
// The bots whose cars carry rotors, and the seconds such cars spent in the air with their rotors
// running: a rotor car that never rose shows here.
struct FlightFigures {
  u32 rotorSlots = 0;  // bit per player slot
  f64 flightSeconds = 0.0;
  void Step(u32 slot, const Car& car, f32 dt) {
    if (car.m_ai.propellerParts.Empty()) return;
    rotorSlots |= 1u << (slot & 31u);
    if (car.m_airborne && car.m_ai.canFly) flightSeconds += dt;
  }
  u32 RotorBots() const {
    u32 n = 0;
    for (u32 b = rotorSlots; b; b &= b - 1) ++n;
    return n;
  }
};
// ---- end of the module cars' block ----

// ---- the rules' tiebreak (rules block) ----
// "-rulesTime": the rules keep the battle time of their gameplay (the run's battle time is only the
// processes' end), so that a mode's own short timer can run out and its tiebreak be played.
struct TiebreakFigures {
  bool ownTime = false;
  bool wasWaiting = false, wasRunning = false;
  u32 waited = 0, started = 0;
  void Watch(const GameplayRules_Kep& rules) {
    if (rules.tiebreakerAnnounced && !wasWaiting) ++waited;
    if (rules.tiebreakerRunning && !wasRunning) ++started;
    wasWaiting = rules.tiebreakerAnnounced;
    wasRunning = rules.tiebreakerRunning;
  }
};
TiebreakFigures& Tiebreak() {
  static TiebreakFigures t;
  return t;
}
// A client: the battle music's play mode as its rules set it (0 calm, 1 battle), and how often it changed.
struct MusicFigures {
  f32 last = 0.0f;
  u32 changes = 0;
  char playlist[64] = "-";
  void Watch(const GameplayRules_Kep& rules) {
    if (rules.musicPlayMode != last) ++changes;
    last = rules.musicPlayMode;
    if (!rules.musicPlaylist.Empty()) std::snprintf(playlist, sizeof playlist, "%s", rules.musicPlaylist.c_str());
  }
};
MusicFigures& Music() {
  static MusicFigures m;
  return m;
}
// The mission-script rules' table: what it counted of the battle's lifecycle (its own fields).
void LogMissionScript(const char* who) {
  GameplayRules* rules = CurrentGameplayRules();
  if (!rules || !rules->IsA(GameplayRules_MissionScript::s_class)) return;
  const ScriptTable& mission = static_cast<const GameplayRules_MissionScript*>(rules)->GetMissionTable();
  i32 v[8] = {};
  const char* keys[8] = {"inits", "precaches", "starts", "updates", "players", "left", "beats", "heard"};
  for (u32 i = 0; i < 8; ++i)
    if (mission.IsValid()) mission.GetInt(keys[i], v[i]);
  CORE_LOG(LOG_INFO,
           "battle run: %smission script table %d inits %d precaches %d starts %d updates %d players %d left %d "
           "beats %d heard %d",
           who, mission.IsValid() ? 1 : 0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}
// ---- end of the rules' tiebreak block ----

// ---- the process's CPU time per tick (server) or frame (client) ----
// Over the battle, from its first counted tick: the whole process's CPU time (every thread: the
// transport's, the workers', the visibility thread) and the main thread's own, each a tick, beside
// the ticks' real length. A process that needs well under a core keeps the first well under the last.
struct CpuFigures {
  static f64 Seconds(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return 0.0;
    return f64(ts.tv_sec) + f64(ts.tv_nsec) * 1e-9;
  }
  struct Sample {
    f64 process = 0.0, mainThread = 0.0, real = 0.0;
    static Sample Now() {
      return {Seconds(CLOCK_PROCESS_CPUTIME_ID), Seconds(CLOCK_THREAD_CPUTIME_ID), Seconds(CLOCK_MONOTONIC)};
    }
  };
  Sample first, last;
  u64 ticks = 0;  // ticks since the first sample
  bool started = false;
  // Called on the main thread at the end of each counted tick.
  void Step() {
    last = Sample::Now();
    if (!started) {
      first = last;
      started = true;
    } else {
      ++ticks;
    }
  }
  // unit: "tick" or "frame".
  void Log(const char* role, const char* unit) const {
    if (!ticks) return;
    char Unit[16];
    std::snprintf(Unit, sizeof Unit, "%c%s", unit[0] - 'a' + 'A', unit + 1);
    const f64 n = f64(ticks), real = last.real - first.real;
    CORE_LOG(LOG_INFO,
             "battle run: %s cpu processMsPer%s %.3f mainThreadMsPer%s %.3f %sLengthMs %.3f cores %.3f over %llu %ss",
             role, Unit, (last.process - first.process) * 1000.0 / n, Unit,
             (last.mainThread - first.mainThread) * 1000.0 / n, unit, real * 1000.0 / n,
             real > 0.0 ? (last.process - first.process) / real : 0.0, static_cast<unsigned long long>(ticks), unit);
  }
};
// ---- end of the CPU time block ----

struct RunState {
  Role role = ROLE_NONE;
  FlightFigures flight;
  Phase phase = PHASE_WAITING;
  f64 battleTime = 0.0;  // 0: no end of its own
  f64 levelStart = 0.0;  // game time when the level became active
  f64 endStart = 0.0;    // real time when the ending began
  bool stopping = false;  // a stop signal came: the battle ends, then the process
  f64 stopStart = 0.0;    // real time of the stop signal
  BattleRun::TickFigures ticks;
  CpuFigures cpu;
  // The process's resident memory when the rules' battle became active (KiB; 0 until then).
  u64 residentAtStartKiB = 0;
  bool logged = false;
  bool wasConnected = false;
  bool driver = false;
  bool observer = false;  // "-observe": joined to watch, no player slot
  f64 observerNext = 0.0, observerRetry = 0.0;
  u32 observerSwitches = 0;
  Hostile hostile = HOSTILE_NONE;
  u64 hostileSent = 0;
  DriverState driverState;
  u64 driverCommands = 0;
  // The design the client takes into the battle ("-design <file>"), as a player's active blueprint,
  // and the hook it stands in front of.
  CarDesign design;
  bool (*localDesign)(CarDesign& out) = nullptr;
  bool designInstalled = false;
  LocalServerServices services;
  bool servicesInstalled = false;
  CarTrack cars[PlayerTable::kSlots];
  u32 carsSeen = 0;  // a client: the most cars it held at once
  // A server under battle rules: the rules end the battle; -battleTime is their battle timer.
  bool rulesTimerSet = false;
  bool rulesEnded = false;
  f64 activeStart = -1.0;  // game time the rules' battle became active
  f64 activeEnd = -1.0;
  u64 overBudgetTicks = 0;
  f64 tickBudget = BattleRun::kTickBudget;
  BattleBotFigures bots[PlayerTable::kSlots];
  AllocFigures allocs;
  // The cars that no player slot holds (mobs a script or the rules spawned): their controllers' time
  // in each behaviour state, and the most such cars alive at once.
  BattleBotFigures mobs;
  u32 mobCarsMost = 0;
};

RunState& R() {
  static RunState s;
  return s;
}

bool ArgText(const char* option, StringView& out) {
  return CommandLine::GetArgValue(StringView(option), &out) && out.len > 0;
}

// The number that follows `option`, within [low, high] (above low, not at it, when `lowOpen`): false,
// with the reason logged and the program told to quit with 1, for none or any other text.
bool NumberArg(const char* option, f64 low, f64 high, bool lowOpen, const char* what, f64& out) {
  StringView value;
  char text[32] = {};
  if (ArgText(option, value)) std::snprintf(text, sizeof text, "%.*s", int(value.len < 31 ? value.len : 31), value.ptr);
  char* end = nullptr;
  out = std::strtod(text, &end);
  if (!text[0] || !end || *end != 0 || !(lowOpen ? out > low : out >= low) || !(out <= high)) {
    CORE_LOG(LOG_ERROR, "dedicated server: %s '%s' is not %s", option, text, what);
    PostQuitEvent(1);
    return false;
  }
  return true;
}

void Refuse(const char* text) {
  CORE_LOG(LOG_ERROR, "%s", text);
  PostQuitEvent(1);
}

bool StartServer(BattleNetworkSystem& net) {
  RunState& r = R();
  StringView mapArg;
  if (!ArgText("-map", mapArg)) {
    Refuse("dedicated server: no map to play: start it with -map <levels/maps/name>");
    return true;
  }
  char map[FilePath::kCapacity];
  std::snprintf(map, sizeof map, "%.*s", int(mapArg.len), mapArg.ptr);
  LevelLoadRequest request;
  if (!ResolveLevel(map, request.mapPath)) {
    CORE_LOG(LOG_ERROR, "dedicated server: map '%s' does not exist (no scene.mxml in its folder)", map);
    PostQuitEvent(1);
    return true;
  }
  StringView gameplay;
  if (ArgText("-gameplay", gameplay)) request.gameplay.Assign(gameplay);
  StringView seconds;
  if (CommandLine::HasArg(StringView("-battleTime")) && !ArgText("-battleTime", seconds)) {
    // A value the command line does not hand over (none, or one that reads as a switch) is no time.
    Refuse("dedicated server: -battleTime takes a number of seconds in (0, 86400]");
    return true;
  }
  if (seconds.len > 0) {
    f64 value = 0.0;
    if (!NumberArg("-battleTime", 0.0, 86400.0, true, "a number of seconds in (0, 86400]", value)) return true;
    r.battleTime = value;
  }
  Tiebreak() = TiebreakFigures();
  Tiebreak().ownTime = CommandLine::HasArg(StringView("-rulesTime"));
  // "-tickBudget <ms>": a server frame's budget other than the frame cap's (a slower build's).
  f64 ms = 0.0;
  if (CommandLine::HasArg(StringView("-tickBudget"))) {
    if (!NumberArg("-tickBudget", 0.0, 10000.0, true, "a number of milliseconds in (0, 10000]", ms)) return true;
    r.tickBudget = ms / 1000.0;
  }
  // "-expectClients <n>": the slots the run's clients will take.
  f64 clients = 0.0;
  if (CommandLine::HasArg(StringView("-expectClients"))) {
    if (!NumberArg("-expectClients", 0.0, f64(PlayerTable::kSlots), false, "a whole number of clients in [0, 32]",
                   clients))
      return true;
    if (clients != std::floor(clients)) {
      CORE_LOG(LOG_ERROR, "dedicated server: -expectClients '%g' is not a whole number of clients in [0, 32]", clients);
      PostQuitEvent(1);
      return true;
    }
    r.services.expectedClients = static_cast<u32>(clients);
  }
  // No playing host: every slot is a client's, and the level has no local player.
  if (CVar* dedicated = CVar::Find(StringView("sv_dedicated"))) dedicated->SetInt(1);
  if (!net.LoadServerKeys()) {
    Refuse("dedicated server: the transport key pair cannot be had");
    return true;
  }
  if (!net.OpenServer(LAN_LOCATOR, nullptr)) {
    Refuse("dedicated server: the battle server cannot be opened");
    return true;
  }
  // A local run's clients reach the server on the loopback address; the farm's address deduction
  // belongs to the farm link.
  r.services.SetPublicAddress(StringView("127.0.0.1"), net.ServerPort());
  if (!DSServices::Get()) {
    DSServices::Set(&r.services);
    r.servicesInstalled = true;
  }
  r.role = ROLE_SERVER;
  StopSignal::Install();
  request.kind = LevelLoadRequest::KIND_HOST;
  CORE_LOG(LOG_INFO, "battle run: server port %d map '%s' gameplay '%s' battleTime %.1f", int(net.ServerPort()),
           request.mapPath.c_str(), request.gameplay.c_str(), r.battleTime);
  PostLevelLoadEvent(request);
  return true;
}

// The run's design stands for the player's active blueprint; without one the player's own.
bool RunDesign(CarDesign& out) {
  if (!R().design.data.Empty()) {
    out = R().design;
    return true;
  }
  return R().localDesign && R().localDesign(out);
}

// "-design <file>": the car design file the client brings in its ready message. False (the program told
// to quit with 1) for no file or one that holds no design.
bool TakeDesign() {
  RunState& r = R();
  if (!CommandLine::HasArg(StringView("-design"))) return true;
  StringView file;
  if (!ArgText("-design", file)) {
    Refuse("client: -design takes a car design file");
    return false;
  }
  char name[FilePath::kCapacity];
  std::snprintf(name, sizeof name, "%.*s", int(file.len), file.ptr);
  CarDesignAssetRef asset = CarDesignAssetManager::Acquire(SharedString(name), false);
  if (!asset || !asset->Loaded() || asset->Design().data.Empty()) {
    CORE_LOG(LOG_ERROR, "client: -design '%s' is no car design file", name);
    PostQuitEvent(1);
    return false;
  }
  r.design = asset->Design();
  PlayerManager::Services& hooks = PlayerManager::Hooks();
  if (!r.designInstalled) {
    r.localDesign = hooks.localDesign;
    hooks.localDesign = &RunDesign;
    r.designInstalled = true;
  }
  CORE_LOG(LOG_INFO, "battle run: client design '%s'", name);
  return true;
}

bool TakeQuests();  // the quests block's

bool StartClient(BattleNetworkSystem& net, StringView target) {
  char address[256];
  std::snprintf(address, sizeof address, "%.*s", int(target.len < 255 ? target.len : 255), target.ptr);
  R().role = ROLE_CLIENT;
  if (!TakeDesign()) return true;
  if (!TakeQuests()) return true;
  R().driver = CommandLine::HasArg(StringView("-scriptedDriver"));
  if (CommandLine::HasArg(StringView("-hostile"))) {
    StringView kind;
    (void)ArgText("-hostile", kind);
    for (u32 k = HOSTILE_REPLAY; k <= HOSTILE_CONTROLS; ++k)
      if (kind == StringView(kHostileNames[k])) R().hostile = Hostile(k);
    if (R().hostile == HOSTILE_NONE) {
      Refuse("client: -hostile takes replay, claim, flood or controls");
      return true;
    }
  }
  // "-serverKey <hex>": the server's public key, handed over with its address; the connection then
  // encrypts, and a server that cannot prove that key is not joined.
  if (CommandLine::HasArg(StringView("-serverKey"))) {
    StringView key;
    u8 publicKey[64];
    if (!ArgText("-serverKey", key) || !RelNet::PublicKeyFromText(key.ptr, u32(key.len), publicKey)) {
      Refuse("client: -serverKey takes the server's public key, 128 hex digits");
      return true;
    }
    net.SetExpectedServerKey(publicKey);
  }
  // "-observe": the client joins to watch the battle; it brings no car and its camera follows the players.
  R().observer = CommandLine::HasArg(StringView("-observe"));
  if (!net.CL_ConnectToHost(address, R().observer)) {
    CORE_LOG(LOG_ERROR, "client: cannot connect to '%s'", address);
    PostQuitEvent(1);
  }
  return true;
}

f32 Apart(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The shots the weapons below an entity have fired (weapons hang on parts that hang on parts).
u32 WeaponShotsBelow(EngineEntity* first) {
  u32 n = 0;
  for (EngineEntity* c = first; c; c = c->NextSibling()) {
    if (const Weapon* w = AsWeapon(c)) n += w->ShotsFired();
    n += WeaponShotsBelow(c->FirstChild());
  }
  return n;
}

void Track(CarTrack& track, const Car& car) {
  // A replica stands where it was made until its first state arrives.
  if (car.m_proxy) return;
  const Vec3 at = car.GetTransform().position;
  if (!track.seen || track.netId != i32(car.NetworkId())) {
    if (track.seen) track.drivenBefore = std::max(track.drivenBefore, track.drivenOverGround);
    if (track.seen) track.weaponShotsBefore += track.weaponShots;
    track.weaponShots = 0;
    track.seen = true;
    track.netId = i32(car.NetworkId());
    track.start = at;
    track.farthest = track.drivenOverGround = 0.0f;
    track.mostParts = track.mostChildren = 0;
    track.pathCount = track.pathFrames = 0;
  }
  track.last = at;
  if (track.pathFrames++ % CarTrack::kPathStep == 0) track.path[track.pathCount++ % CarTrack::kPathPoints] = at;
  track.parts = car.PartCount();
  track.children = 0;
  for (EngineEntity* c = car.FirstChild(); c; c = c->NextSibling()) track.children += AsCarPart(c) ? 1u : 0u;
  track.weaponShots = std::max(track.weaponShots, WeaponShotsBelow(car.FirstChild()));
  track.mostParts = std::max(track.mostParts, track.parts);
  track.mostChildren = std::max(track.mostChildren, track.children);
  const f32 d = Apart(at, track.start);
  if (d > track.farthest) track.farthest = d;
  track.drivenOverGround = std::max(track.drivenOverGround, OverGround(at, track.start));
}

Car* LiveCarOf(u32 slot) {
  Car* car = AsCar(PlayerControl::GetPlayerEntity(slot));
  return car && !car->IsRemoved() && !car->IsKilled() ? car : nullptr;
}

void WatchBots(GameplayRules_Kep& rules);

// Where the slot's car comes in: the level's player spots in turn, over the spot's ground.
Transform SpotFor(u32 slot) {
  Transform at = Transform::Identity();
  // The spots hold no network ids: they are found among the level's entities.
  const SpawnSpot* spots[PlayerTable::kSlots] = {};
  u32 usable = 0;
  if (EntityWorld* world = GameLogic::MainWorld(); world && world->HasContainer())
    world->Container().ForEachLive([&](EngineEntity* e) {
      if (usable == PlayerTable::kSlots || e->IsRemoved() || !e->IsA(SpawnSpot::s_class)) return;
      const SpawnSpot* spot = static_cast<const SpawnSpot*>(e);
      if (spot->Type() == SPAWN_SPOT_PLAYER && spot->HasValidPlacement()) spots[usable++] = spot;
    });
  if (!usable) {
    // A map without player spots: side by side along x.
    at.position = Vec3(f32(slot) * 8.0f, 1.0f, 0.0f);
    return at;
  }
  at = spots[slot % usable]->GetSpawnTransform();
  at.scale = Vec3(1.0f, 1.0f, 1.0f);
  at.position.y += 1.0f;
  return at;
}

// The server's players' cars: the battle rules spawn them where a mode of theirs runs; under the plain
// rules of a map without a mode the run gives every client in the game its car, again after a loss.
void ServeCars(const BattleNetworkSystem& net) {
  RunState& r = R();
  const bool rulesSpawn = GameplayRules_Kep::Current() != nullptr;
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    if (!net.IsClientReady(slot)) continue;
    Car* car = LiveCarOf(slot);
    if (!car && !rulesSpawn && PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE) {
      if (CarSpawning* spawning = CarSpawning::Get())
        car = AsCar(spawning->SpawnPlayerCar(slot, PlayerTable::At(slot).carDesign, SpotFor(slot),
                                             PlayerCarOptions{.storeDesign = true}));
      if (car) {
        ++r.cars[slot].spawns;
        r.cars[slot].seen = false;
        CORE_LOG(LOG_INFO, "battle run: car for client %u spawned, netId %d, %u parts", slot, int(car->NetworkId()),
                 car->PartCount());
      }
    }
    if (car) Track(r.cars[slot], *car);
  }
  if (GameplayRules_Kep* rules = GameplayRules_Kep::Current()) WatchBots(*rules);
}

// Whether a bot pursues an enemy that is within reach of its car: it rams or shoves it.
bool AtGrips(const Car& car) {
  constexpr f32 kReach = 8.0f;
  if (car.m_ai.goal.kind != GOAL_PURSUIT_ENTITY) return false;
  const EngineEntity* target = EntityIdTable::Get(car.m_ai.goal.entity);
  return target && !target->IsRemoved() && Apart(target->GetTransform().position, car.GetTransform().position) < kReach;
}

// Whether a bot stands inside the capture point it is taking (the zone of its domination or conquer
// state, the enemy control point it captures) or in the base it patrols: holding the point or the base
// is its aim there, not being stuck.
bool HoldsItsPoint(const Car& car) {
  const i32 state = car.m_ai.stateMachine.State();
  const Vec3 at = car.GetTransform().position;
  if (state == STATE_CAPTURE_CONTROL_POINT) {
    Vec4 point;
    f32 r = 0.0f;
    return car.m_ai.FindEnemyControlPoint(point, r) && r > 0.0f && OverGround(at, point.Xyz()) < r;
  }
  if (state != STATE_CAPTURE_DOMINATION_POINT && state != STATE_CONQUER && state != STATE_PATROL_BASE) return false;
  const f32 r = car.m_ai.areaRadius;
  return r > 0.0f && OverGround(at, car.m_ai.areaCentre.Xyz()) < r;
}

// Whether a bot stands on purpose: its controller did not think (the car is held at a start line, the
// battle not begun for it) or gave it no place to travel to (no goal, stopped, turning or holding in
// place to aim). Only a car that means to move and makes no way is stuck.
bool RestsOnPurpose(const Car& car) { return !car.m_aiActive || !car.m_ai.meansToMove; }

// Whether a bot's car lies overturned or hung with its running gear off the ground and its need of the
// jack confirmed: it waits for a lift, its own or a teammate's, and no driving of its own can end that.
bool WaitsForAJack(const Car& car) { return car.m_netSetup.needsJack; }

// The bots' cars while the rules' battle is on: their figures, and the rules' battle timer from the
// run's battle time once the battle has become active.
void WatchBots(GameplayRules_Kep& rules) {
  RunState& r = R();
  const i32 state = rules.BattleStateId();
  const f64 now = g_FrameTimer.gameTime;
  if (state == Rules::BATTLE_ACTIVE) {
    if (r.activeStart < 0.0) {
      r.activeStart = now;
      u64 peak = 0;
      GetProcessMemory(r.residentAtStartKiB, peak);
    }
    if (!r.rulesTimerSet && r.battleTime > 0.0 && !Tiebreak().ownTime) {
      rules.SetBattleTimer(static_cast<f32>(r.battleTime));
      r.rulesTimerSet = true;
    }
  } else if (r.activeStart >= 0.0 && r.activeEnd < 0.0 && state > Rules::BATTLE_ACTIVE) {
    r.activeEnd = now;
  }
  Tiebreak().Watch(rules);
  const bool on = state == Rules::BATTLE_ACTIVE;
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    if (!PlayerTable::At(slot).bot) continue;
    BattleBotFigures& b = r.bots[slot];
    Car* car = LiveCarOf(slot);
    if (!car || !on) {
      b.Lost();
      continue;
    }
    const bool wasStuck = b.stuckNow;
    const bool jack = WaitsForAJack(*car);
    if (jack) {
      b.jackWaitSeconds += g_FrameTimer.gameDelta;
      if (b.jackWaitStart < 0.0) b.jackWaitStart = now;
      if (now - b.jackWaitStart > b.longestJackWait) b.longestJackWait = now - b.jackWaitStart;
    } else {
      b.jackWaitStart = -1.0;
    }
    b.Step(car->GetTransform().position, now, g_FrameTimer.gameDelta,
           AtGrips(*car) || HoldsItsPoint(*car) || RestsOnPurpose(*car) || jack);
    if (b.stuckNow && !wasStuck) {
      const Vec3 at = car->GetTransform().position;
      const CarAi& ai = car->m_ai;
      // What the controller does about it: its own stuck watch, the back-outs in a row, the drive.
      CORE_LOG(LOG_INFO,
               "battle run: bot %u stuck since %.1f s at %.1f %.1f %.1f in state %d goal %u backingOut %d "
               "stuckTimer %.2f escapes %u turnBack %d airborne %d driveFlags 0x%02x throttle %.2f steer %.2f "
               "strafe %.2f speed %.2f route %u",
               slot, b.anchorTime - r.activeStart, at.x, at.y, at.z, ai.stateMachine.State(), ai.goal.kind,
               ai.stuck, ai.stuckTimer, ai.stuckEscapes, ai.turnBack, car->m_airborne ? 1 : 0, ai.driveFlags,
               ai.control.throttle, ai.control.steer, ai.control.strafe, ai.speed, ai.route.Size());
    }
    b.Counts(car->Handle(), car->m_ai.routeQueries, car->m_ai.routeFailures, WeaponShotsBelow(car->FirstChild()));
    r.flight.Step(slot, *car, g_FrameTimer.gameDelta);
    b.InState(car->m_ai.stateMachine.State(), g_FrameTimer.gameDelta);
  }
  if (!on) return;
  u32 mobCars = 0;
  for (u32 k = 0; k < EntityList::Count(); ++k) {
    EngineEntity* e = EntityList::GetByDenseIndex(k);
    if (!e || e->IsRemoved() || e->IsReplica() || !e->IsA(Car::s_class)) continue;
    Car* car = static_cast<Car*>(e);
    if (car->IsKilled() || GetEntityPlayerIndex(car) >= 0 || car->m_ai.behavior == BEHAVIOR_NONE) continue;
    ++mobCars;
    r.mobs.InState(car->m_ai.stateMachine.State(), g_FrameTimer.gameDelta);
  }
  r.mobCarsMost = std::max(r.mobCarsMost, mobCars);
}
static_assert(BattleBotFigures::kStates == STATE_COUNT, "a bot's state times cover every behaviour state");

// The battle's end by the rules, its result and the bots' figures.
void LogBattleResult(const GameplayRules_Kep& rules) {
  const RunState& r = R();
  const f64 active = r.activeStart < 0.0 ? 0.0 : (r.activeEnd >= 0.0 ? r.activeEnd : g_FrameTimer.gameTime) - r.activeStart;
  // The team scores count only where teams score (team deathmatch, field battle); a capture mode's
  // standing is the points each team holds, and what the players scored by capturing.
  u32 held[3] = {};
  u32 capturePoints = 0;
  i32 captureScore = 0;
  if (const Rules::RulesServices& s = Rules::RulesExternal(); s.objectivePoints)
    if (const Rules::ObjectivePointLists* points = s.objectivePoints())
      for (const Rules::ObjectivePoint& p : points->dominationPoints) {
        if (p.removing) continue;
        ++capturePoints;
        if (p.team == 1 || p.team == 2) ++held[p.team];
      }
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot)
    captureScore += rules.m_playerStats[slot].scoreByReason[Rules::SCORE_POINT_CAPTURE];
  CORE_LOG(LOG_INFO,
           "battle run: rules gameplay '%s' state %s winner %d winReason %s finishReason %s team1 %d team2 %d "
           "activeTime %.2f pointsHeld1 %u pointsHeld2 %u captureScore %d",
           rules.GameplayName().c_str(), Rules::BattleStateName(rules.BattleStateId()), rules.winnerTeam,
           Rules::WinReasonName(rules.winReason), Rules::FinishReasonName(rules.finishReason), rules.teamScore[1],
           rules.teamScore[2], active, held[1], held[2], captureScore);
  // How many capture points the battle had: a battle with any must see them change hands.
  CORE_LOG(LOG_INFO, "battle run: capture points %u", capturePoints);
  // Whether the time ran out undecided in a sudden-death mode: waits for a capture, tiebreaks begun.
  CORE_LOG(LOG_INFO, "battle run: tiebreak ownTime %d waited %u started %u", Tiebreak().ownTime ? 1 : 0,
           Tiebreak().waited, Tiebreak().started);
  u32 bots = 0;
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    if (!p.bot) continue;
    ++bots;
    const BattleBotFigures& b = r.bots[slot];
    const Rules::PlayerStats& stats = rules.m_playerStats[slot];
    const Car* car = AsCar(PlayerControl::GetPlayerEntity(slot));
    char states[BattleBotFigures::kStates * 40];
    b.FormatStates(states, sizeof states, &CarAiStateName);
    CORE_LOG(LOG_INFO,
             "battle run: bot %u team %d behavior %s spawns %d distance %.1f shots %u hits %u kills %d deaths %d "
             "stuck %.1f alive %.1f routes %u routeFailures %u states %s rest %.1f jackWait %.1f longest %.1f",
             slot, p.relationshipGroup, car ? CarAiBehaviorName(car->m_ai.behavior) : "none", stats.spawnCount,
             b.distance, b.Shots(), WeaponShotTracker::PlayerHits(i32(slot)), stats.kills, stats.deaths, b.stuckSeconds, b.aliveSeconds, b.RouteQueries(),
             b.RouteFailures(), states, b.restSeconds, b.jackWaitSeconds, b.longestJackWait);
  }
  // Every participant's kills, deaths and cars by the rules' count (a respawn is each car after the first).
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    if (p.state == PlayerTable::PLAYER_EMPTY) continue;
    const Rules::PlayerStats& stats = rules.m_playerStats[slot];
    CORE_LOG(LOG_INFO, "battle run: player %u bot %d team %d kills %d deaths %d spawns %d respawns %d", slot,
             p.bot ? 1 : 0, p.relationshipGroup, stats.kills, stats.deaths, stats.spawnCount,
             std::max(stats.spawnCount - 1, 0));
  }
  {
    char states[BattleBotFigures::kStates * 40];
    r.mobs.FormatStates(states, sizeof states, &CarAiStateName);
    CORE_LOG(LOG_INFO, "battle run: mob cars most %u states %s", r.mobCarsMost, states);
  }
  CORE_LOG(LOG_INFO, "battle run: bots %u overBudgetTicks %llu tickBudgetMs %.1f", bots,
           static_cast<unsigned long long>(r.overBudgetTicks), r.tickBudget * 1000.0);
  // The characters on foot: those whose tree ran, those that walked, their shots and hits.
  DvCharacterFigures& characters = CharacterFigures();
  characters.SettleShots();
  CORE_LOG(LOG_INFO,
           "battle run: characters spawned %u trees %u ticks %llu walked %u distance %.1f shots %u hits %u "
           "hitsTaken %u deaths %u jumps %u carHits %u",
           characters.spawned, characters.treesRun, static_cast<unsigned long long>(characters.treeFrames),
           characters.walked, characters.distance, characters.shots, characters.shotHits, characters.hitsTaken,
           characters.deaths, characters.jumps, characters.carHits);
  // The game entities' actions that level logic fired: how many ran and how many kinds of them.
  const EntityActionFigures& actions = EntityActionCounts();
  CORE_LOG(LOG_INFO, "battle run: entity actions run %u kinds %u", actions.runs, actions.kinds);
}

// A client's own car, and how many cars it holds.
void WatchCars(const BattleNetworkSystem& net) {
  RunState& r = R();
  const u32 slot = net.ClientNumber();
  if (slot < PlayerTable::kSlots)
    if (Car* car = LiveCarOf(slot)) Track(r.cars[slot], *car);
  u32 n = 0;
  for (u32 k = 0; k < EntityList::Count(); ++k) {
    const EngineEntity* e = EntityList::GetByDenseIndex(k);
    n += e && !e->IsRemoved() && e->IsA(Car::s_class) ? 1u : 0u;
  }
  if (n > r.carsSeen) r.carsSeen = n;
}

// `alive`: the slot's car lives as the figures are logged (its last figures are then its final ones).
void LogCar(const char* who, u32 slot, const CarTrack& t, bool alive) {
  if (!t.seen) {
    CORE_LOG(LOG_INFO, "battle run: %s car %u none", who, slot);
    return;
  }
  // Driven: the farthest any of the slot's cars went over the ground (a car may be killed and come again).
  CORE_LOG(LOG_INFO,
           "battle run: %s car %u netId %d spawns %u start %.2f %.2f %.2f end %.2f %.2f %.2f driven %.2f farthest %.2f "
           "mostParts %u mostAttached %u alive %d parts %u attached %u",
           who, slot, t.netId, t.spawns, t.start.x, t.start.y, t.start.z, t.last.x, t.last.y, t.last.z,
           std::max(t.drivenBefore, t.drivenOverGround), t.farthest, t.mostParts, t.mostChildren, alive ? 1 : 0,
           t.parts, t.children);
}

// The replicated state as it stands, written whole: every replicated entity's id and records on every
// channel against no baseline, as for a client that knows nothing yet. A client's snapshots at this
// size, at the rate they went, are the raw state the delta coding is measured against.
struct RawState {
  u32 entities = 0;
  u64 bytes = 0;
};
RawState MeasureRawState(SnapshotManager& snapshots) {
  RawState raw;
  BitStream out;
  for (u32 k = 0; k < EntityList::Count(); ++k) {
    EngineEntity* e = EntityList::GetByDenseIndex(k);
    if (!e || e->IsRemoved() || e->NetworkId() == kNoNetworkId || !e->IsA(BaseEntity::s_class)) continue;
    BaseEntity& entity = *static_cast<BaseEntity*>(e);
    const i32 channels = entity.Replication().channelCount;
    if (channels <= 0) continue;
    ++raw.entities;
    out.bitsUsed = out.readOffset = 0;
    out.WriteCompactIndex(i32(entity.NetworkId()));
    for (i32 c = 0; c < channels; ++c) {
      SnapshotContext context;
      context.channel = c;
      BitStreamDelta d(nullptr, nullptr, &out, nullptr);
      snapshots.WriteEntityRecord(entity, context, d);
    }
    raw.bytes += out.BytesUsed();
  }
  return raw;
}

// The battle's tally: one line per weapon family and module kind that the battle's cars carried or
// that acted, then the families and kinds the cars carried (scripts/run-battle.sh checks that each
// carried one acted).
void LogFamilyTally() {
  char weapons[FamilyTally::kMaxFamilies * 32 + 2] = "-", modules[FamilyTally::kMaxFamilies * 32 + 2] = "-";
  u32 atWeapons = 0, atModules = 0;
  for (u32 i = 0; i < FamilyTally::FamilyCount(); ++i) {
    const FamilyTally::Family f = FamilyTally::FamilyAt(i);
    const FamilyTally::Counts& c = FamilyTally::Of(f);
    const bool module = FamilyTally::IsModule(f);
    if (!c.carried && !c.shots && !c.hits && !c.kills && !c.activations) continue;
    if (module)
      CORE_LOG(LOG_INFO, "battle run: family module %s activations %u kills %u", FamilyTally::Name(f), c.activations,
               c.kills);
    else
      CORE_LOG(LOG_INFO, "battle run: family weapon %s shots %u hits %u kills %u", FamilyTally::Name(f), c.shots,
               c.hits, c.kills);
    if (!c.carried) continue;
    char* list = module ? modules : weapons;
    u32& at = module ? atModules : atWeapons;
    const i32 n = std::snprintf(list + at, sizeof weapons - at, "%s%s", at ? "," : "", FamilyTally::Name(f));
    if (n > 0) at = std::min<u32>(at + u32(n), sizeof weapons - 1);
  }
  CORE_LOG(LOG_INFO, "battle run: families carried weapons %s modules %s", weapons, modules);
}

// ---- the module effects (module cars' block) ----
// What the car modules did once in action, one figure per effect (scripts/run-battle.sh checks those of
// the module cars' own battle).
void LogModuleEffects() {
  char line[ModuleEffects::kEffects * 32 + 2] = "";
  u32 at = 0;
  for (u32 i = 0; i < ModuleEffects::kEffects; ++i) {
    const auto e = static_cast<ModuleEffects::Effect>(i);
    const i32 n = std::snprintf(line + at, sizeof line - at, " %s %u", ModuleEffects::Name(e), ModuleEffects::Of(e));
    if (n > 0) at = std::min<u32>(at + u32(n), sizeof line - 1);
  }
  CORE_LOG(LOG_INFO, "battle run: module effects%s", line);
}
// ---- end of the module cars' block ----

// What the weapons did beyond their shots (scripts/run-battle.sh checks the figures of the battles that
// carry the weapons that do it).
void LogWeaponActions() {
  const WeaponActions& a = WeaponActionTally();
  CORE_LOG(LOG_INFO,
           "battle run: weapon actions aiTargets %u charges %u swarmSalvos %u overheats %u clipShots %u reloads %u "
           "perkHits %u perkStacks %u sawStrikes %u balls %u ballMerges %u forceRefills %u "
           "tensionPulls %u tensionShots %u overPulls %u",
           a.aiTargets, a.charges, a.swarmSalvos, a.overheats, a.clipShots, a.reloads, a.perkHits, a.perkStacks,
           a.sawStrikes, a.balls, a.ballMerges, a.forceRefills, a.tensionPulls, a.tensionShots, a.overPulls);
  // What the shots did in flight and where they ended (scripts/run-battle.sh holds the families that
  // carry them to it).
  const ShotActions& s = ShotActionTally();
  CORE_LOG(LOG_INFO,
           "battle run: shot actions instantShots %u instantHits %u subShotBursts %u subShots %u spirals %u "
           "spreadingAreas %u spreadPoints %u spreadTicks %u ropes %u ropeTimeouts %u "
           "landMineFuses %u landMineBlasts %u landMineDuds %u lureMines %u stagedMines %u stickMines %u mineLures %u "
           "mineStages %u mineStickyBombs %u thrownMinesLanded %u thrownMineFuses %u thrownMineExpiries %u",
           s.instantShots, s.instantHits, s.subShotBursts, s.subShots, s.spirals, s.spreadingAreas, s.spreadPoints,
           s.spreadTicks, s.ropes, s.ropeTimeouts, s.landMineFuses, s.landMineBlasts, s.landMineDuds, s.lureMines,
           s.stagedMines, s.stickMines, s.mineLures, s.mineStages, s.mineStickyBombs, s.thrownMinesLanded,
           s.thrownMineFuses, s.thrownMineExpiries);
  // The guided launchers' missiles and the frames their lasers steered them (the range's guided car).
  CORE_LOG(LOG_INFO, "battle run: guided shots laserMissiles %u laserSteers %u homingTargets %u", a.laserMissiles,
           a.laserSteers, a.homingTargets);
  // Chaotic missiles on their ground paths, shots flying inside shields and what those shields paid out,
  // the turrets a script aimed and fired, and the turrets shots set down (the range's arsenal).
  CORE_LOG(LOG_INFO,
           "battle run: weapon reach chaoticPaths %u shieldFlights %u shieldPays %u scriptAims %u scriptTurretShots %u "
           "shotTurrets %u",
           a.chaoticPaths, s.shieldFlights, s.shieldPays, a.scriptAims, a.scriptTurretShots, a.shotTurrets);
  // Charges that ended without a burst, over-pulled tension charges that blew up in their barrel, sticky
  // bombs' periodic hits and the bombs shot down, the shrapnel and cumulative blasts, and the shots that
  // let out their child at their deploy range.
  CORE_LOG(LOG_INFO, "battle run: weapon paths failedCharges %u barrelBursts %u bombPeriodicHits %u bombsShotDown %u "
           "shrapnelBlasts %u cumulativeBlasts %u shotDeploys %u",
           a.failedCharges, a.barrelBursts, s.bombPeriodicHits, s.bombsShotDown, s.shrapnelBlasts, s.cumulativeBlasts,
           s.shotDeploys);
}

// The main world's animated entities: posed, and posed with bones that moved (kept past the world's end).
struct AnimationFigures {
  u64 posed = 0, moved = 0;
};
AnimationFigures& Animation() {
  static AnimationFigures figures;
  return figures;
}
void SampleAnimation() {
  const GameEntityServices* services =
      GameLogic::IsInitialised() && GameLogic::MainWorld() ? FindGameEntityServices(GameLogic::MainWorld()) : nullptr;
  if (const EntityAnimationSystem* animation = services ? services->animation : nullptr)
    Animation() = AnimationFigures{animation->PosedTotal(), animation->MovedTotal()};
}

// The server's synchronised cinematics, kept past the cinematic state's end.
CinematicNetState::ServerFigures& ServerCinematics() {
  static CinematicNetState::ServerFigures figures;
  return figures;
}

// The level's world entities: one line per kind the battle spawned or that acted, with the net states
// written for the clients (scripts/run-battle.sh fails a kind that was placed and never acted, and a
// client that took none of a kind's states the server wrote a second or more before the end).
void LogWorldEntityTally() {
  for (u32 i = 0; i < WorldEntityTally::kKinds; ++i) {
    const auto kind = static_cast<WorldEntityTally::Kind>(i);
    const WorldEntityTally::Counts& c = WorldEntityTally::Of(kind);
    if (!c.placed && !c.acted) continue;
    // How long ago the first state was written: one written in the battle's last moments cannot have
    // reached a client yet.
    const f64 firstAgo = c.written ? g_FrameTimer.gameTime - c.firstWritten : -1.0;
    CORE_LOG(LOG_INFO, "battle run: world entity %s placed %u acted %u amount %.1f written %u firstWrittenAgo %.1f",
             WorldEntityTally::Name(kind), c.placed, c.acted, c.amount, c.written, firstAgo);
  }
}

// A client's side of it: the net states of each kind it took.
void LogClientWorldEntityTally() {
  for (u32 i = 0; i < WorldEntityTally::kKinds; ++i) {
    const auto kind = static_cast<WorldEntityTally::Kind>(i);
    const WorldEntityTally::Counts& c = WorldEntityTally::Of(kind);
    if (c.replicated)
      CORE_LOG(LOG_INFO, "battle run: client world entity %s replicated %u", WorldEntityTally::Name(kind),
               c.replicated);
  }
}

// The behaviour trees' nodes that ran on the server, by kind (each kind's runs and how many of its node
// types ran), then each node type that ran with its runs (scripts/run-battle.sh checks the kinds where
// the map's trees are meant to use them).
void LogBehaviorFigures() {
  const BehaviorRunFigures::Totals t = BehaviorRunFigures::Sum();
  char line[BehaviorRunFigures::kKinds * 48 + 8];
  u32 at = 0;
  for (u32 k = 0; k < BehaviorRunFigures::kKinds; ++k) {
    const i32 n = std::snprintf(line + at, sizeof line - at, "%s%s %llu/%u", k ? " " : "", BehaviorRunFigures::KindName(k),
                                static_cast<unsigned long long>(t.runs[k]), t.types[k]);
    if (n > 0) at = std::min<u32>(at + u32(n), sizeof line - 1);
  }
  CORE_LOG(LOG_INFO, "battle run: behaviour nodes %s", line);
  static char types[8192];
  BehaviorRunFigures::ListTypes(types, sizeof types);
  CORE_LOG(LOG_INFO, "battle run: behaviour node types %s", types[0] ? types : "-");
}

// The mob population: the periodic waves, the mobs they queued, the mobs spawned and those alive at
// the end.
void LogMobFigures(const GameplayRules_Kep& rules) {
  const mob_population::Figures& m = mob_population::RunFigures();
  u32 alive = 0;
  for (u32 handle : rules.SpawnedMobs()) {
    const Car* car = AsCar(EntityIdTable::Get(static_cast<EntityHandle>(handle)));
    alive += car && !car->IsRemoved() && !car->IsKilled() ? 1u : 0u;
  }
  CORE_LOG(LOG_INFO, "battle run: mobs waves %u queued %u spawned %u alive %u", m.waves, m.queued, m.spawned, alive);
  // ---- the PvE rules' own raiders (the PvE engineer's block) ----
  if (rules.IsA(GameplayRules_Pve::s_class)) {
    // A raider sent off is let go of once its suicide has killed it: the destroyed are the rest.
    const u32 destroyed = m.pveGone - std::min(m.pveGone, m.pveSuicides);
    CORE_LOG(LOG_INFO, "battle run: pve raiders spawned %u killed %u suicides %u noSpot %u", m.pveSpawned, destroyed,
             m.pveSuicides, m.pveNoSpot);
    // The first spawns' start spots, by how each was found.
    const GameplayRules_Pve::StartSpotTally& t = static_cast<const GameplayRules_Pve&>(rules).startSpotTally;
    CORE_LOG(LOG_INFO, "battle run: pve start spots walked %u anchored %u party %u allBusy %u nearest %u", t.walked,
             t.anchored, t.party, t.allBusy, t.nearest);
    // Where each raider still alive is, and what it does.
    for (u32 handle : static_cast<const GameplayRules_Pve&>(rules).mobCars) {
      const Car* car = AsCar(EntityIdTable::Get(static_cast<EntityHandle>(handle)));
      if (!car || car->IsRemoved() || car->IsKilled()) continue;
      const Vec3 at = car->GetTransform().position;
      CORE_LOG(LOG_INFO, "battle run: pve raider at %.1f %.1f behavior %s state %s health %.0f", static_cast<f64>(at.x),
               static_cast<f64>(at.z), CarAiBehaviorName(car->m_ai.behavior), CarAiStateName(car->m_ai.stateMachine.State()),
               static_cast<f64>(HealthComponent::GetHealth(car)));
    }
  }
  // ---- end of the PvE block ----
}

// ---- the cars' own parts (the car parts engineer's block) ----
// What the cars' parts did: per kind, the authority's entities of it and how often it acted
// (scripts/run-battle.sh checks that each kind carried acted).
void LogCarPartsTally() {
  for (u32 i = 0; i < CarPartsTally::kKinds; ++i) {
    const auto kind = static_cast<CarPartsTally::Kind>(i);
    const CarPartsTally::Counts& c = CarPartsTally::Of(kind);
    CORE_LOG(LOG_INFO, "battle run: car parts %s carried %u acted %u", CarPartsTally::Name(kind), c.carried, c.acted);
  }
}
// ---- end of the car parts block ----

// ---- quests (the quests engineer's block) ----
// "-quests <file>": the quest lists the client's user record would carry (a JSON object in the quest
// observer's form), brought along in its ready message as a LAN client brings its profile; the server's
// observer then counts them on the battle's events.
struct RunQuests {
  Dict lists;
  bool taken = false;
  bool (*localQuests)(Dict& out) = nullptr;
  bool installed = false;
};
RunQuests& Quests() {
  static RunQuests q;
  return q;
}
bool RunQuestLists(Dict& out) {
  if (Quests().taken) {
    out = Quests().lists;
    return true;
  }
  return Quests().localQuests && Quests().localQuests(out);
}
// False (the program told to quit with 1) for no file or one that holds no JSON object.
bool TakeQuests() {
  if (!CommandLine::HasArg(StringView("-quests"))) return true;
  StringView file;
  if (!ArgText("-quests", file)) {
    Refuse("client: -quests takes a quest lists file");
    return false;
  }
  char name[FilePath::kCapacity];
  std::snprintf(name, sizeof name, "%.*s", int(file.len), file.ptr);
  u8* bytes = nullptr;
  u64 size = 0;
  Dict lists;
  const bool read = FileSystem::ReadWholeFile(StringView(name), &bytes, &size);
  const bool parsed = read && size < 0xFFFFFFFFull &&
                      ParseJSONToDict(reinterpret_cast<const char*>(bytes), static_cast<u32>(size), lists);
  if (bytes) GlobalHeap::Free(bytes);
  if (!parsed) {
    CORE_LOG(LOG_ERROR, "client: -quests '%s' is no quest lists file", name);
    PostQuitEvent(1);
    return false;
  }
  RunQuests& q = Quests();
  q.lists = std::move(lists);
  q.taken = true;
  PlayerManager::Services& hooks = PlayerManager::Hooks();
  if (!q.installed) {
    q.localQuests = hooks.localQuests;
    hooks.localQuests = &RunQuestLists;
    q.installed = true;
  }
  CORE_LOG(LOG_INFO, "battle run: client quests '%s'", name);
  return true;
}
void ResetQuests() {
  RunQuests& q = Quests();
  if (q.installed && PlayerManager::Hooks().localQuests == &RunQuestLists) PlayerManager::Hooks().localQuests = q.localQuests;
  q = RunQuests();
}
// The server's quest observer at the battle's end (scripts/run-battle.sh checks that quests moved).
void LogQuestTally() {
  const QuestObserver::Tally t = QuestObserver::CurrentTally();
  CORE_LOG(LOG_INFO, "battle run: quests defined %u players %u active %u advanced %u completed %u", QuestDefs::Count(),
           t.players, t.active, t.advanced, t.completed);
  const Location::CarTally& places = Location::Tally();
  CORE_LOG(LOG_INFO, "battle run: locations carEntries %u carLeaves %u", places.entered, places.left);
}
// ---- end of the quests block ----

void LogServerFigures(const BattleNetworkSystem& net) {
  SnapshotManager* snapshots = SnapshotManager::Get();
  const f64 seconds = BattleRun::LevelGameTime();
  const RawState raw = snapshots ? MeasureRawState(*snapshots) : RawState();
  if (snapshots)
    CORE_LOG(LOG_INFO, "battle run: server replicated entities %u rawStateBytes %llu", raw.entities,
             static_cast<unsigned long long>(raw.bytes));
  if (const CinematicNetState* cinematics = CinematicNetState::Get()) ServerCinematics() = cinematics->Figures();
  const CinematicNetState::ServerFigures& cin = ServerCinematics();
  CORE_LOG(LOG_INFO,
           "battle run: server cinematics started %u players %u ended %u released %u stoppedByPlayers %u timeouts %u "
           "stopsTold %u",
           cin.started, cin.players, cin.ended, cin.released, cin.stoppedByPlayers, cin.timeouts, cin.stopsTold);
  SampleAnimation();
  CORE_LOG(LOG_INFO, "battle run: server animation posed %llu moved %llu",
           static_cast<unsigned long long>(Animation().posed), static_cast<unsigned long long>(Animation().moved));
  const u32 secure = net.SecureLinksSeen(), plain = net.PlainLinksSeen();
  CORE_LOG(LOG_INFO, "battle run: server traffic encrypted %s connections %u secure %u plain %u",
           net.ServerEncrypts() && plain == 0 ? "yes" : "no", secure + plain, secure, plain);
  u32 clients = 0;
  for (u32 i = 0; i < BattleNetworkSystem::kMaxSessions; ++i) {
    if (!net.IsClientReady(i)) continue;
    ++clients;
    u64 sent = 0, received = 0;
    net.GetSessionTraffic(i, sent, received);
    u64 chunks = 0, acks = 0, chunkBytes = 0;
    if (snapshots) {
      const SnapshotManager::Client& c = snapshots->ClientRecord(i);
      chunks = c.chunkCount, acks = c.ackCount, chunkBytes = c.chunkBytes;
    }
    const ControlTransport* controls = ControlTransport::Current();
    const u32 newestControl = controls ? controls->NewestNumber(i, 0) : 0;
    // The raw state at the rate this client's snapshots went, against the bytes they took.
    const f64 snapshotRate = seconds > 0.0 ? f64(chunks) / seconds : 0.0;
    const f64 rawPerSecond = f64(raw.bytes) * snapshotRate;
    const f64 snapshotPerSecond = seconds > 0.0 ? f64(chunkBytes) / seconds : 0.0;
    CORE_LOG(LOG_INFO,
             "battle run: client %u snapshots %llu acked %llu snapshotBytes %llu bytesSent %llu bytesReceived %llu "
             "bytesPerSecond %.0f newestControl %u snapshotBytesPerSecond %.0f rawStateBytesPerSecond %.0f "
             "rawOverSnapshot %.2f",
             i, static_cast<unsigned long long>(chunks), static_cast<unsigned long long>(acks),
             static_cast<unsigned long long>(chunkBytes), static_cast<unsigned long long>(sent),
             static_cast<unsigned long long>(received), seconds > 0.0 ? f64(sent) / seconds : 0.0, newestControl,
             snapshotPerSecond, rawPerSecond, snapshotPerSecond > 0.0 ? rawPerSecond / snapshotPerSecond : 0.0);
  }
  for (u32 i = 0; i < BattleNetworkSystem::kMaxSessions && i < PlayerTable::kSlots; ++i)
    if (net.IsClientReady(i)) {
      LogCar("server", i, R().cars[i], LiveCarOf(i) != nullptr);
      const CarTrack& t = R().cars[i];
      if (t.seen) {
        // The newest points of the car's path, newest first, ending with the last position.
        char line[CarTrack::kPathPoints * 32 + 64];
        i32 at = std::snprintf(line, sizeof line, "%.2f,%.2f,%.2f", t.last.x, t.last.y, t.last.z);
        const u32 n = std::min(t.pathCount, CarTrack::kPathPoints);
        for (u32 k = 0; k < n && at > 0 && u32(at) < sizeof line; ++k) {
          const Vec3& p = t.path[(t.pathCount - 1 - k) % CarTrack::kPathPoints];
          at += std::snprintf(line + at, sizeof line - u32(at), " %.2f,%.2f,%.2f", p.x, p.y, p.z);
        }
        CORE_LOG(LOG_INFO, "battle run: server path %u %s", i, line);
      }
      // Every car the slot had, a killed one's shots too; a hit is a shot that dealt damage.
      CORE_LOG(LOG_INFO, "battle run: server shots %u fired %u hits %u", i,
               R().cars[i].weaponShotsBefore + R().cars[i].weaponShots, WeaponShotTracker::PlayerHits(i32(i)));
      // ---- the installed answers' figures (hooks block) ----
      // The rules' own weapon statistics of the slot, over its rounds: what its report sends.
      if (const GameplayRules_Kep* rules = GameplayRules_Kep::Current()) {
        i32 statShots = 0, statHits = 0;
        for (const Rules::RoundStats& round : rules->roundsStats[i])
          for (const Rules::PartStatsRecord& rec : round.partStats) {
            statShots += rec.shotCount;
            statHits += rec.hitCount;
          }
        CORE_LOG(LOG_INFO, "battle run: server weapon stats %u shots %d hits %d", i, statShots, statHits);
      }
      // ---- end of the hooks block ----
    }
  if (const GameplayRules_Kep* rules = GameplayRules_Kep::Current(); rules && rules->gameplayType != Rules::MODE_NONE)
    LogBattleResult(*rules);
  if (const GameplayRules_Kep* rules = GameplayRules_Kep::Current(); rules && rules->gameplayType != Rules::MODE_NONE)
    LogMobFigures(*rules);
  LogMissionScript("");
  LogFamilyTally();
  LogModuleEffects();
  LogWeaponActions();
  // ---- The navigation mesh's obstacles (the car AI's block): the static obstacles announced as they
  // came, the entities whose obstacles entered the tile caches (a gate's again at each change), and those
  // still waiting for room.
  if (const NavigationSystem* nav = NavigationSystem::Get())
    CORE_LOG(LOG_INFO, "battle run: navigation announced %u obstacleEntities %u awaiting %u obstacleBodies fixed %u moving %u",
             NavigationLevel::AnnouncedObstacles(), nav->ObstacleEntitiesAdded(), nav->AwaitingObstacleCount(),
             ObstacleBodiesMade(true), ObstacleBodiesMade(false));
  // ---- end of the car AI's block ----
  // ---- the rules' pick-ups (rules block): drops left by destroyed cars and the ones cars collected.
  {
    const PlayerDrops::Figures& d = PlayerDrops::Counts();
    CORE_LOG(LOG_INFO, "battle run: drops ammo %u ammoCollected %u scraps %u scrapsCollected %u", d.dropped[0],
             d.collected[0], d.dropped[1], d.collected[1]);
  }
  // ---- end of the rules' pick-ups.
  // ---- The mission script's figures (script rules only): the callbacks it answered and its tally.
  if (const GameplayRules_KepScript* script = GameplayRules_KepScript::Current()) {
    String calls;
    for (const GameplayRules_KepScript::CallCount& c : script->CallCounts()) calls.AppendFormat(" %s %u", c.name.c_str(), c.count);
    CORE_LOG(LOG_INFO, "battle run: mission calls%s", calls.Empty() ? " -" : calls.c_str());
    const String tally = script->MissionTallyText();
    CORE_LOG(LOG_INFO, "battle run: mission tally %s", tally.Empty() ? "-" : tally.c_str());
    const GameScript::SoundEffectFigures& fx = GameScript::GetSoundEffectFigures();
    CORE_LOG(LOG_INFO, "battle run: mission sounds %llu effects %llu", static_cast<unsigned long long>(fx.sounds),
             static_cast<unsigned long long>(fx.effects));
  }
  // ---- end of the mission script's figures.
  // ---- the level's ground (floor block): the props placed with their static bodies, which the maps' floors
  // are, and the thrown mines that came to lie on them and went off under a car.
  {
    const StaticObjectTable& props = StaticObjectTable::Level();
    const ShotActions& shots = ShotActionTally();
    CORE_LOG(LOG_INFO,
             "battle run: ground props %u propBodies %u propHitObjects %u minesLanded %u minesOnLevelGround %u "
             "groundMineFuses %u",
             props.UsedSlots(), props.BodyCount(), props.HitObjectCount(), shots.thrownMinesLanded,
             shots.minesOnLevelGround, shots.groundMineFuses);
  }
  // ---- end of the ground's figures.
  LogWorldEntityTally();
  LogBehaviorFigures();
  CORE_LOG(LOG_INFO, "battle run: rotor bots %u flight %.1f s", R().flight.RotorBots(), R().flight.flightSeconds);
  LogCarPartsTally();
  LogQuestTally();
  // ---- The level logic's actions on entities (the app block): health set, knocked down, hidden, back.
  {
    const DvBaseEntity::LevelActionCounts& a = DvBaseEntity::LevelActions();
    CORE_LOG(LOG_INFO, "battle run: level actions healthSets %u suicides %u deactivations %u activations %u",
             a.healthSets, a.suicides, a.deactivations, a.activations);
  }
  // ---- end of the app block.
  // ---- The characters' own acts: suicide countdowns their trees set, beep steps, suicides.
  {
    const DvCharacterFigures::Acts& acts = CharacterFigures().acts;
    CORE_LOG(LOG_INFO, "battle run: character acts countdowns %u beeps %u suicides %u", acts.countdowns, acts.beeps,
             acts.suicides);
  }
  // ---- end of the characters' own acts.
  const BattleRun::TickFigures& t = R().ticks;
  CORE_LOG(LOG_INFO, "battle run: server clients %u ticks %llu maxTickMs %.3f meanTickMs %.3f gameTime %.2f", clients,
           static_cast<unsigned long long>(t.ticks), t.largest * 1000.0, t.Mean() * 1000.0, seconds);
  // What a hostile peer could make the server hold shows as growth over the battle.
  u64 resident = 0, peak = 0;
  if (GetProcessMemory(resident, peak))
    CORE_LOG(LOG_INFO, "battle run: server memory atBattleStartMiB %.1f residentMiB %.1f peakMiB %.1f",
             f64(R().residentAtStartKiB) / 1024.0, f64(resident) / 1024.0, f64(peak) / 1024.0);
  R().allocs.Log("server", "tick");
  R().cpu.Log("server", "tick");
}

// A client's figures, taken every frame while it plays: its connection's record is emptied when the
// connection ends, before the figures are logged.
struct ClientSample {
  u32 number = 32;
  u64 chunks = 0, acks = 0, chunkBytes = 0, sent = 0, received = 0;
  u32 controlsSent = 0, controlsAcked = 0;
  f64 gameTime = 0.0;
  // The car camera of this client: frames it followed its own car, frames in the scope's view, the
  // narrowest field of view and the largest distance from the camera to the car.
  u32 cameraFrames = 0, scopeFrames = 0;
  f32 narrowestFov = 0.0f, farthestFromCar = 0.0f;
  // What the player saw: frames the car camera rendered the main view, of them those of the kill cam
  // (a death's view of its place and the killer), and the HUD state's records taken from the server.
  u32 viewFrames = 0, killCamFrames = 0;
  u32 hudReads = 0;
  bool hudReplicated = false;
  // The cinematics this client played (the manager's figures, kept past its end) and the frames the
  // camera animation player's camera rendered the main view.
  CinematicManager::Figures cinematics;
  u32 animatedFrames = 0;
  // Frames the car camera followed another player's car than this client's own (spectating after a
  // death, or a player without a car).
  u32 watchedOthersFrames = 0;
  // The HUD types the game data declares, and the most cars seen at once that the HUD marks with one
  // (the type replicated with the car's HUD block).
  u32 hudTypes = 0, hudTypedCars = 0;
};


ClientSample& Sample() {
  static ClientSample s;
  return s;
}

void TakeClientSample(const BattleNetworkSystem& net) {
  ClientSample& s = Sample();
  s.number = net.ClientNumber();
  if (const SnapshotManager* snapshots = SnapshotManager::Get()) {
    const SnapshotManager::Client& c = snapshots->ClientRecord(0);
    s.chunks = c.chunkCount, s.acks = c.ackCount, s.chunkBytes = c.chunkBytes;
  }
  net.GetSessionTraffic(0, s.sent, s.received);
  if (const ControlTransport* controls = ControlTransport::Current()) {
    s.controlsSent = controls->NewestNumber(0, 0);
    s.controlsAcked = controls->AckedNumber(0, 0);
  }
  s.gameTime = BattleRun::LevelGameTime();
  const CarCamera* camera = CameraFrame::GetCarCamera();
  const EngineEntity* own = GameLogic::LocalPlayerEntity();
  if (camera && CurrentCamera() == camera->OwnCamera()) {
    ++s.viewFrames;
    if (camera->KillCamActive() != 0) ++s.killCamFrames;
  }
  if (const CinematicManager* cinematics = CinematicManager::Get()) s.cinematics = cinematics->PlayFigures();
  SampleAnimation();
  if (CurrentCamera() == &CameraAnimationPlayer::Get().ViewCamera()) ++s.animatedFrames;
  if (const HudTypeDefTable* types = HudTypeDefTable::Get()) s.hudTypes = types->Count();
  u32 typedCars = 0;
  for (u32 k = 0; k < EntityList::Count(); ++k) {
    EngineEntity* e = EntityList::GetByDenseIndex(k);
    if (!e || e->IsRemoved() || !e->IsA(Car::s_class)) continue;
    if (const HudComponent* mark = HudComponentType::Get(e); mark && mark->hudTypeIndex >= 0) ++typedCars;
  }
  s.hudTypedCars = std::max(s.hudTypedCars, typedCars);
  if (const GameplayHudState* hud = GameplayHudState::Get()) {
    s.hudReads = hud->ReadsApplied();
    // The battle modes without HUD tasks keep the state on the server (nothing is sent).
    s.hudReplicated = !hud->SkipFor(i32(s.number));
  }
  const i32 localSlot = GameLogic::LocalPlayerSlot();
  if (camera && CurrentCamera() == camera->OwnCamera() && localSlot >= 0 &&
      GameLogic::GetViewedPlayerSlot() != u32(localSlot) && camera->FollowedVehicle() != kNoEntityHandle &&
      EntityIdTable::Get(camera->FollowedVehicle()))
    ++s.watchedOthersFrames;
  if (camera && own && camera->FollowedVehicle() == own->Handle()) {
    const Camera& view = *camera->OwnCamera();
    ++s.cameraFrames;
    if (camera->State().sniperViewActive) ++s.scopeFrames;
    if (s.narrowestFov == 0.0f || view.fov < s.narrowestFov) s.narrowestFov = view.fov;
    const f32 d = (view.position - own->GetTransform().position).Length();
    if (d > s.farthestFromCar) s.farthestFromCar = d;
  }
}

void LogClientFigures() {
  const ClientSample& s = Sample();
  CORE_LOG(LOG_INFO,
           "battle run: client number %u snapshots %llu acked %llu snapshotBytes %llu bytesSent %llu bytesReceived "
           "%llu bytesPerSecond %.0f controls %u controlsAcked %u driverCommands %llu gameTime %.2f",
           s.number, static_cast<unsigned long long>(s.chunks), static_cast<unsigned long long>(s.acks),
           static_cast<unsigned long long>(s.chunkBytes), static_cast<unsigned long long>(s.sent),
           static_cast<unsigned long long>(s.received), s.gameTime > 0.0 ? f64(s.received) / s.gameTime : 0.0,
           s.controlsSent, s.controlsAcked, static_cast<unsigned long long>(R().driverCommands), s.gameTime);
  CORE_LOG(LOG_INFO, "battle run: client camera followed %u frames scope %u frames narrowestFov %.4f farthest %.2f",
           s.cameraFrames, s.scopeFrames, s.narrowestFov, s.farthestFromCar);
  const PresentationFigures& shown = ProjectilePresentationFigures();
  CORE_LOG(LOG_INFO,
           "battle run: client presentation viewFrames %u killCamFrames %u hudReplicated %d hudReads %u hitMessages %llu "
           "effects %llu tracers %llu impacts %llu shakes %llu ragdolls %llu hudTypes %u hudTypedCars %u "
           "overrideEffects %d blowPieces %llu",
           s.viewFrames, s.killCamFrames, s.hudReplicated ? 1 : 0, s.hudReads,
           static_cast<unsigned long long>(shown.hitMessages), static_cast<unsigned long long>(shown.effects),
           static_cast<unsigned long long>(shown.tracers), static_cast<unsigned long long>(shown.impacts),
           static_cast<unsigned long long>(shown.shakes),
           static_cast<unsigned long long>(RagdollManager::RegisteredTotal()), s.hudTypes, s.hudTypedCars,
           ActiveOverrideEffects ? 1 : 0, static_cast<unsigned long long>(BlowEffects::PiecesSpawned()));
  // The blasts' lights and decals this client made (the range's tension shells carry both).
  CORE_LOG(LOG_INFO,
           "battle run: client shot presentation blastLights %llu impactDecals %llu beams %llu waterProbes %llu "
           "inWater %llu combinedBlasts %llu combinedTwins %llu materialSounds %llu carPushes %llu",
           static_cast<unsigned long long>(shown.blastLights), static_cast<unsigned long long>(shown.impactDecals),
           static_cast<unsigned long long>(shown.beams), static_cast<unsigned long long>(shown.waterProbes),
           static_cast<unsigned long long>(shown.inWater), static_cast<unsigned long long>(shown.combinedBlasts),
           static_cast<unsigned long long>(shown.combinedTwins), static_cast<unsigned long long>(shown.materialSounds),
           static_cast<unsigned long long>(shown.carPushes));
  // The physic mines this client followed (net states taken, next stages spawned, death effects and
  // wrecks), the spiral shots whose paths it took from their net states, and the calls that told it of
  // shots letting out their child.
  {
    const ShotActions& mines = ShotActionTally();
    CORE_LOG(LOG_INFO, "battle run: client mines netStates %u stages %u deathEffects %u wrecks %u",
             mines.mineNetStates, mines.mineReplicaStages, mines.mineDeathEffects, mines.mineWrecks);
    CORE_LOG(LOG_INFO, "battle run: client spirals netStates %u", mines.spiralNetStates);
    CORE_LOG(LOG_INFO, "battle run: client deploys calls %u", mines.deployCalls);
  }
  // The cases this client's guns ejected: made, parked by the fade list and taken back from parking.
  {
    const ShellFigures& cases = ShellTally();
    CORE_LOG(LOG_INFO, "battle run: client shells ejected %u made %u returned %u reusedLive %u parked %u",
             cases.ejected, cases.made, cases.returned, cases.reusedLive, cases.parked);
  }
  // The health effects the parts and cars showed as they wore down.
  CORE_LOG(LOG_INFO, "battle run: client health effects spawned %llu",
           static_cast<unsigned long long>(HealthEffectComponent::SpawnedTotal()));
  // What the client's player felt and saw of the shots and the server's calls: muzzle lights lit (and
  // the most at once), the server's script calls received and run, the pad's rumble requests and the
  // frames they moved a motor, and the frames the camera watched another player's car.
  const GamepadRumble* rumble = GamepadRumble::Get();
  CORE_LOG(LOG_INFO,
           "battle run: client feedback muzzleFlashes %llu mostLit %u luaCalls %u luaCallsRun %u rumbles %u "
           "rumbleFrames %u watchedOthers %u",
           static_cast<unsigned long long>(MuzzleFlashes::TriggeredTotal()), MuzzleFlashes::MostLit(),
           LuaRemoteCalls::ReceivedCount(), LuaRemoteCalls::RunCount(), rumble ? rumble->QueuedTotal() : 0u,
           rumble ? rumble->DrivenFrames() : 0u, s.watchedOthersFrames);
  const CinematicManager::Figures& c = s.cinematics;
  CORE_LOG(LOG_INFO,
           "battle run: client cinematics played %u finished %u stoppedByServer %u commands %u cameraAnimations %u "
           "shakes %u consoleLines %u fades %u listeners %u playingFrames %u animatedCameraFrames %u",
           c.played, c.finished, c.stoppedByServer, c.commands, c.cameraAnimations, c.shakes, c.consoleLines, c.fades,
           c.listeners, c.playingFrames, s.animatedFrames);
  CORE_LOG(LOG_INFO, "battle run: client animation posed %llu moved %llu",
           static_cast<unsigned long long>(Animation().posed), static_cast<unsigned long long>(Animation().moved));
  // The characters' remote calls the server told this client.
  const DvCharacterFigures::Told& told = CharacterFigures().told;
  CORE_LOG(LOG_INFO, "battle run: client characters told jumps %u kills %u impulses %u enterCar %u exitCar %u hits %u",
           told.jumps, told.kills, told.impulses, told.enterCar, told.exitCar, told.hits);
  if (s.number < PlayerTable::kSlots) LogCar("client", s.number, R().cars[s.number], LiveCarOf(s.number) != nullptr);
  CORE_LOG(LOG_INFO, "battle run: client cars seen %u", R().carsSeen);
  // The server scripts' sounds and effects as this client carried them out.
  const GameScript::SoundEffectFigures& fx = GameScript::GetSoundEffectFigures();
  CORE_LOG(LOG_INFO, "battle run: client script sounds %llu effects %llu",
           static_cast<unsigned long long>(fx.soundMessages), static_cast<unsigned long long>(fx.effectMessages));
  LogClientWorldEntityTally();
  LogMissionScript("client ");
  CORE_LOG(LOG_INFO, "battle run: client music playlist '%s' playMode %.1f changes %u", Music().playlist, Music().last,
           Music().changes);
  const ViewEffectsFigures& view = GetViewEffectsFigures();
  CORE_LOG(LOG_INFO, "battle run: client view effects frames %u zoneEffectFrames %u remapFrames %u screenEffectFrames %u",
           view.frames, view.zoneEffectFrames, view.remapFrames, view.screenEffectFrames);
  if (const BattleNetworkSystem* net = GameNetwork())
    CORE_LOG(LOG_INFO, "battle run: client traffic encrypted %s", net->ServerLinkSecure() ? "yes" : "no");
  R().allocs.Log("client", "frame");
  R().cpu.Log("client", "frame");
  if (R().hostile != HOSTILE_NONE)
    CORE_LOG(LOG_INFO, "battle run: client hostile %s sent %llu", kHostileNames[R().hostile],
             static_cast<unsigned long long>(R().hostileSent));
  if (R().observer)
    CORE_LOG(LOG_INFO, "battle run: client observer switches %u watchedFrames %u", R().observerSwitches,
             s.watchedOthersFrames);
  if (R().driver)
    CORE_LOG(LOG_INFO, "battle run: client driver modulePresses %u liftingJacks %u suicides %u repairPresses %u repairsBegun %u",
             R().driverState.modulePresses, R().driverState.jacks, R().driverState.suicides,
             R().driverState.repairPresses, R().driverState.repairsBegun);
  // The electric poles' records this client read (their state and links).
  CORE_LOG(LOG_INFO, "battle run: client module poles read %u", ElectricPoles::ReplicaReads());
  // The main view's camera modes this client went through (a developer's session switches them) and the
  // car camera's last debug shake.
  const CameraFrame::ModeFigures& modes = CameraFrame::CameraModeFigures();
  const CarCamera* shaken = CameraFrame::GetCarCamera();
  CORE_LOG(LOG_INFO,
           "battle run: client camera modes changes %u gameFrames %u developerFrames %u photoFrames %u "
           "photoGroundHits %u freeObserverFrames %u debugShake %.1f",
           modes.modeChanges, modes.modeFrames[0], modes.modeFrames[1] + modes.modeFrames[2], modes.modeFrames[3],
           modes.photoGroundHits, modes.freeObserverFrames, shaken ? static_cast<double>(shaken->ShakeStrength()) : 0.0);
  // The level's ambient sounds this client started, of them those the server's script played by name.
  CORE_LOG(LOG_INFO, "battle run: client ambient sounds playedByName %u started %u",
           AmbientSound::RunFigures().playedByName, AmbientSound::RunFigures().started);
  // The marks this client laid on the ground: skid-mark segment decals and the strips still open and
  // fading, and the shells' impact decals placed and still shown.
  const SkidMarks* skids = GameLogic::SkidMarkStore();
  const ImpactDecalManager* impacts = GameLogic::WorldImpactDecals();
  CORE_LOG(LOG_INFO,
           "battle run: client marks skidDecals %llu skidStrips %u skidFading %u impactDecals %llu impactLive %u "
           "sceneViewFrames %u blowMessages %llu",
           static_cast<unsigned long long>(skids ? skids->DecalsMade() : 0), skids ? skids->StripCount() : 0u,
           skids ? skids->FadingCount() : 0u, static_cast<unsigned long long>(ImpactDecalManager::MadeTotal()),
           impacts ? impacts->Count() : 0u, CameraFrame::SceneViewFrames(),
           static_cast<unsigned long long>(shown.blowMessages));
}

// One key of the driver's, pressed or released through the console when it changes (a key event's
// context, no mouse button): the same road from command to controller to control state.
void DriverPress(DriverKey key, bool down) {
  RunState& r = R();
  if (r.driverState.held[key] == down) return;
  r.driverState.held[key] = down;
  char line[40];
  std::snprintf(line, sizeof line, "%c%s", down ? '+' : '-', kDriverKeys[key]);
  CmdSystem::ExecuteLine(line, InputCommands::MakeContext(InputCommands::kSourceKey, false));
  ++r.driverCommands;
}

void DriverTap(const char* command) {
  CmdSystem::ExecuteLine(command, InputCommands::MakeContext(InputCommands::kSourceKey, false));
  ++R().driverCommands;
}

// The module groups in turn while the car can act: one pressed every kDriverModuleStep seconds and let go
// kDriverModuleHold later; `alive` false (no car, or one held frozen) lets go of a held one.
void DriverModules(f64 now, bool alive) {
  DriverState& d = R().driverState;
  char line[24];
  if (d.moduleGroup && (!alive || now >= d.releaseModule)) {
    std::snprintf(line, sizeof line, "-car_fire %u", d.moduleGroup);
    DriverTap(line);
    d.moduleGroup = 0;
  }
  if (!alive || d.moduleGroup || now < d.nextModule) return;
  const u32 g = d.lastModuleGroup >= kDriverLastModuleGroup ? kDriverFirstModuleGroup : d.lastModuleGroup + 1;
  std::snprintf(line, sizeof line, "+car_fire %u", g);
  DriverTap(line);
  d.moduleGroup = d.lastModuleGroup = g;
  d.releaseModule = now + kDriverModuleHold;
  d.nextModule = now + kDriverModuleStep;
  ++d.modulePresses;
}

// The car lies on its side or roof (null: no car).
bool DriverCarOver(const Car* own) {
  return own && own->GetTransform().rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f)).y < kDriverUpsideDown;
}

// A car on its side or roof: the lifting jack after a moment, again now and then; one that stays over
// is blown up (a car of no use to its player). Null: no car (the watch starts afresh).
void DriverUpright(const Car* own, f64 now) {
  DriverState& d = R().driverState;
  if (d.jackHeld) {
    DriverTap("-car_liftingJack");
    d.jackHeld = false;
  }
  const bool over = DriverCarOver(own);
  if (!over) {
    d.overSince = -1.0;
    d.gaveUp = false;
    return;
  }
  if (d.overSince < 0.0) {
    d.overSince = now;
    d.nextJack = now + kDriverJackAfter;
  }
  if (now - d.overSince > kDriverGiveUp) {
    if (!d.gaveUp) {
      DriverTap("car_suicide");
      d.gaveUp = true;
      ++d.suicides;
    }
    return;
  }
  if (now >= d.nextJack) {
    DriverTap("+car_liftingJack");
    d.jackHeld = true;
    d.nextJack = now + kDriverJackEvery;
    ++d.jacks;
  }
}

// The car's repair as its player starts it: the use key pressed while the car has the repair block,
// is worn and its use action is the repair's, and held until the repair has begun (the preparation
// wants the key held). It shares its key with the lifting jack: nothing is pressed while the car lies
// over or the jack's press is still down. Null: no car (a held key is let go).
void DriverRepair(const Car* own, f64 now) {
  DriverState& d = R().driverState;
  if (!own || own->Handle() != d.repairCar) {
    d.repairCar = own ? own->Handle() : kNoEntityHandle;
    d.wholeParts = 0;
  }
  u32 parts = 0;
  for (u32 i = 0; own && i < own->PartCount(); ++i)
    if (const CarPart* p = own->PartAt(i); p && !p->IsRemoved()) ++parts;
  d.wholeParts = std::max(d.wholeParts, parts);
  const bool over = DriverCarOver(own);
  if (d.repairHeld) {
    const bool begun = own && own->m_repairState == 2;
    if (begun) ++d.repairsBegun;
    if (!own || over || begun || now >= d.releaseRepair) {
      DriverTap("-car_liftingJack");
      d.repairHeld = false;
      d.nextRepair = now + kDriverRepairRest;
    }
    return;
  }
  if (!own || over || d.jackHeld || now < d.nextRepair || !own->m_netBattle.repairActive) return;
  // The car's health as the server last sent it (its health record: a client's copy of a car has no
  // health component of its own to take it).
  const CarBattleRecord& record = own->m_netBattle;
  const f32 health = CarNet::DecodeRange16(record.health, 0.0f, 1.0f) * record.maxHealth;
  const bool worn = health < kDriverRepairWorn * record.maxHealth || parts < d.wholeParts;
  if (!worn || own->GetUseAction() != CarUseAction::StartRepair) return;
  DriverTap("+car_liftingJack");
  d.repairHeld = true;
  d.releaseRepair = now + kDriverRepairHoldMost;
  ++d.repairPresses;
}

// The nearest living car other than `own`, or null.
const Car* NearestOtherCar(const Car& own) {
  const Vec3 at = own.GetTransform().position;
  const Car* best = nullptr;
  f32 bestDistance = 0.0f;
  for (u32 k = 0; k < EntityList::Count(); ++k) {
    EngineEntity* e = EntityList::GetByDenseIndex(k);
    if (!e || e == &own || e->IsRemoved() || !e->IsA(Car::s_class)) continue;
    const Car* car = static_cast<const Car*>(e);
    if (car->IsKilled()) continue;
    const f32 d = OverGround(car->GetTransform().position, at);
    if (!best || d < bestDistance) {
      best = car;
      bestDistance = d;
    }
  }
  return best;
}

void DriverTapCycle::Step(f64 now, f64 every, f64 hold, const char* onCommand, const char* offCommand) {
  if (on && now >= next - every + hold) {
    DriverTap(offCommand);
    on = false;
  } else if (!on && now >= next) {
    DriverTap(onCommand);
    on = true;
    next = now + every;
  }
}

// The observer as a watching user flips through the players: the next one (the spectator key's
// command) at once when the view shows no car, and every kObserverSwitchEvery seconds of game time.
constexpr f64 kObserverSwitchEvery = 8.0;
void ObserveStep() {
  RunState& r = R();
  const f64 now = g_FrameTimer.gameTime;
  const u32 viewed = GameLogic::GetViewedPlayerSlot();
  const bool carInView = viewed < PlayerTable::kSlots && LiveCarOf(viewed) != nullptr;
  if (carInView && now < r.observerNext) return;
  // Without a car in view the key is pressed again once a second, not every frame.
  if (!carInView && now < r.observerRetry) return;
  r.observerRetry = now + 1.0;
  if (carInView) r.observerNext = now + kObserverSwitchEvery;
  DriverTap("cl_toggleSpectatorTarget");
  if (GameLogic::GetViewedPlayerSlot() != viewed) ++r.observerSwitches;
  if (!carInView && LiveCarOf(GameLogic::GetViewedPlayerSlot())) r.observerNext = now + kObserverSwitchEvery;
}

void DriveStep(const BattleNetworkSystem& net) {
  RunState& r = R();
  DriverState& d = r.driverState;
  const f64 now = g_FrameTimer.gameTime;
  if (!d.started) {
    d.started = true;
    d.scope.next = now + kDriverScopeEvery;
    d.zoom.next = now + kDriverZoomEvery;
    d.nextQuickMsg = now + kDriverQuickMsgEvery;
  }
  if (now >= d.nextQuickMsg) {
    DriverTap(kDriverQuickMsgs[d.quickMsgs++ % 4]);
    d.nextQuickMsg = now + kDriverQuickMsgEvery;
  }
  d.zoom.Step(now, kDriverZoomEvery, kDriverZoomFor, "cam_carFarther", "cam_carCloser");
  d.scope.Step(now, kDriverScopeEvery, kDriverScopeFor, "+car_sniperScope", "-car_sniperScope");
  const Car* own = net.ClientNumber() < PlayerTable::kSlots ? LiveCarOf(net.ClientNumber()) : nullptr;
  if (!own) {
    // Dead or not yet in: nothing held, and a fresh start for the stillness watch.
    for (u32 k = 0; k < KEY_COUNT; ++k) DriverPress(static_cast<DriverKey>(k), false);
    DriverModules(now, false);
    // A new car starts its round of module presses from the first group.
    d.lastModuleGroup = kDriverLastModuleGroup;
    d.nextModule = 0.0;
    DriverRepair(nullptr, now);
    DriverUpright(nullptr, now);
    d.progressTime = now;
    d.backOutUntil = -1.0;
    d.drivingOff = false;
    d.holding = false;
    d.blockedSince = -1.0;
    d.triggerUntil = d.triggerDown = -1.0;
    return;
  }
  const Transform& t = own->GetTransform();
  // The connection's round trip, in seconds, on top of what the driver reckons late.
  const f32 roundTrip = std::clamp(net.Ping(), 0.0f, 500.0f) * 0.001f;
  if (OverGround(t.position, d.progressAt) >= 1.0f || !d.held[KEY_FORWARD]) {
    d.progressAt = t.position;
    d.progressTime = now;
  }
  // Towards the nearest other car; near the edge towards the middle, whatever the target.
  const Car* target = NearestOtherCar(*own);
  Vec3 goal = target ? target->GetTransform().position : Vec3(0.0f, 0.0f, 0.0f);
  if (target) {
    if (target->Handle() != d.target) {
      d.target = target->Handle();
      d.targetVelocity = Vec3(0.0f, 0.0f, 0.0f);
    } else if (now > d.targetTime) {
      const Vec3 v = (goal - d.targetAt) * static_cast<f32>(1.0 / (now - d.targetTime));
      d.targetVelocity = d.targetVelocity + (Vec3(v.x, 0.0f, v.z) - d.targetVelocity) * 0.2f;
    }
    d.targetAt = goal;
    d.targetTime = now;
    goal = goal + d.targetVelocity * (kDriverSeenLate + roundTrip + OverGround(goal, t.position) / kDriverShellSpeed);
  }
  const Vec3 sightUp(0.0f, kDriverSightHeight, 0.0f);
  const bool blocked =
      target && CarSightBlocked(*own, t.position + sightUp, target->GetTransform().position + sightUp, target);
  if (!blocked) {
    d.blockedSince = -1.0;
  } else if (d.blockedSince < 0.0) {
    d.blockedSince = now;
  } else if (now - d.blockedSince > kDriverDetourSwap) {
    d.blockedSince = now;
    d.detourSide = -d.detourSide;
  }
  if (blocked) {
    // Round the obstacle: beside the target, square to the line between the cars.
    const Vec3 across = goal - t.position;
    const f32 len = std::sqrt(across.x * across.x + across.z * across.z);
    if (len > 0.1f) goal = goal + Vec3(-across.z, 0.0f, across.x) * (d.detourSide * kDriverDetour / len);
  }
  const f32 apart = OverGround(goal, t.position);
  if (!target || apart > kDriverRoomDistance) d.drivingOff = false;
  else if (apart < kDriverCloseDistance) d.drivingOff = true;
  // Driving off: straight away from the target.
  if (d.drivingOff && apart > 0.1f) goal = t.position + (t.position - goal) * (kDriverRoomDistance / apart);
  const Vec3 facing = t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  const bool nearEdge = (std::fabs(t.position.x) > kDriverEdge && facing.x * t.position.x > 0.0f) ||
                        (std::fabs(t.position.z) > kDriverEdge && facing.z * t.position.z > 0.0f);
  if (nearEdge) {
    goal = Vec3(0.0f, 0.0f, 0.0f);
    d.drivingOff = false;
  }
  // The goal in the car's frame: forward is -z, right is +x.
  const Vec3 local = t.rotation.InverseRotate(goal - t.position);
  // > 0: the goal lies on the side the car's "car_left" steering swings its nose to (the +x side of
  // the car's frame, seen from above with forward -z).
  const f32 heading = std::atan2(local.x, -local.z);
  const f32 distance = std::sqrt(local.x * local.x + local.z * local.z);
  if (d.backOutUntil < now && now - d.progressTime > kDriverStuckTime) {
    d.backOutUntil = now + kDriverBackOut;
    d.progressTime = now + kDriverBackOut;
  }
  const bool backingOut = now < d.backOutUntil;
  if (d.lastHeadingTime >= 0.0 && now > d.lastHeadingTime) {
    f32 change = heading - d.lastHeading;
    if (change > 3.14159265f) change -= 6.2831853f;
    if (change < -3.14159265f) change += 6.2831853f;
    const f32 rate = change / static_cast<f32>(now - d.lastHeadingTime);
    d.headingRate += (rate - d.headingRate) * 0.3f;
  }
  d.lastHeading = heading;
  d.lastHeadingTime = now;
  const f32 ahead = std::fabs(heading) < 1.5f ? heading + d.headingRate * (kDriverSteerLead + roundTrip) : heading;
  const f64 share = std::min(1.0, static_cast<f64>(std::fabs(ahead)) / kDriverFullLock);
  const bool turn = std::fabs(ahead) > kDriverSteerDeadZone && std::fmod(now, kDriverSteerCycle) < share * kDriverSteerCycle;
  // Backing out, the wheels turn the other way round: the nose still swings towards the goal.
  const bool right = turn && ((ahead < 0.0f) != backingOut);
  DriverPress(KEY_LEFT, turn && !right);
  DriverPress(KEY_RIGHT, turn && right);
  if (!target || blocked || d.drivingOff || nearEdge || backingOut || distance > kDriverHoldRange ||
      std::fabs(heading) > kDriverHoldLoose)
    d.holding = false;
  else if (std::fabs(heading) < kDriverHoldTight)
    d.holding = true;
  const f32 rolling = Dot(const_cast<Car*>(own)->GetLinearVelocity(), t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)));
  DriverPress(KEY_REVERSE, backingOut || (d.holding && rolling > 0.5f));
  DriverPress(KEY_FORWARD, !backingOut && !d.holding);
  const f32 fireAngle = std::min(kDriverFireAngleMost, std::atan2(kDriverFireMiss, distance));
  const bool aimed = target && !blocked && !nearEdge && !d.drivingOff && std::fabs(heading) < fireAngle &&
                     distance < kDriverFireRange;
  if (aimed) d.triggerUntil = now + kDriverTriggerHold;
  bool fire = aimed || (target && !blocked && now < d.triggerUntil);
  if (!fire) {
    d.triggerDown = -1.0;
  } else if (d.triggerDown < 0.0) {
    d.triggerDown = now;
  } else if (now - d.triggerDown > kDriverTriggerHold) {
    // The moment's release; pressed again once it has passed.
    fire = now - d.triggerDown > kDriverTriggerHold + kDriverTriggerRest;
    if (fire) d.triggerDown = now;
  }
  DriverPress(KEY_FIRE, fire);
  // A car held frozen before the battle starts takes no module press: the first round begins as it is let go.
  DriverModules(now, !own->m_frozen);
  DriverRepair(own, now);
  DriverUpright(own, now);
}

// The controls kind's payload: every field of the car control at the far end of what its code can
// carry (axis and angle bytes 255, vectors 2^31 m long, the aim point at its largest, ids that name
// nothing, a mode and layouts no client has), the camera 65 km off; `variant` alternates the ends so
// that each state differs from the last. NaN and infinities have no code on the wire: a client's own
// writer turns them into these ends or zero, so these are the most a peer can put there.
u32 g_hostileVariant = 0;
u32 g_hostileSlot = 0;
void HostileControlsPayload(BitStreamDelta& d) {
  const bool high = (g_hostileVariant & 1u) != 0;
  const u8 end = high ? 0xFF : 0x00;
  for (u32 i = 0; i < 5; ++i) d.WriteU8(end);
  d.WriteU8(end);
  d.WriteU8(end);
  d.WriteU8(end);
  const u64 longest = (u64(31) << 43) | (u64(0x3FFF) << 29) | (high ? 0x7FFFu : 0u);
  d.Write48(longest);
  d.Write48(longest);
  d.WriteVarUInt32(0xFFFFFFFFu);
  d.Write48(high ? 0xFFFFFFFFFFFFull : 0x0000ull);
  d.WriteU8(0xFF);
  for (u32 i = 0; i < 9; ++i) d.WriteBool(high);
  d.WriteU16(high ? 0xFFFF : 0);
  d.WriteBool(high);
  d.WriteBool(high);
  for (u32 i = 0; i < 4; ++i) d.WriteBool(high);
  d.WriteU8(0xFF);
  d.WriteU8(0xFF);
  d.WriteVarUInt32(0xFFFFFFFFu);
  d.WriteVarUInt32(high ? 0x7FFFFFFFu : 0xFFFFFFFEu);
  d.WriteU8(0xFF);
  DvCharacterControlState().Write(d);
  d.WriteDelta64(high ? 0xFFFFFFFFFFFFFFFFull : 0xFFFF000000000000ull);
  d.WriteUInt32(0xFFFFFFFFu);
  d.WriteU8(u8(g_hostileSlot));
  d.WriteBool(high);
}

void HostileControls(BattleNetworkSystem& net) {
  RunState& r = R();
  ControlTransport* controls = ControlTransport::Current();
  if (!controls) return;
  const f64 now = g_FrameTimer.realTime;
  g_hostileSlot = net.ClientNumber() < ControlTransport::kClients ? net.ClientNumber() : 0u;
  // Out-of-range values, ten states a frame, through the client's own numbering (the server
  // acknowledges what it takes, so the stream stays the client's).
  ControlTransport::Payload own = controls->GetPayload();
  ControlTransport::Payload extreme = own;
  extreme.write = &HostileControlsPayload;
  controls->SetPayload(extreme);
  for (u32 k = 0; k < kHostileStatesPerFrame; ++k) {
    ++g_hostileVariant;
    if (controls->CL_SendControl(net, now)) ++r.hostileSent;
  }
  controls->SetPayload(own);
  // A number far ahead of the acknowledged base, and one far behind the newest state.
  const u32 acked = controls->AckedNumber(0, 0), newest = controls->NewestNumber(0, 0);
  if (acked != 0) {
    BitStream ahead;
    ahead.WriteU8(ControlTransport::kControlId);
    ahead.WriteVarUInt32(acked);
    ahead.WriteVarUInt32(1u << 20);
    ahead.WriteBool(false);
    net.SendToServer(ahead, 0, kNetUnreliableSequenced);
    ++r.hostileSent;
  }
  if (newest != 0) {
    BitStream behind;
    behind.WriteU8(ControlTransport::kControlId);
    behind.WriteVarUInt32(0);
    behind.WriteVarUInt32(newest - (1u << 20) == 0 ? 1u : newest - (1u << 20));
    behind.WriteBool(false);
    net.SendToServer(behind, 0, kNetUnreliableSequenced);
    ++r.hostileSent;
  }
  // Tick values far ahead of and far behind the server's ticks.
  const u32 tick = u32(g_FrameTimer.frameCounter);
  if (controls->CL_SendTick(net, (g_hostileVariant & 2u) ? tick + (1u << 30) : tick - (1u << 30), now)) ++r.hostileSent;
}

// The hostile client's messages of this frame.
void HostileStep(BattleNetworkSystem& net) {
  RunState& r = R();
  switch (r.hostile) {
    case HOSTILE_REPLAY: {
      // Control state number 1 against no base, written as the client wrote its first: the server holds
      // it (or a newer one) from the client's own stream, so every copy is a replay.
      const ControlTransport* controls = ControlTransport::Current();
      if (!controls || controls->NewestNumber(0, 0) < 2) return;
      BitStream message, copy;
      message.WriteU8(ControlTransport::kControlId);
      message.WriteVarUInt32(0);
      message.WriteVarUInt32(1);
      message.WriteBool(false);
      copy.WriteBool(false);
      BitStreamDelta d(nullptr, &copy, &message, nullptr);
      if (controls->GetPayload().write) controls->GetPayload().write(d);
      if (d.failed) return;
      net.SendToServer(message, 0, kNetUnreliableSequenced);
      ++r.hostileSent;
      break;
    }
    case HOSTILE_CLAIM: {
      const u32 own = net.ClientNumber();
      const u32 other = own == 0 ? 1u : 0u;
      BitStream message;
      message.WriteU8(GameMessages::kPlayerCommand);
      message.WriteU8(u8(other));
      message.WriteU8(kCarCmdSuicide);
      net.SendToServer(message, 0, kNetReliableOrdered);
      ++r.hostileSent;
      break;
    }
    case HOSTILE_FLOOD:
      if (!UiGameRpc::Running()) return;
      // A call nobody declared: were it let through, the server would answer each one.
      for (u32 k = 0; k < kFloodCallsPerFrame; ++k) {
        BitStream request;
        UiGameRpc::BeginRequest(request, 0x686f7374u);
        (void)UiGameRpc::SendRequest(request);
        ++r.hostileSent;
      }
      break;
    case HOSTILE_CONTROLS:
      HostileControls(net);
      break;
    case HOSTILE_NONE:
      break;
  }
}

void BeginEnding(BattleNetworkSystem& net) {
  RunState& r = R();
  BattleRun::LogFigures();
  if (r.stopping)
    CORE_LOG(LOG_INFO, "battle run: the server stops; the clients are let go (GAME_SHUTDOWN)");
  else
    CORE_LOG(LOG_INFO, "battle run: the battle time of %.1f s is over; the clients are let go", r.battleTime);
  for (u32 i = 0; i < BattleNetworkSystem::kMaxSessions; ++i)
    if (net.IsClientConnected(i)) net.DisconnectClient(i, r.stopping ? GAME_SHUTDOWN : GAME_FINISHED);
  r.phase = PHASE_ENDING;
  r.endStart = g_FrameTimer.realTime;
}

}  // namespace

namespace BattleRun {

bool Start() {
  RunState& r = R();
  BattleNetworkSystem* net = GameNetwork();
  StringView target;
  const bool server = CurrentProgramKind() == PROGRAM_KIND_DEDICATED_SERVER;
  const bool client = CommandLine::HasArg(StringView("-connect"));
  if (!server && !client) return false;
  if (client && !ArgText("-connect", target)) {
    Refuse("client: -connect takes the server's address, <host>:<port>");
    return true;
  }
  if (!net) {
    Refuse("battle run: no network system in this process");
    return true;
  }
  r.phase = PHASE_WAITING;
  // The server's behaviour trees count what they run, for the summary.
  if (server) BehaviorRunFigures::Enable();
  if (server) return StartServer(*net);
  return StartClient(*net, target);
}

// True while the battle runs: until its rules leave the active state or, without battle rules, until the
// run's battle time (a client, which has none, until its connection ends).
bool BattleGoing() {
  if (const GameplayRules_Kep* rules = GameplayRules_Kep::Current(); rules && rules->gameplayType != Rules::MODE_NONE)
    return rules->BattleStateId() < Rules::BATTLE_FINISH;
  return R().battleTime <= 0.0 || LevelGameTime() < R().battleTime;
}

void OnFrameEnd(f64 frameSeconds) {
  RunState& r = R();
  if (r.role == ROLE_NONE) return;
  BattleNetworkSystem* net = GameNetwork();
  const bool level = GameLogic::IsInitialised() && GameLogic::LevelActive() && GameLogic::IsNetworked();
  if (r.phase == PHASE_WAITING && level) {
    r.phase = PHASE_RUNNING;
    r.levelStart = g_FrameTimer.gameTime;
    CORE_LOG(LOG_INFO, "battle run: level running as %s", r.role == ROLE_SERVER ? "server" : "client");
  }
  if (r.role == ROLE_SERVER && StopSignal::Requested() && !r.stopping && r.phase != PHASE_DONE) {
    // A stop signal ends the battle through its rules (finish reason "dsfarm_disconnect"), then the
    // clients are told the server shuts down and the process quits with 0 once they are gone.
    r.stopping = true;
    r.stopStart = g_FrameTimer.realTime;
    CORE_LOG(LOG_INFO, "dedicated server: stop signal received; the battle ends");
    if (GameplayRules_Kep* rules = GameplayRules_Kep::Current(); rules && rules->gameplayType != Rules::MODE_NONE)
      rules->SV_StopBattle();
    if (r.phase == PHASE_WAITING) {
      CORE_LOG(LOG_INFO, "battle run: server done");
      r.phase = PHASE_DONE;
      PostQuitEvent(0);
      return;
    }
  }
  if (r.phase == PHASE_RUNNING && r.role == ROLE_SERVER) {
    if (net) ServeCars(*net);
    ++r.ticks.ticks;
    r.ticks.sum += frameSeconds;
    if (frameSeconds > r.ticks.largest) r.ticks.largest = frameSeconds;
    if (frameSeconds > r.tickBudget) ++r.overBudgetTicks;
    if (BattleGoing()) r.cpu.Step();
    r.allocs.Step(LevelGameTime(), BattleGoing());
    if (const CinematicNetState* cinematics = CinematicNetState::Get()) ServerCinematics() = cinematics->Figures();
    SampleAnimation();
    if (const GameplayRules_Kep* rules = GameplayRules_Kep::Current(); rules && rules->gameplayType != Rules::MODE_NONE) {
      // A battle mode ends the battle by its own rules (its timer is the run's battle time); a mode
      // that has not ended long after that time is a failure of the run.
      const bool over = rules->BattleStateId() >= Rules::BATTLE_FINALIZED;
      const bool late = r.battleTime > 0.0 && LevelGameTime() >= r.battleTime + kRulesGrace;
      if (late && !over) CORE_LOG(LOG_ERROR, "battle run: the battle rules did not end the battle in time");
      // A stopping server does not wait out the rules' debriefing: their finish has been written.
      const bool stopDone = r.stopping && g_FrameTimer.realTime - r.stopStart > kStopGrace;
      if (stopDone && !over) CORE_LOG(LOG_INFO, "battle run: stopping without the rules' debriefing");
      if (net && (over || late || stopDone)) {
        r.rulesEnded = over;
        BeginEnding(*net);
      }
    } else if (net && (r.stopping || (r.battleTime > 0.0 && LevelGameTime() >= r.battleTime))) {
      BeginEnding(*net);
    }
  } else if (r.phase == PHASE_ENDING) {
    const bool open = net && net->HasActiveSessions();
    if (!open || g_FrameTimer.realTime - r.endStart > kEndGrace) {
      if (open) CORE_LOG(LOG_WARNING, "battle run: sessions still open after %.0f s; quitting", kEndGrace);
      CORE_LOG(LOG_INFO, "battle run: server done");
      r.phase = PHASE_DONE;
      PostQuitEvent(0);
    }
  }
  if (r.role == ROLE_CLIENT && net && net->CL_IsPlaying() && r.phase == PHASE_RUNNING) {
    r.wasConnected = true;
    if (r.driver) DriveStep(*net);
    if (r.observer) ObserveStep();
    if (r.hostile != HOSTILE_NONE) HostileStep(*net);
    TakeClientSample(*net);
    WatchCars(*net);
    if (const GameplayRules_Kep* rules = GameplayRules_Kep::Current()) Music().Watch(*rules);
    if (BattleGoing()) r.cpu.Step();
    r.allocs.Step(LevelGameTime(), BattleGoing());
  }
}

void OnClientDisconnected(u32 reason) {
  RunState& r = R();
  if (r.role != ROLE_CLIENT || r.phase == PHASE_DONE) return;
  LogFigures();
  // A server that shuts down ends the battle for its clients as its end does.
  const bool finished = (reason == GAME_FINISHED || reason == GAME_SHUTDOWN) && r.wasConnected;
  CORE_LOG(LOG_INFO, "battle run: client done (%s)", DisconnectReasonName(reason));
  if (!finished) CORE_LOG(LOG_ERROR, "battle run: the battle connection ended before the battle did (%s)",
                          DisconnectReasonName(reason));
  r.phase = PHASE_DONE;
  PostQuitEvent(finished ? 0 : 1);
}

void LogFigures() {
  RunState& r = R();
  if (r.logged || r.role == ROLE_NONE) return;
  BattleNetworkSystem* net = GameNetwork();
  if (!net) return;
  r.logged = true;
  if (r.role == ROLE_SERVER)
    LogServerFigures(*net);
  else
    LogClientFigures();
}

void Stop() {
  RunState& r = R();
  if (r.servicesInstalled && DSServices::Get() == &r.services) DSServices::Set(nullptr);
  r.servicesInstalled = false;
  r.services.expectedClients = 0;
  if (r.role == ROLE_SERVER) StopSignal::Remove();
  r.role = ROLE_NONE;
  r.phase = PHASE_WAITING;
  r.ticks = TickFigures();
  r.cpu = CpuFigures();
  r.battleTime = r.levelStart = r.endStart = r.stopStart = 0.0;
  r.logged = r.wasConnected = r.driver = r.stopping = false;
  r.hostile = HOSTILE_NONE;
  r.hostileSent = 0;
  r.observer = false;
  r.observerNext = r.observerRetry = 0.0;
  r.observerSwitches = 0;
  WeaponShotTracker::ClearPlayerHits();
  r.driverState = DriverState();
  r.driverCommands = 0;
  if (r.designInstalled && PlayerManager::Hooks().localDesign == &RunDesign) PlayerManager::Hooks().localDesign = r.localDesign;
  r.designInstalled = false;
  r.localDesign = nullptr;
  r.design.Clear();
  ResetQuests();
  for (CarTrack& t : r.cars) t = CarTrack();
  r.carsSeen = 0;
  r.rulesTimerSet = r.rulesEnded = false;
  r.activeStart = r.activeEnd = -1.0;
  r.overBudgetTicks = 0;
  r.tickBudget = kTickBudget;
  r.allocs = AllocFigures();
  for (BattleBotFigures& b : r.bots) b = BattleBotFigures();
  r.mobs = BattleBotFigures();
  r.mobCarsMost = 0;
  Sample() = ClientSample();
}

const TickFigures& Ticks() { return R().ticks; }

f64 LevelGameTime() {
  const RunState& r = R();
  return r.phase == PHASE_WAITING ? 0.0 : g_FrameTimer.gameTime - r.levelStart;
}

}  // namespace BattleRun
