// The script rules' event delivery, each beside a peer measured in the same run:
//   BM_FlushStoredData1000Damages / BM_PcallLoop1000Damages — 1,000 queued entity damages delivered to
//   the mission's "SV_OnEntityDamage" by one flush, against a bare loop that looks the function up and
//   calls it with lua_pcall and the same six arguments (goal <= 1.2x). The flush side also counts the
//   heap allocations per pass once the queue has grown (goal: none; counter "heap_allocs").
//   BM_MarkerStateIdle / BM_MarkerFieldsPlainBitStream — the custom HUD marker store's snapshot record
//   of 16 user and 16 system markers (counters "users", "systems") against the baseline of the same
//   state (nothing changed), against a plain BitStream of the same fields (goal <= 1.3x; counters
//   "bits_per_field" (goal <= 1) and "heap_allocs" per pass (goal: none)). Each resting marker's
//   record is taken whole from its kept bits when the baseline holds them: 865 / 858 ns = 1.01x
//   (before: 2215 / 865 = 2.56x), bits_per_field 1, heap_allocs 0.
//   BM_MarkerFrameCleanup: the store's per-frame clean-up alone, with its heap allocations per pass
//   (goal: none).
//   BM_HeatmapSave1MEvents / BM_RawWrite1MEvents — saving a collection of 1,000,000 player-place events
//   (11 MB) into a file under /tmp, against write(2) of the same bytes in 64 KiB blocks (goal <= 1.1x).
//   BM_CaptureStep32Cars / BM_CapturePlainLoop32Cars — a domination point's server capture step with the
//   cars of all 32 player slots inside it (one team, so the progress rises every step), on a running
//   level, against a plain loop over the same 32 cars that tests the cylinder and counts (goal <= 1.5x;
//   counter "heap_allocs" per step, goal: none). They run last: their level keeps the script system.
//   BM_HudStateIdle / BM_HudFieldsPlainBitStream — the gameplay HUD state's snapshot record for the client
//   of slot 3 (four tasks, the arcade title, a tracked car, a hint) against the baseline of the same state
//   (nothing changed), against a plain BitStream of the same fields (goal <= 1.3x; counters
//   "bits_per_field" (goal <= 1) and "heap_allocs" per pass (goal: none)). The client's slot record
//   and the shared one are taken whole from their kept forms when the baseline holds them:
//   77.4 / 323 ns = 0.24x (before: 941 / 322 = 2.92x), bits_per_field 1, heap_allocs 0.
// Figures: program / peer, medians of five in one run, 2027-01-04.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "BenchLevel.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Car/Car.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Gameplay/Objectives/DominationPoint.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/GameplayHooks.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Core/Xml/XmlDocument.h"
#include "CountingNew.h"
#include "Game/App/GameEventHeatmaps.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/RelationshipTable.h"

namespace {
constexpr i32 kDamages = 1000;
const char* kMission = "n = 0; Mission = { SV_OnEntityDamage = function(self, v, vp, a, ap, d, c) n = n + d end }";

struct Setup {
  Setup() {
    CoreStartup();
    ScriptSystem::Create();
    ScriptSystem::Get()->RunScriptChunk(kMission, StringView("bench"), true);
  }
  ~Setup() { ScriptSystem::Shutdown(); }
  static ScriptTable Mission() {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "Mission");
    ScriptTable t = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    return t;
  }
};

void BM_FlushStoredData1000Damages(benchmark::State& state) {
  Setup s;
  {
    GameplayRules_KepScript rules;
    rules.SetMissionTable(Setup::Mission());
    const DamageInfo damage;
    // Warm: the queue grows to its size once.
    for (i32 i = 0; i < kDamages; ++i) rules.OnEntityDamage(nullptr, damage, 1.0f);
    rules.FlushStoredData();
    u64 allocations = 0;
    for (auto _ : state) {
      const u64 before = countingnew::Count();
      for (i32 i = 0; i < kDamages; ++i) rules.OnEntityDamage(nullptr, damage, 1.0f);
      rules.FlushStoredData();
      allocations += countingnew::Count() - before;
    }
    state.SetItemsProcessed(state.iterations() * kDamages);
    state.counters["heap_allocs"] = benchmark::Counter(static_cast<double>(allocations) / double(state.iterations()));
  }
}

void BM_PcallLoop1000Damages(benchmark::State& state) {
  Setup s;
  ScriptSystem* sys = ScriptSystem::Get();
  lua_State* L = sys->State();
  lua_getglobal(L, "Mission");
  const int mission = lua_gettop(L);
  for (auto _ : state) {
    for (i32 i = 0; i < kDamages; ++i) {
      lua_getfield(L, mission, "SV_OnEntityDamage");
      lua_pushvalue(L, mission);
      lua_pushnumber(L, -1);
      lua_pushnumber(L, -1);
      lua_pushnumber(L, -1);
      lua_pushnumber(L, -1);
      lua_pushnumber(L, 1.0);
      lua_pushboolean(L, 0);
      sys->PCall(StringView(), 7, 0);
    }
  }
  lua_settop(L, 0);
  state.SetItemsProcessed(state.iterations() * kDamages);
}

// A server of 16 team-1 players with cars, each with two place marks, and 16 system marks.
struct MarkerServer : CustomHudMarkerHooks {
  f64 now = 100.0;
  bool IsNetworkActive() const override { return true; }
  f64 Now() const override { return now; }
  i32 TeamLayout() const override { return 0; }
  bool PlayerHasCar(u32) const override { return true; }
  void SendToClient(u32, const BitStream&) override {}
};
constexpr u32 kMarkerFields = 10;

struct MarkerSetup {
  MarkerServer hooks;
  RelationshipTable relations;
  CustomHudMarkers store{&hooks};
  MarkerSetup() {
    CoreStartup();
    const char xml[] =
        "<CustomHudMarkers><Marker name='Attention' markerType='attention' targetType='coordinates'/>"
        "<Marker name='AttackLocation' markerType='attack' targetType='coordinates'/></CustomHudMarkers>";
    XmlDocument d;
    d.LoadBuffer(xml, std::strlen(xml));
    CustomHudMarkers::OnDefsFileLoaded(true, d);
    RelationshipTable::Install(&relations);
    relations.SetRelationship(1, 1, 0);
    for (u32 s = 0; s < 16; ++s) {
      PlayerTable::At(s).state = PlayerTable::PLAYER_ACTIVE;
      PlayerTable::At(s).relationshipGroup = 1;
      for (u32 k = 0; k < 2; ++k)
        store.SV_SetUserMarker(i32(s), k, Vec3(f32(s), 0.0f, f32(k)), Game::kNoEntityReference);
    }
    for (u32 i = 0; i < 16; ++i)
      store.SetSystemMakerInternal(Vec3(f32(i), 1.0f, 0.0f), -1, SharedString("Attention"), -1, false, false);
  }
  ~MarkerSetup() {
    RelationshipTable::Install(nullptr);
    PlayerTable::Clear();
  }
};

void BM_MarkerStateIdle(benchmark::State& state) {
  MarkerSetup m;
  BitStream baseline, copy, out;
  {
    BitStreamDelta first(nullptr, &baseline, &out, nullptr);
    m.store.Write(first);
  }
  u64 allocations = 0;
  u32 bits = 0;
  for (auto _ : state) {
    const u64 before = countingnew::Count();
    baseline.readOffset = 0;
    copy.bitsUsed = 0;
    out.bitsUsed = 0;
    BitStreamDelta d(&baseline, &copy, &out, nullptr);
    m.store.Write(d);
    bits = out.bitsUsed;
    benchmark::DoNotOptimize(out.data);
    allocations += countingnew::Count() - before;
  }
  const u32 fields = 3 + (m.store.UserCount() + m.store.SystemCount()) * kMarkerFields;
  state.counters["bits_per_field"] = benchmark::Counter(double(bits) / double(fields));
  state.counters["record_bits"] = benchmark::Counter(double(bits));
  state.counters["users"] = benchmark::Counter(double(m.store.UserCount()));
  state.counters["systems"] = benchmark::Counter(double(m.store.SystemCount()));
  state.counters["heap_allocs"] = benchmark::Counter(double(allocations) / double(state.iterations()));
}

// The frame's clean-up of the same store (owners, lifetimes, targets): no heap once warm.
void BM_MarkerFrameCleanup(benchmark::State& state) {
  MarkerSetup m;
  m.store.SV_Update();
  u64 allocations = 0;
  for (auto _ : state) {
    const u64 before = countingnew::Count();
    m.store.SV_Update();
    allocations += countingnew::Count() - before;
  }
  state.counters["heap_allocs"] = benchmark::Counter(double(allocations) / double(state.iterations()));
}

void BM_MarkerFieldsPlainBitStream(benchmark::State& state) {
  MarkerSetup m;
  BitStream out;
  for (auto _ : state) {
    out.bitsUsed = 0;
    const u32 users = m.store.UserCount(), systems = m.store.SystemCount();
    out.WriteU8(u8(users + systems));
    out.WriteU8(u8(users));
    out.WriteU8(u8(systems));
    for (u32 i = 0; i < users + systems; ++i) {
      const CustomHudMarker& k = i < users ? m.store.User(i) : m.store.System(i - users);
      out.WriteUInt32(k.markerDefIdx);
      out.WriteFloat(f32(k.created));
      out.WriteFloat(k.lifetime);
      out.Write64(ShortVec3::Pack(k.position));
      out.WriteVarUInt32(u32(k.target.index + 1));
      out.WriteBool(k.isSystem);
      out.WriteUInt32(k.owners);
      out.WriteUInt32(k.team);
      out.WriteUInt32(k.teams);
      out.WriteUInt32(k.id);
    }
    benchmark::DoNotOptimize(out.data);
  }
}
}  // namespace

BENCHMARK(BM_MarkerStateIdle);
BENCHMARK(BM_MarkerFieldsPlainBitStream);
BENCHMARK(BM_MarkerFrameCleanup);
constexpr u32 kHeatmapEvents = 1000000;

void BM_HeatmapSave1MEvents(benchmark::State& state) {
  CoreStartup();
  GameEventHeatmapsCollector& c = GameEventHeatmapsCollector::Get();
  c.Reset();
  c.Start(StringView("bench_map"), StringView("bench_gameplay"), 1, 1);
  GameEventHeatmapsCollector::PlayerPositionEvent e;
  e.h.time = 1;
  for (u32 i = 0; i < kHeatmapEvents; ++i) {
    e.h.x = static_cast<i16>(i);
    e.playerTeam = static_cast<u8>(i & 1);
    c.Record(&e);
  }
  for (auto _ : state) benchmark::DoNotOptimize(c.SaveToFile(StringView("/tmp/durn_bench_heatmap.hestream")));
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kHeatmapEvents * 11);
  c.Reset();
  unlink("/tmp/durn_bench_heatmap.hestream");
}

void BM_RawWrite1MEvents(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kHeatmapEvents) * 11;
  std::vector<u8> data(bytes, 7);
  for (auto _ : state) {
    const int fd = open("/tmp/durn_bench_raw.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t at = 0; at < bytes; at += 65536) {
      const size_t n = bytes - at < 65536 ? bytes - at : 65536;
      benchmark::DoNotOptimize(write(fd, data.data() + at, n));
    }
    close(fd);
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * static_cast<i64>(bytes));
  unlink("/tmp/durn_bench_raw.bin");
}

// A battle server's HUD state with slot 3's HUD filled in.
struct HudSetup {
  HudStateHooks hooks;
  GameplayHudState hud;
  static constexpr u32 kSlot = 3;
  HudSetup() {
    CoreStartup();
    GameplayHudState::SetHooks(&hooks);
    for (i32 id = 1; id <= 4; ++id) {
      HudTask t;
      t.id = id;
      t.param1 = id * 10;
      t.title = String("TASK_TITLE");
      t.desc = String("TASK_DESCRIPTION");
      hud.AddOrReplaceTask(t, 1u << kSlot);
    }
    hud.SetArcadeLayout(true, 4, 5, 30, 1u << kSlot);
    hud.SetTracking(kSlot, 17, 12.5f, 0xFF00FF00u);
    hud.SetItemCount(6, 1u << kSlot);
  }
  ~HudSetup() { GameplayHudState::SetHooks(nullptr); }
};

void BM_HudStateIdle(benchmark::State& state) {
  HudSetup h;
  SnapshotContext context;
  context.clientSlot = HudSetup::kSlot;
  BitStream baseline, copy, out;
  {
    BitStreamDelta first(nullptr, &baseline, &out, nullptr);
    h.hud.WriteFor(context, first);
  }
  u64 allocations = 0;
  u32 bits = 0;
  for (auto _ : state) {
    const u64 before = countingnew::Count();
    baseline.readOffset = 0;
    copy.bitsUsed = 0;
    out.bitsUsed = 0;
    BitStreamDelta d(&baseline, &copy, &out, nullptr);
    h.hud.WriteFor(context, d);
    bits = out.bitsUsed;
    benchmark::DoNotOptimize(out.data);
    allocations += countingnew::Count() - before;
  }
  // The fields the plain writer below writes.
  const u32 fields = 1 + 12 * h.hud.Tasks(HudSetup::kSlot).Size() + 39 +
                     3 * h.hud.Player(HudSetup::kSlot).trackedEntities.Size() + 40;
  state.counters["bits_per_field"] = benchmark::Counter(double(bits) / double(fields));
  state.counters["record_bits"] = benchmark::Counter(double(bits));
  state.counters["heap_allocs"] = benchmark::Counter(double(allocations) / double(state.iterations()));
}

void WritePlainText(BitStream& out, const String& s) { out.WriteCString(s.c_str(), s.Length()); }

void BM_HudFieldsPlainBitStream(benchmark::State& state) {
  HudSetup h;
  BitStream out;
  for (auto _ : state) {
    out.bitsUsed = 0;
    const Vector<HudTask>& tasks = h.hud.Tasks(HudSetup::kSlot);
    out.WriteU8(u8(tasks.Size()));
    for (const HudTask& t : tasks) {
      out.WriteUInt32(u32(t.id));
      out.WriteUInt32(u32(t.param1));
      out.WriteUInt32(u32(t.param2));
      out.WriteUInt32(u32(t.type));
      WritePlainText(out, t.title);
      WritePlainText(out, t.desc);
      WritePlainText(out, t.ico);
      out.WriteFloat(f32(t.endTime));
      out.WriteBool(t.userCancel);
      out.WriteBool(t.userRestart);
      out.WriteUInt32(t.color);
      out.WriteBool(t.hasColor);
    }
    const HudPlayerState& p = h.hud.Player(HudSetup::kSlot);
    out.WriteBool(p.titleSet);
    out.WriteBool(p.titleVisible);
    out.WriteUInt32(u32(p.titleLayout));
    WritePlainText(out, p.mainTitle);
    WritePlainText(out, p.subTitle);
    out.WriteUInt32(u32(p.mainParam1));
    out.WriteUInt32(u32(p.mainParam2));
    out.WriteUInt32(u32(p.subParam1));
    out.WriteUInt32(u32(p.subParam2));
    out.WriteBool(p.bossVisible);
    WritePlainText(out, p.bossTitle);
    WritePlainText(out, p.bossIco);
    out.WriteFloat(p.bossValue);
    out.WriteBool(p.ultimateVisible);
    out.WriteFloat(p.ultimateValue);
    out.WriteBool(p.ultimateActive);
    out.WriteBool(p.ultimateHiding);
    out.WriteBool(p.customVisible);
    WritePlainText(out, p.custom.title);
    WritePlainText(out, p.custom.ico);
    out.WriteUInt32(p.custom.icoColor);
    WritePlainText(out, p.custom.templateName);
    out.WriteUInt32(u32(p.custom.positionId));
    out.WriteU8(u8(p.custom.kind));
    out.WriteBool(p.surveillanceVisible);
    out.WriteFloat(p.surveillanceValue);
    out.WriteFloat(f32(p.taskRestartTime));
    out.WriteU8(u8(p.trackedEntities.Size()));
    for (const HudTrackedEntity& e : p.trackedEntities) {
      out.WriteVarUInt32(e.networkId >= 0 ? u32(e.networkId) + 1 : 0);
      out.WriteFloat(e.radius);
      out.WriteUInt32(e.color);
    }
    out.WriteU8(u8(p.highlightAreas.Size()));
    WritePlainText(out, p.hintText);
    WritePlainText(out, p.hintIco);
    out.WriteUInt32(u32(p.hintParam1));
    out.WriteUInt32(u32(p.hintParam2));
    out.WriteBool(p.hintHighPriority);
    WritePlainText(out, p.descTitle);
    WritePlainText(out, p.descText);
    out.WriteU8(u8(p.surveillancePoints.Size()));
    out.WriteU8(0);  // no wagons numbers
    out.WriteU8(0);  // no moba numbers
    out.WriteUInt32(h.hud.VipMask());
    out.WriteUInt32(u32(h.hud.LeaderTeam1()));
    out.WriteUInt32(u32(h.hud.LeaderTeam2()));
    out.WriteBool(h.hud.LeaderForAllTeams());
    out.WriteU8(0);  // the two leader icons, empty
    out.WriteU8(0);
    out.WriteU8(u8(h.hud.StaticTeamGroup1()));
    out.WriteU8(u8(h.hud.StaticTeamGroup2()));
    for (u32 slot = 0; slot < 32; ++slot) out.WriteU8(h.hud.ItemCount(slot));
    benchmark::DoNotOptimize(out.data);
  }
}

// A level with a domination point at the origin and the cars of the 32 player slots inside it.
struct CaptureLevel {
  bool ok = false;
  std::string path;
  DominationPoint* point = nullptr;
  static Car* s_cars[32];
  ~CaptureLevel() { EndBenchLevel(path); }
  CaptureLevel() {
    char tmpl[] = "/tmp/gameplay-bench-XXXXXX";
    path = mkdtemp(tmpl);
    WriteBenchFile(path, "datasources.txt", "* .\n");
    WriteBenchFile(path, "scripts/ai/main.lua", "");
    WriteBenchFile(path, "gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }\n");
    WriteBenchFile(path, "gamedata/def/main.lua",
                   "Def = { Floor = { class = 'Clip' }, TestCar = { class = 'Car', physics = { mass = 1500 } },\n"
                   "  Point = { class = 'DominationPoint', capture_radius = 30, capture_time = { 1e30 } } }\n");
    WriteBenchFile(path, "levels/maps/bench/scene.mxml",
                   "<EntityContainer><Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c03\" "
                   "PosHex=\"0 bf000000 0\" ScaleHex=\"43c80000 3f800000 43c80000\"/></EntityContainer>");
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    EntitySystem::Init();
    if (!FileSystem::Mount(StringView(path.c_str()))) return;
    Physics::Init();
    if (!ScriptSystem::Get() && !ScriptSystem::Create()) return;
    if (!GameLogic::Init()) return;
    LevelLoadRequest request;
    request.mapPath = "levels/maps/bench";
    if (!GameLogic::LoadLevel(request)) return;
    GameLogic::SetLevelActive(true);
    point = static_cast<DominationPoint*>(Make("Point", Vec3()));
    if (!point || !point->IsA(DominationPoint::s_class)) return;
    for (u32 i = 0; i < 32; ++i) {
      // A ring of 20 m round the point.
      const f32 a = static_cast<f32>(i) * 0.19634954f;
      s_cars[i] = AsCar(Make("TestCar", Vec3(20.0f * std::cos(a), 0.0f, 20.0f * std::sin(a))));
      if (!s_cars[i]) return;
      s_cars[i]->SetRelationshipGroup(1);
    }
    Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot >= 0 && slot < 32 ? s_cars[slot] : nullptr; };
    ok = true;
  }
  static EngineEntity* Make(const char* def, const Vec3& at) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(StringView(def)));
    if (!d) return nullptr;
    Transform t = Transform::Identity();
    t.position = at;
    return GameLogic::MainWorld()->Container().CreateEntity(d, *d->classRecord, Guid{}, 0, 3, nullptr, t,
                                                            ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID,
                                                            nullptr, false);
  }
};
Car* CaptureLevel::s_cars[32] = {};

CaptureLevel& Capture() {
  static CaptureLevel level;
  return level;
}

void BM_CaptureStep32Cars(benchmark::State& state) {
  CaptureLevel& level = Capture();
  if (!level.ok) {
    state.SkipWithError("the level did not start");
    return;
  }
  level.point->UpdateCapture(1.0f / 30.0f);
  u64 allocations = 0;
  for (auto _ : state) {
    const u64 before = countingnew::Count();
    level.point->UpdateCapture(1.0f / 30.0f);
    allocations += countingnew::Count() - before;
  }
  state.counters["weight"] = benchmark::Counter(static_cast<double>(level.point->Weight()));
  state.counters["heap_allocs"] = benchmark::Counter(static_cast<double>(allocations) / double(state.iterations()));
}

void BM_CapturePlainLoop32Cars(benchmark::State& state) {
  CaptureLevel& level = Capture();
  if (!level.ok) {
    state.SkipWithError("the level did not start");
    return;
  }
  const Vec3 centre = CapturePointRules::BoxCentre(*level.point);
  const CaptureVolume volume = level.point->volume;
  for (auto _ : state) {
    i32 inside = 0;
    for (i32 slot = 0; slot < 32; ++slot) {
      const EngineEntity* car = Gameplay().playerEntity(slot);
      if (car && volume.Contains(centre, CapturePointRules::BoxCentre(*car))) ++inside;
    }
    benchmark::DoNotOptimize(inside);
  }
}

BENCHMARK(BM_FlushStoredData1000Damages);
BENCHMARK(BM_PcallLoop1000Damages);
BENCHMARK(BM_HeatmapSave1MEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite1MEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HudStateIdle);
BENCHMARK(BM_HudFieldsPlainBitStream);
BENCHMARK(BM_CaptureStep32Cars);
BENCHMARK(BM_CapturePlainLoop32Cars);
BENCHMARK_MAIN();
