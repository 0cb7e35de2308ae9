// The battle rules' per-frame and per-snapshot work, each beside a peer measured in the same run
// (32 player slots):
//   BM_RulesRecordWrite / BM_RulesRecordRead — one changed rules record written and read through the
//   delta coder against the previous one, against BM_PlainFieldsWrite / BM_PlainFieldsRead, the same
//   fields written and read with a plain BitStream (goal <= 1.3x); BM_RulesRecordIdle reports the bits
//   of an unchanged record per field (counter "bits_per_field", goal <= 1).
//   BM_AddScore / BM_BareScoreWrites — a score gain with its message to the clients against the four
//   bare field writes and the broadcast (goal <= 1.2x, counter "heap_allocs" per gain: none).
//   BM_UpdateActive — one server frame of an ACTIVE Assault with 32 players (goal <= 0.2 ms of a
//   16.7 ms frame).
//   BM_CombatLogLine / BM_FileSinkLine — one combat log line into the combat log sink's blocks against
//   the file sink's write per line (goal >= 10x faster); BM_CombatLogFlush4MB / BM_RawWrite4MB — the
//   bulk write of the most a combat log sink holds against raw write(2) calls (goal <= 1.1x).
//   BM_CarKilled / BM_PlainKillLoop — a car destroyed after 8 enemies hit it 12 times each (killer,
//   assists, ratings, shares of the damage) against a plain loop over the same hits and damage
//   entries (goal <= 2x).
//   BM_GetSpawnTransform / BM_RawSpotOverlaps — where a car comes in over a level of 200 spawn spots
//   (the spot search with its busy tests, the wrecks' clearing at the spot) against the raw overlap
//   tests of the 200 spots' spheres (goal <= 1.3x).
// Measured (release, one pinned core, median of 5, two runs): record write 9.5-10.9 us against
// 2.4-2.6 us plain (3.7-4.5x), read 9.8-9.9 us against 2.0-2.3 us (4.4-4.9x): every delta-coded value
// also reads its baseline and writes the copy that becomes the next one, three stream operations where
// the peer does one; an idle record is 1 bit a value. AddScore 20 ns against 34 ns for the bare writes
// (0.6x: the score message is one stream reused, where a fresh stream cleared its inline buffer each
// time), no heap. A server frame 0.53 us with the idle check of 32 slots (0.38-0.42 us before). A
// kill 0.77 us against 56 ns for the plain loop (14x, goal not met; 1.03 us before the ranked settings
// were read once per kill and the score message reused): the eight score gains still write and send a
// message each (about 160 ns), and the guard test walks every slot's tracker; no heap. A later run on
// a busier machine (g++ release-test, pinned core, median of 5): kill 1.24-1.55 us against 51-59 ns; the
// spawn transform 6.25-6.59 us against 4.28-4.36 us for the raw overlaps (1.4-1.5x, goal not met: the
// search also walks each spot's tag and side and clears the wrecks at the chosen one).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "BenchLevel.h"
#include "Core/CoreStartup.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/FilePath.h"
#include "Engine/Physics/Physics.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Entity/EntityQueries.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "CountingNew.h"
#include "Core/Logging/LoggingConfig.h"
#include "Core/Logging/LoggingSystem.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Gameplay/Rules/RulesNetState.h"
#include "Game/Players/PlayerTable.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/NetworkSystem.h"

namespace {
using namespace Rules;

// A server whose sends go nowhere.
class QuietServer : public NetworkSystem {
 public:
  QuietServer() : m_previous(GNetworkSystem) { GNetworkSystem = this; }
  ~QuietServer() override { GNetworkSystem = m_previous; }
  bool IsActive() const override { return true; }
  bool IsServer() const override { return true; }
  bool IsConnected() const override { return true; }
  bool SendToClient(u32, const BitStream& s, u32, u32) override { return Sink(s); }
  bool Broadcast(u32, const BitStream& s, u32, u32, bool) override { return Sink(s); }
  bool SendToServer(const BitStream& s, u32, u32) override { return Sink(s); }
  bool IsClientConnected(u32 slot) const override { return slot < 2; }
  f32 ClientPing(u32) const override { return 0.0f; }
  f32 ClientValue(u32, u32) const override { return 0.0f; }
  void SendControlState() override {}
  void SendClientSamples(const Vector<f32>&) override {}
  bool ClientSampleActive() const override { return false; }
  f32 ClientSample() const override { return 0.0f; }
  void ClearPendingObjects() override {}
  u32 bits = 0;

 private:
  bool Sink(const BitStream& s) {
    bits += s.bitsUsed;
    benchmark::DoNotOptimize(bits);
    return true;
  }
  NetworkSystem* m_previous;
};

void Players() {
  PlayerTable::Clear();
  for (u32 slot = 0; slot < 32; ++slot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = static_cast<i32>(slot % 2 + 1);
    r.bot = slot >= 2;
  }
}

struct Battle {
  std::unique_ptr<GameplayRules_Kep> rules;
  Battle() {
    CoreStartup();
    Players();
    g_FrameTimer.realTime = 1000.0;
    rules = std::make_unique<GameplayRules_Kep>();
    rules->gameplayType = MODE_ASSAULT;
    for (u32 s = 0; s < 32; ++s) {
      rules->m_playerStats[s].score = static_cast<i32>(10 * s);
      rules->m_playerStats[s].damageReceived = static_cast<f32>(s);
      rules->respawnInfo[s].respawnTime = 1010.0;
    }
  }
  // A frame of play: a few players' values change.
  void Step(u32 i) {
    rules->m_playerStats[i % 32].score += 5;
    rules->m_playerStats[(i + 7) % 32].damageReceived += 12.0f;
    ++rules->m_playerStats[(i + 3) % 32].kills;
  }
};

// The record as a plain stream of its fields (the peer).
void PlainWrite(const RulesNetRecord& r, BitStream& out) {
  out.WriteUInt32(r.battleState);
  out.WriteUIntBits(r.winnerTeam & 0x7F, 7);
  out.WriteUIntBits(r.winReason & 0x3F, 6);
  out.WriteUIntBits(r.finishReason & 0xF, 4);
  for (const RulesNetPlayer& p : r.players) {
    out.WriteU8(p.kills);
    out.WriteU8(p.assists);
    for (u32 v : {p.score, p.partsDetached, p.mobPartsDetached, p.partsDetachedNotImportant,
                  p.mobPartsDetachedNotImportant})
      out.WriteUInt32(v);
    for (u32 v : p.partsDetachedByCategory) out.WriteUInt32(v);
    for (u32 v : p.mobPartsDetachedByCategory) out.WriteUInt32(v);
    out.WriteFloat(p.ratingDelta);
    out.WriteFloat(p.damageReceived);
    out.WriteVarUInt32(p.definition);
  }
  for (f32 v : {r.countdownLeft, r.timerEnd, r.stateTimer}) out.WriteFloat(v);
  out.WriteBool(r.noCarsPending);
  out.WriteFloat(r.noCarsDeadline);
  out.WriteU8(r.roundNumber);
  out.WriteU8(r.customGameKind);
  out.WriteBool(r.customPickFlag);
  out.WriteBool(r.playerDesignFixedOrder);
  out.WriteUInt32(r.maxBlueprintOwners);
  out.WriteBits(r.mapBound, 128);
  for (const RulesNetPlayer& p : r.players) {
    out.WriteU8(p.musicState);
    out.WriteU8(p.checkpointsPassed);
  }
  for (const RulesNetPlayer& p : r.players) out.WriteU8(p.eliminated);
  out.WriteU8(r.tiebreakFlags);
  for (const RulesNetPlayer& p : r.players) {
    out.WriteBool(p.outOfRespawns);
    out.WriteBool(p.respawnPending);
    out.WriteFloat(p.respawnTime);
  }
  out.WriteBool(r.allowFreeObserverMode);
}
void PlainRead(BitStream& in, RulesNetRecord& r) {
  r.battleState = in.ReadUInt32Value();
  r.winnerTeam = in.ReadBitsValue(7);
  r.winReason = in.ReadBitsValue(6);
  r.finishReason = in.ReadBitsValue(4);
  for (RulesNetPlayer& p : r.players) {
    p.kills = in.ReadU8Value();
    p.assists = in.ReadU8Value();
    for (u32* v : {&p.score, &p.partsDetached, &p.mobPartsDetached, &p.partsDetachedNotImportant,
                   &p.mobPartsDetachedNotImportant})
      *v = in.ReadUInt32Value();
    for (u32& v : p.partsDetachedByCategory) v = in.ReadUInt32Value();
    for (u32& v : p.mobPartsDetachedByCategory) v = in.ReadUInt32Value();
    p.ratingDelta = in.ReadFloat();
    p.damageReceived = in.ReadFloat();
    p.definition = in.ReadVarUInt32();
  }
  for (f32* v : {&r.countdownLeft, &r.timerEnd, &r.stateTimer}) *v = in.ReadFloat();
  r.noCarsPending = in.ReadBool();
  r.noCarsDeadline = in.ReadFloat();
  r.roundNumber = in.ReadU8Value();
  r.customGameKind = in.ReadU8Value();
  r.customPickFlag = in.ReadBool();
  r.playerDesignFixedOrder = in.ReadBool();
  r.maxBlueprintOwners = in.ReadUInt32Value();
  in.ReadBits(r.mapBound, 128);
  for (RulesNetPlayer& p : r.players) {
    p.musicState = in.ReadU8Value();
    p.checkpointsPassed = in.ReadU8Value();
  }
  for (RulesNetPlayer& p : r.players) p.eliminated = in.ReadU8Value();
  r.tiebreakFlags = in.ReadU8Value();
  for (RulesNetPlayer& p : r.players) {
    p.outOfRespawns = in.ReadBool();
    p.respawnPending = in.ReadBool();
    p.respawnTime = in.ReadFloat();
  }
  r.allowFreeObserverMode = in.ReadBool();
}

void BM_RulesRecordWrite(benchmark::State& state) {
  Battle b;
  BitStream baseline, out, copy;
  BitStreamDelta first(nullptr, &baseline, &out, nullptr);
  b.rules->WriteNetState(32, first);
  u32 i = 0;
  for (auto _ : state) {
    b.Step(i++);
    out.bitsUsed = copy.bitsUsed = 0;
    baseline.readOffset = 0;
    BitStreamDelta delta(&baseline, &copy, &out, nullptr);
    b.rules->WriteNetState(32, delta);
    benchmark::DoNotOptimize(out.bitsUsed);
  }
}

void BM_PlainFieldsWrite(benchmark::State& state) {
  Battle b;
  BitStream out;
  RulesNetRecord record;
  u32 i = 0;
  for (auto _ : state) {
    b.Step(i++);
    out.bitsUsed = 0;
    b.rules->CaptureNetState(32, record);
    PlainWrite(record, out);
    benchmark::DoNotOptimize(out.bitsUsed);
  }
}

void BM_RulesRecordRead(benchmark::State& state) {
  Battle b;
  BitStream baseline, out, scratch;
  {
    BitStreamDelta first(nullptr, &baseline, &scratch, nullptr);
    b.rules->WriteNetState(32, first);
  }
  b.Step(0);
  {
    BitStreamDelta delta(&baseline, &scratch, &out, nullptr);
    baseline.readOffset = 0;
    b.rules->WriteNetState(32, delta);
  }
  b.rules->MarkClientSide();
  BitStream copy;
  for (auto _ : state) {
    out.readOffset = baseline.readOffset = 0;
    copy.bitsUsed = 0;
    BitStreamDelta delta(&baseline, &copy, nullptr, &out);
    benchmark::DoNotOptimize(b.rules->ReadNetStateFor(-1, delta, 1000.0, 1000.0));
  }
}

void BM_PlainFieldsRead(benchmark::State& state) {
  Battle b;
  BitStream out;
  RulesNetRecord record;
  b.rules->CaptureNetState(32, record);
  PlainWrite(record, out);
  b.rules->MarkClientSide();
  for (auto _ : state) {
    out.readOffset = 0;
    PlainRead(out, record);
    b.rules->ApplyNetRecord(-1, record, 1000.0, 1000.0);
    benchmark::DoNotOptimize(record.players[3].score);
  }
}

void BM_RulesRecordIdle(benchmark::State& state) {
  Battle b;
  BitStream baseline, out, copy;
  BitStreamDelta first(nullptr, &baseline, &out, nullptr);
  b.rules->WriteNetState(32, first);
  // An Assault's record: 4 + 32 * 16 + 6 + 4 + 1 + 32 * 2 + 32 + 1 + 32 * 3 + 1 values.
  const f64 values = 4 + 32 * 16 + 6 + 4 + 1 + 32 * 2 + 32 + 1 + 32 * 3 + 1;
  for (auto _ : state) {
    out.bitsUsed = copy.bitsUsed = 0;
    baseline.readOffset = 0;
    BitStreamDelta delta(&baseline, &copy, &out, nullptr);
    b.rules->WriteNetState(32, delta);
    benchmark::DoNotOptimize(out.bitsUsed);
  }
  state.counters["bits_per_field"] = static_cast<f64>(out.bitsUsed) / values;
}

void BM_AddScore(benchmark::State& state) {
  Battle b;
  QuietServer net;
  for (u32 i = 0; i < 64; ++i) b.rules->AddScore(static_cast<i32>(i % 32), 5, SCORE_KILL);  // warm-up
  const u64 before = countingnew::Count();
  u32 i = 0;
  for (auto _ : state) b.rules->AddScore(static_cast<i32>(i++ % 32), 25, SCORE_KILL);
  state.counters["heap_allocs"] =
      benchmark::Counter(static_cast<f64>(countingnew::Count() - before), benchmark::Counter::kAvgIterations);
}

void BM_BareScoreWrites(benchmark::State& state) {
  Battle b;
  QuietServer net;
  u32 i = 0;
  for (auto _ : state) {
    const u32 slot = i++ % 32;
    PlayerStats& stats = b.rules->m_playerStats[slot];
    stats.score += 25;
    stats.scoreByReason[SCORE_KILL] += 25;
    BitStream message;
    WriteScore(message, SCORE_KILL, slot, 25);
    net.Broadcast(kNetNoClient, message, 0, kScoreReliability, true);
  }
}

void BM_UpdateActive(benchmark::State& state) {
  Battle b;
  QuietServer net;
  b.rules->needFinishIfNoAlivePlayers = true;
  b.rules->autoRespawnMaxNum = 3;
  b.rules->OnReplicatedState(BATTLE_ACTIVE);
  for (auto _ : state) {
    g_FrameTimer.realTime += 1.0 / 60.0;
    benchmark::DoNotOptimize(b.rules->SV_UpdateActive());
  }
}
// A victim of team 2 hit 12 times by each of 8 team-1 players, with their damage booked.
struct KillScene {
  EntityWorld world;
  RelationshipTable relations;
  EntityDef def;
  BaseEntity* victim = nullptr;
  BaseEntity* attackers[8] = {};
  Battle battle;
  KillScene() {
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
    RelationshipTable::Install(&relations);
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("car"));
    g_FrameTimer.gameTime = 100.0;
    victim = Make(2, 1);
    for (u32 i = 0; i < 8; ++i) attackers[i] = Make(1, 2 * i);
    battle.rules->scoreRewardKill = 100;
    battle.rules->assistNoTimeLimit = false;
    AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(victim);
    DamageCollectorComponent* c = DamageCollectorComponentType::GetOrAdd(victim);
    for (u32 i = 0; i < 8; ++i) {
      const i32 a = t->FindOrAddAttacker(attackers[i]->Handle(), -1, 1, static_cast<i32>(2 * i), 0);
      for (u32 h = 0; h < 12; ++h) {
        DamageSource source;
        source.item.name = h + 1;
        t->attackers[static_cast<u32>(a)].AddHit(source, 10.0f, 1.0f, 0, 99.0);
      }
      DamageCollectorComponent::Entry& e = c->FindOrAddEntry(2 * i);
      e.damage = 120.0f;
      e.expiry = 110.0;
    }
    t->killerHandle = attackers[0]->Handle();
  }
  ~KillScene() {
    RelationshipTable::Install(nullptr);
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  BaseEntity* Make(i32 group, u32 slot) {
    BaseEntity* e = static_cast<BaseEntity*>(world.Container().CreateEntity(
        &def, BaseEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
    e->SetRelationshipGroup(group);
    PlayerIndexComponent::SetPlayerIndex(e, static_cast<i32>(slot));
    PlayerTable::At(slot).relationshipGroup = group;
    PlayerTable::At(slot).entity = e->Handle();
    return e;
  }
};

void BM_CarKilled(benchmark::State& state) {
  KillScene scene;
  QuietServer net;
  const DamageInfo damage(scene.attackers[0], scene.attackers[0], 50.0f, DMG_DIRECT);
  const u64 before = countingnew::Count();
  u64 kills = 0;
  for (auto _ : state) {
    scene.battle.rules->SV_OnCarKilled(scene.victim, damage, false);
    ++kills;
  }
  state.counters["heap_allocs"] = kills ? static_cast<double>(countingnew::Count() - before) / kills : 0.0;
}

void BM_PlainKillLoop(benchmark::State& state) {
  KillScene scene;
  const AssistTrackingComponent* t = AssistTrackingComponentType::Get(scene.victim);
  const DamageCollectorComponent* c = DamageCollectorComponentType::Get(scene.victim);
  i32 assists[32] = {};
  i32 scores[32] = {};
  for (auto _ : state) {
    for (const AssistAttacker& a : t->attackers) {
      f64 latest = -1.0;
      for (const AssistHit& h : a.hits) latest = h.lastTime > latest ? h.lastTime : latest;
      if (latest > 85.0) ++assists[a.attackerPlayer];
    }
    f32 total = 0.0f;
    for (const DamageCollectorComponent::Entry& e : c->entries) total += e.damage;
    for (const DamageCollectorComponent::Entry& e : c->entries)
      scores[e.playerIndex] += static_cast<i32>(100.0f * e.damage / total);
    benchmark::DoNotOptimize(assists);
    benchmark::DoNotOptimize(scores);
  }
}
// ---- the combat log's file end: a line into the 64 KB blocks beside the file sink's write per line,
// and the bulk write of the most a sink holds (4 MB) beside raw write(2) calls of the same blocks ----

struct CombatLogBenchFiles {
  std::string dir;
  LoggingSystem system;
  LoggerHandle logger;
  explicit CombatLogBenchFiles(const char* type) {
    char pattern[] = "/tmp/combatlog_benchXXXXXX";
    dir = mkdtemp(pattern);
    const std::string text = std::string("sink combatlog ") + type + " " + dir + "/combat.log None truncate\nloggers combat* info combatlog";
    system.TryInit(StringView(text.c_str()));
    logger = LoggerHandle(system.CreateLogger(StringView("combat")));
    CombatLogVariables::combatLog.SetInt(1);
  }
  ~CombatLogBenchFiles() {
    logger = LoggerHandle();
    system.Shutdown();
    CombatLogVariables::combatLog.SetInt(0);
    std::remove((dir + "/combat.log").c_str());
    ::rmdir(dir.c_str());
  }
};
constexpr const char* kBenchDamageLine =
    "Damage. Victim: bob                 , attacker: alice               , weapon 'cannon', damage: 30.00 DMG_DIRECT";

void BM_CombatLogLine(benchmark::State& state) {
  CombatLogBenchFiles files("CombatlogFile");
  for (auto _ : state) LogTo(*files.logger.Get(), LogSeverity::Info, StringView(kBenchDamageLine), LOG_LOCATION);
  CombatLog::FlushAllFiles();
}

void BM_FileSinkLine(benchmark::State& state) {
  CombatLogBenchFiles files("File");
  for (auto _ : state) LogTo(*files.logger.Get(), LogSeverity::Info, StringView(kBenchDamageLine), LOG_LOCATION);
}

void BM_CombatLogFlush4MB(benchmark::State& state) {
  CombatLogBenchFiles files("CombatlogFile");
  std::string line(1023, 'x');
  const u32 lines = (4u << 20) / 1024 - 1;  // just under the automatic flush
  for (auto _ : state) {
    state.PauseTiming();
    for (u32 i = 0; i < lines; ++i) LogTo(*files.logger.Get(), LogSeverity::Info, StringView(line.c_str()), LOG_LOCATION);
    state.ResumeTiming();
    CombatLog::FlushAllFiles();
  }
  state.SetBytesProcessed(i64(state.iterations()) * lines * 1024);
}

void BM_RawWrite4MB(benchmark::State& state) {
  CombatLogBenchFiles files("File");
  const std::string path = files.dir + "/raw.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> block(65536, 'x');
  const u32 bytes = ((4u << 20) / 1024 - 1) * 1024;
  for (auto _ : state) {
    for (u32 done = 0; done < bytes;) {
      const u32 n = bytes - done < block.size() ? bytes - done : u32(block.size());
      benchmark::DoNotOptimize(::write(fd, block.data(), n));
      done += n;
    }
  }
  ::close(fd);
  std::remove(path.c_str());
  state.SetBytesProcessed(i64(state.iterations()) * bytes);
}
}  // namespace

// ---- where a car comes in: the rules' spawn transform over a level of 200 spawn spots (half of each
// team, the busy sphere of each one tested against the level's bodies) beside the raw overlap tests of
// the same spheres ----

struct SpawnLevel {
  std::string path;
  bool ok = false;
  std::vector<Vec3> spots;
  std::unique_ptr<GameplayRules_Kep> rules;
  ~SpawnLevel() { EndBenchLevel(path); }
  SpawnLevel() {
    char tmpl[] = "/tmp/rules-spawn-bench-XXXXXX";
    path = mkdtemp(tmpl);
    Put("datasources.txt", "* .\n");
    Put("scripts/ai/main.lua", "");
    Put("gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }\n");
    Put("gamedata/def/main.lua",
        "Def = { Floor = { class = \"Clip\" }, PlayerSpawnSpot = { class = \"SpawnSpot\", tag = \"player\" } }\n");
    Put("levels/maps/bench/scene.mxml",
        "<EntityContainer><Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c03\" "
        "PosHex=\"0 c1200000 0\" ScaleHex=\"43c80000 3f800000 43c80000\"/></EntityContainer>");
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    EntitySystem::Init();
    if (!FileSystem::Mount(StringView(path.c_str()))) return;
    Physics::Init();
    if (!ScriptSystem::Create() || !GameLogic::Init()) return;
    LevelLoadRequest request;
    request.mapPath = "levels/maps/bench";
    if (!GameLogic::LoadLevel(request)) return;
    GameLogic::SetLevelActive(true);
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView("PlayerSpawnSpot")));
    if (!def) return;
    for (u32 i = 0; i < 200; ++i) {
      Transform t = Transform::Identity();
      t.position = Vec3(static_cast<f32>(i % 20) * 20.0f - 190.0f, 0.0f, static_cast<f32>(i / 20) * 20.0f - 90.0f);
      EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(def, *def->classRecord, Guid{}, 0, 3, nullptr, t,
                                                                        ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
      if (!e || !e->IsA(BaseEntity::s_class)) return;
      static_cast<BaseEntity*>(e)->m_relationshipGroup = i % 2 + 1;
      spots.push_back(t.position);
    }
    PlayerTable::Clear();
    for (u32 slot = 0; slot < 32; ++slot) {
      PlayerTable::Record& r = PlayerTable::At(slot);
      r.state = PlayerTable::PLAYER_ACTIVE;
      r.relationshipGroup = static_cast<i32>(slot % 2 + 1);
    }
    g_FrameTimer.realTime = 1000.0;
    rules = std::make_unique<GameplayRules_Kep>();
    rules->gameplayType = MODE_ASSAULT;
    ok = RulesExternal().findSpawnSpot != nullptr;
  }
  void Put(const std::string& rel, const std::string& text) const { WriteBenchFile(path, rel, text); }
};
SpawnLevel& Spawns() {
  static SpawnLevel level;
  return level;
}

void BM_GetSpawnTransform(benchmark::State& state) {
  SpawnLevel& level = Spawns();
  if (!level.ok) {
    state.SkipWithError("the spawn level did not load");
    return;
  }
  u32 slot = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(level.rules->GetSpawnTransform(slot, true));
    slot = (slot + 1) & 31u;
  }
}

void BM_RawSpotOverlaps(benchmark::State& state) {
  SpawnLevel& level = Spawns();
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* physics = maker ? maker->World() : nullptr;
  if (!level.ok || !physics) {
    state.SkipWithError("the spawn level did not load");
    return;
  }
  for (auto _ : state) {
    u32 busy = 0;
    for (const Vec3& p : level.spots)
      busy += OverlapSphereAny(physics, QuerySphere{p + Vec3(0.0f, 4.0f, 0.0f), 8.0f}, false, 0x10103u, nullptr);
    benchmark::DoNotOptimize(busy);
  }
}

BENCHMARK(BM_RulesRecordWrite);
BENCHMARK(BM_PlainFieldsWrite);
BENCHMARK(BM_RulesRecordRead);
BENCHMARK(BM_PlainFieldsRead);
BENCHMARK(BM_RulesRecordIdle);
BENCHMARK(BM_AddScore);
BENCHMARK(BM_BareScoreWrites);
BENCHMARK(BM_UpdateActive);
BENCHMARK(BM_CarKilled);
BENCHMARK(BM_PlainKillLoop);
BENCHMARK(BM_CombatLogLine);
BENCHMARK(BM_FileSinkLine);
BENCHMARK(BM_CombatLogFlush4MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite4MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSpawnTransform)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSpotOverlaps)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
