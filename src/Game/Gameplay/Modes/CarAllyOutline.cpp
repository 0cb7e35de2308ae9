/*
 * Forces an outline on allied cars that are far from the local player and hidden by something
 * other than an ally. Install chains OutlineStep in front of the car think hook; it calls the
 * earlier handler first, then Update in the Outline step.
 */
#include "Game/Gameplay/Modes/CarAllyOutline.h"

#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/VisibilityCache.h"

namespace CarAllyOutline {
namespace {
bool s_installed = false;
void (*s_otherStep)(Car& car, CarThinkStep step, const CarThinkFrame& frame) = nullptr;

void OutlineStep(Car& car, CarThinkStep step, const CarThinkFrame& frame) {
  if (s_otherStep) s_otherStep(car, step, frame);
  if (step == CarThinkStep::Outline) Update(car);
}
}  // namespace

void Update(Car& car) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || !rules->needFarAllyOutline) return;
  const GameplayHooks& hooks = Gameplay();
  const i32 slot = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  EngineEntity* local = hooks.playerEntity ? hooks.playerEntity(slot) : nullptr;
  if (!local || local == &car || !local->IsA(BaseEntity::s_class)) return;
  if (GetEntitiesRelationship(local, &car) != static_cast<u8>(Game::ERelationshipKind::Friend)) return;
  OutlineComponent* outline = OutlineComponentType::Get(&car);
  if (!outline) return;
  // Far enough, and hidden from the local player by something other than an ally.
  const Vec3 d = car.GetTransform().position - local->GetTransform().position;
  const f32 far = rules->farAllyOutlineMinDist;
  // Squares are compared to spare the root: with a minimum of 50, an ally 60 away gives 3600
  // against 2500.
  bool shown = Dot(d, d) > far * far;
  if (shown) {
    // Sight is asked for only beyond that distance; without the hook it counts as clear, so no
    // outline is forced.
    const u32 sight = hooks.lineOfSight ? hooks.lineOfSight(local, &car) : VisibilityClear;
    shown = sight != VisibilityClear && sight != VisibilityBlockedByAlly;
  }
  if (shown == outline->forcedOutline) return;
  outline->forcedOutline = shown;
  outline->Apply();
}

void Install() {
  // A second pass would save OutlineStep as its own predecessor, and the step would call itself
  // without end.
  if (s_installed) return;
  s_installed = true;
  s_otherStep = CarThink().step;
  CarThink().step = &OutlineStep;
}

void Remove() {
  if (!s_installed) return;
  // Restored only while OutlineStep is still in place, so a handler set later is not overwritten.
  if (CarThink().step == &OutlineStep) CarThink().step = s_otherStep;
  s_otherStep = nullptr;
  s_installed = false;
}
}  // namespace CarAllyOutline
