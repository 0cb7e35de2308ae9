#include "Game/Gameplay/Modes/ModePresentation.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/UI/GameUi.h"
#include "Game/WorldEntities/SuddenDeathArea.h"

namespace mode_presentation {
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void PostUiEvent(const char* name) {
  if (GameUi* ui = GameUi::Get()) ui->PostUiEvent(name, nullptr, nullptr);
}
void PostUiEventTexts(const char* name, const char* first, const char* second) {
  if (GameUi* ui = GameUi::Get()) ui->PostUiEvent(name, first, second);
}
void SetBrawlInterface(bool on) {
  if (GameUi* ui = GameUi::Get()) ui->SetBrawlMode(on);
}
void StartStormHook(const Rules::StormStart& storm) { ModePresentation::StartStorm(storm); }

// The rules' HUD tasks (the live mob count) over the replicated HUD state; the value is the task's
// first parameter.
constexpr u32 kEverySlot = 0xFFFFFFFFu;
bool HudTaskHeld(i32 id, u32 slot) {
  const GameplayHudState* hud = GameplayHudState::Get();
  if (!hud || slot >= GameplayHudState::kSlots) return false;
  for (const HudTask& task : hud->Tasks(slot))
    if (task.id == id) return true;
  return false;
}
void HudTaskSetValue(i32 id, i32 value) {
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->UpdateTask(id, &value, nullptr, nullptr, kEverySlot);
}
void HudTaskAdd(i32 id, const char* title, const char* text, const char* icon, u32 slot) {
  GameplayHudState* hud = GameplayHudState::Get();
  if (!hud || slot >= GameplayHudState::kSlots) return;
  HudTask task;
  task.id = id;
  task.title = String(title ? title : "");
  task.desc = String(text ? text : "");
  task.ico = String(icon ? icon : "");
  hud->AddOrReplaceTask(task, 1u << slot);
}
// The task leaves every player's list. A negative id would empty the lists of the scripts' tasks
// too, so it removes nothing.
void HudTaskReset(i32 id) {
  if (GameplayHudState* hud = GameplayHudState::Get(); hud && id >= 0) hud->ClearTasks(id, kEverySlot);
}
}  // namespace mode_presentation

namespace ModePresentation {
EngineEntity* StartStorm(const Rules::StormStart& storm) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = storm.definition != 0 && defs ? defs->Find(storm.definition) : nullptr;
  EntityWorld* world = GameLogic::MainWorld();
  const char* name = storm.definition != 0 ? NameTable::GetText(storm.definition) : "";
  if (!def || !def->classRecord || !world) {
    CORE_LOG(LOG_ERROR, "GameplayRules: no storm area of def '%s' (%s)", name ? name : "",
             world ? "no such def" : "no world");
    return nullptr;
  }
  Transform at = Transform::Identity();
  if (mode_presentation::Finite(storm.placeAt)) at.position = storm.placeAt;
  EngineEntity* entity =
      world->Container().CreateEntity(def, *def->classRecord, Guid(), 0, 3, nullptr, at, 0, nullptr, false);
  if (!entity) {
    CORE_LOG(LOG_ERROR, "GameplayRules: the storm area of def '%s' could not be made", name ? name : "");
    return nullptr;
  }
  // The rules time the storm on the frame clock; the area moves on the game clock, so the same
  // offsets from now are kept.
  const f64 delay = storm.start - g_FrameTimer.realTime;
  const f64 duration = storm.end - storm.start;
  if (entity->IsA(RoundSuddenDeathArea::s_class)) {
    auto* circle = static_cast<RoundSuddenDeathArea*>(entity);
    circle->StartMove(storm.centre, storm.radius, static_cast<f32>(duration), static_cast<f32>(delay),
                      g_FrameTimer.gameTime);
    // The storm's strength, clamped as the area clamps its damage.
    if (storm.hasSpeed) circle->SetDamage(storm.speed);
  } else if (entity->IsA(SuddenDeathArea::s_class)) {
    // A straight front only advances; its pace is the storm's speed.
    if (storm.hasSpeed && std::isfinite(storm.speed))
      static_cast<SuddenDeathArea*>(entity)->m_speed = std::clamp(storm.speed, 0.001f, 1000.0f);
  }
  return entity;
}

void Install() {
  using namespace mode_presentation;
  Rules::RulesServices& s = Rules::RulesExternal();
  s.startStorm = &StartStormHook;
  s.uiEvent = &PostUiEvent;
  s.uiEventTexts = &PostUiEventTexts;
  s.setBrawlInterface = &SetBrawlInterface;
  s.hudTaskHeld = &HudTaskHeld;
  s.hudTaskSetValue = &HudTaskSetValue;
  s.hudTaskAdd = &HudTaskAdd;
  s.hudTaskReset = &HudTaskReset;
}
}  // namespace ModePresentation
