#include "Game/Combat/PhysicMineAggro.h"

#include "Core/Math/Vector.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Projectile/PhysicMine.h"

namespace PhysicMineAggro {
namespace {
struct Visit {
  bool (*visit)(EngineEntity& car, void* context);
  void* context;
};

void ForEachAiCar(EngineEntity& mine, bool (*visit)(EngineEntity& car, void* context), void* context) {
  if (!Gameplay().forEachCar) return;
  Visit v{visit, context};
  Gameplay().forEachCar(
      mine.World(),
      [](EngineEntity* e, void* c) {
        Car* car = AsCar(e);
        if (!car || !car->m_aiActive) return true;
        const Visit& v = *static_cast<const Visit*>(c);
        return v.visit(*car, v.context);
      },
      &v);
}
}  // namespace

bool KeepsTarget(EngineEntity& e, EngineEntity& mine) {
  Car* car = AsCar(&e);
  if (!car) return true;
  const CarAi& brain = car->m_ai;
  if (brain.currentEnemy == mine.Handle() || brain.primaryTarget == mine.Handle()) return true;
  EngineEntity* enemy = EntityIdTable::Get(brain.currentEnemy);
  if (!enemy || enemy->IsRemoved()) return false;
  const Vec3 at = car->GetTransform().position;
  return (enemy->GetTransform().position - at).LengthSq() < (mine.GetTransform().position - at).LengthSq();
}

void SetTarget(EngineEntity& e, EngineEntity& mine) {
  Car* car = AsCar(&e);
  if (!car) return;
  CarAi& brain = car->m_ai;
  // A draw is the brain's new choice: stamped as one, so the rules that time a choice (a companion's
  // five seconds, the changed-enemy mark) count from the draw. The primary target keeps the mine when a
  // later think picks a remembered enemy that is in reach.
  if (brain.currentEnemy != mine.Handle()) brain.aiFlags |= 0x01;
  brain.currentEnemy = mine.Handle();
  brain.primaryTarget = mine.Handle();
  brain.enemyChoiceTime = g_FrameTimer.gameTime;
}

void Install() {
  PhysicMineServices& s = GetPhysicMineServices();
  s.forEachAiCar = &ForEachAiCar;
  s.aiKeepsTarget = &KeepsTarget;
  s.aiSetTarget = &SetTarget;
}

void Remove() {
  PhysicMineServices& s = GetPhysicMineServices();
  if (s.forEachAiCar == &ForEachAiCar) s.forEachAiCar = nullptr;
  if (s.aiKeepsTarget == &KeepsTarget) s.aiKeepsTarget = nullptr;
  if (s.aiSetTarget == &SetTarget) s.aiSetTarget = nullptr;
}
}  // namespace PhysicMineAggro
