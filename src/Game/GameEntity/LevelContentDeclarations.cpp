/*
 * Declares names and switches that level content shares with the engine, mostly as static objects
 * that exist before main. The call table, handler cells and registrations are parallel arrays
 * indexed by LevelContentCall, so a cell fetched through LevelContentCallCell is the one its
 * registration points to. The interned names are made on the first request instead. The replay
 * window is created by a factory installed from elsewhere, when the console command first toggles
 * it.
 */
#include "Game/GameEntity/LevelContentDeclarations.h"

#include "Core/Base/Assert.h"
#include "Core/Base/StringView.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Containers/NameTable.h"
#include "Core/Reflection/StaticEnums.h"

namespace {
// The target is null for a call that names no class; in the rows below, the calls with a target
// are those whose arguments begin with N.
struct Call {
  const char* name;
  const char* arguments;
  const char* target;
};

// In the order of LevelContentCall; see GameRpc.h for the argument letters. The fade-in effect's
// handler reads its record (a u32, a var-u32, a Vec3, a u16 and a u32) itself after the entity.
const Call kCalls[] = {
    {"CreateTrap", "EE", nullptr},
    {"DestroyTrap", "EE", nullptr},
    {"ForcePushMagneticTargets", "EU", nullptr},
    {"CrackingEntity::CL_OnPieceKilled", "NU", "CrackingEntity"},
    {"CrackingEntity::CL_OnKilled", "N", "CrackingEntity"},
    {"EmitFadeInEffect", "ER", nullptr},
    {"EmitSwitchEffect", "N", "MiniGun"},
};
constexpr u32 kCallCount = sizeof(kCalls) / sizeof(kCalls[0]);
// Catches a missing or extra row but not two swapped ones, which would quietly give a call the
// other's name and cell.
static_assert(kCallCount == static_cast<u32>(LevelContentCall::Count));

RpcHandlerCell g_cells[kCallCount];

// Pushed on the client list before main, in this order.
GameRpcRegistration g_registrations[] = {
    {kCalls[0].name, RpcSide::ToClient, kCalls[0].arguments, kCalls[0].target, &g_cells[0]},
    {kCalls[1].name, RpcSide::ToClient, kCalls[1].arguments, kCalls[1].target, &g_cells[1]},
    {kCalls[2].name, RpcSide::ToClient, kCalls[2].arguments, kCalls[2].target, &g_cells[2]},
    {kCalls[3].name, RpcSide::ToClient, kCalls[3].arguments, kCalls[3].target, &g_cells[3]},
    {kCalls[4].name, RpcSide::ToClient, kCalls[4].arguments, kCalls[4].target, &g_cells[4]},
    {kCalls[5].name, RpcSide::ToClient, kCalls[5].arguments, kCalls[5].target, &g_cells[5]},
    {kCalls[6].name, RpcSide::ToClient, kCalls[6].arguments, kCalls[6].target, &g_cells[6]},
};
// The registrations are written out by hand, so a new call needs an entry here as well as in the
// table above.
static_assert(sizeof(g_registrations) / sizeof(g_registrations[0]) == kCallCount);

// Fills in only the name and the value of a declaration; undefined again right after use so that
// the short name does not leak into later code.
#define E(name, value) \
  { name, nullptr, value, 0, {}, nullptr, 0 }
const EnumValueDecl kCheckpointTypes[] = {E("start", 0), E("checkpoint", 1), E("finish", 2)};
#undef E
constexpr StaticEnumRow kEnums[] = {EnumRow(kSkillTestCheckpointTypeName, kCheckpointTypes)};
// The template index and the row used for the key must name the same entry of kEnums.
TypeDeclaration s_checkpointType(&DeclareStaticEnumRow<kEnums, 0>, TypeKey::Make(kEnums[0].name, kEnums[0].size));
}  // namespace

RpcHandlerCell& LevelContentCallCell(LevelContentCall call) {
  // The unsigned cast turns a negative value into a huge one, so this single test covers both
  // ends; Count itself is refused too.
  CORE_CHECK(static_cast<u32>(call) < kCallCount);
  return g_cells[static_cast<u32>(call)];
}

const char* LevelContentCallName(LevelContentCall call) {
  CORE_CHECK(static_cast<u32>(call) < kCallCount);
  return kCalls[static_cast<u32>(call)].name;
}

const LevelContentNames& GetLevelContentNames() {
  // A local static runs the lambda once, on the first call, so the name table is not touched
  // during static initialisation on behalf of these names.
  static const LevelContentNames names = [] {
    LevelContentNames n{};
    const char digits[] = "0123456789";
    // Each view is one character long and has no terminator of its own: i = 3 gives "3", not
    // "3456789".
    for (u32 i = 0; i < 10; ++i) n.digits[i] = NameTable::Intern(StringView(digits + i, 1));
    n.minus = NameTable::Intern(StringView("-"));
    n.input = NameTable::Intern(StringView("Input"));
    n.output = NameTable::Intern(StringView("Output"));
    n.macroInputs = NameTable::Intern(StringView("[[MacroInputs]]"));
    n.macroOutputs = NameTable::Intern(StringView("[[MacroOutputs]]"));
    return n;
  }();
  return names;
}

// Debug switches of the content classes and back-end switches of the units the group closes with;
// flag bits 0x200, 0x400 and 0x1000 are read by those units.
namespace {
constexpr u32 kBackEnd = 0x200;
}  // namespace

CVar Car_Physics_SettingsWindow("Car.Physics.SettingsWindow", "0", 0, 1);
// The limits are the lowest and highest 32-bit signed values, so the range restricts nothing,
// unlike the 0 to 1 switches around it.
CVar user_debugDraw("user_debugDraw", "0", static_cast<i32>(0x80000000u), 0x7FFFFFFF);
CVar Client_ExplorationDebugWnd("Client.ExplorationDebugWnd", "0", 0, 1);
CVar Game_DrawGeysers("Game.DrawGeysers", "0", 0, 1);
CVar Game_EntitiesSquad_Ai_Draw("Game.EntitiesSquad.Ai.Draw", "0", static_cast<i32>(0x80000000u), 0x7FFFFFFF);
CVar Weapon_SonicEmitter_ShowOpennessMapTraces("Weapon.SonicEmitter.ShowOpennessMapTraces", "0", 0, 1);
CVar sv_maintenance("sv_maintenance", "0", 0, 1, kBackEnd);
CVar sv_mmPause("sv_mmPause", "0", 0, 1, kBackEnd);
CVar auth_stressBotsAllowed("auth_stressBotsAllowed", "0", 0, 1, kBackEnd);
CVar auth_useClientSuppliedPsPlusXBLGold("auth_useClientSuppliedPsPlusXBLGold", "0", 0, 1, kBackEnd);

namespace {
ReplayDevWindow::Factory s_replayFactory = nullptr;
// Owned here: made by Toggle and deleted by InstallFactory.
ReplayDevWindow* s_replayWindow = nullptr;
ConsoleCommand s_replayWnd("DevTools.ReplayWnd", [](const CmdArgs&) { ReplayDevWindow::Toggle(); });
}  // namespace

void ReplayDevWindow::InstallFactory(Factory factory) {
  // The old window goes along with the factory that made it, and a pointer obtained earlier from
  // Current becomes invalid. The next Toggle builds a window from the new factory; a null factory
  // leaves none to build.
  delete s_replayWindow;
  s_replayWindow = nullptr;
  s_replayFactory = factory;
}

// Null until a Toggle has made a window; the caller must not delete the result.
ReplayDevWindow* ReplayDevWindow::Current() { return s_replayWindow; }

void ReplayDevWindow::Toggle() {
  if (!s_replayWindow) {
    if (!s_replayFactory) {
      CORE_LOG(LOG_WARNING, "DevTools.ReplayWnd: this build has no replay window");
      return;
    }
    // Made hidden or shown as the tools like; the first run always ends with it shown.
    s_replayWindow = s_replayFactory();
    // A factory may return null; nothing is kept then, and the next Toggle tries again.
    if (!s_replayWindow) return;
    s_replayWindow->SetVisible(true);
    return;
  }
  // Hiding keeps the window alive, so later toggles reuse the same object.
  s_replayWindow->SetVisible(!s_replayWindow->IsVisible());
}
