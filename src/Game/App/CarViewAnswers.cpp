/*
 * Answers two questions of the car's behaviour hooks: whether an entity counts as a wall-hack
 * target, by its class, and whether a part stays hidden, by its script table. Install leaves an
 * occupied slot alone, and Remove clears a slot only if it still holds the function from here.
 */
#include "Game/App/CarViewAnswers.h"

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarPart.h"
#include "Game/CarModules/Quadrocopter.h"
#include "Game/CarModules/ShieldSkill.h"
#include "Game/CarModules/Turret.h"

namespace CarViewAnswers {
namespace {
bool WallHackTarget(const EngineEntity& e) {
  return e.IsA(Turret::s_class) || e.IsA(Quadrocopter::s_class) || e.IsA(ShieldSkill::s_class);
}

bool AlwaysHidden(const CarPart& part) {
  const ScriptTable* t = part.Def() ? part.Def()->scriptTable : nullptr;
  bool hidden = false;
  // A part without a table or without the key is not hidden.
  return t && t->GetBool("always_hidden", hidden) && hidden;
}
}  // namespace

void Install() {
  CarBehaviourHooks& h = CarBehaviour();
  if (!h.wallHackTarget) h.wallHackTarget = &WallHackTarget;
  if (!h.alwaysHidden) h.alwaysHidden = &AlwaysHidden;
}

void Remove() {
  CarBehaviourHooks& h = CarBehaviour();
  if (h.wallHackTarget == &WallHackTarget) h.wallHackTarget = nullptr;
  if (h.alwaysHidden == &AlwaysHidden) h.alwaysHidden = nullptr;
}
}  // namespace CarViewAnswers
