/*
 * Answers two questions of the car's behaviour hooks: which entities count as wall hack targets,
 * by class, and which parts stay hidden, by a boolean of their definition. Installing also
 * registers a key reader with the precache, and removal undoes both.
 */
#include "Game/CarParts/Hooks/CarViewAnswers.h"

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarPart.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/PrecacheKeyReads.h"

namespace CarViewAnswers {
namespace {
bool WallHackTarget(const EngineEntity& e) {
  return e.IsA(Turret::s_class) || e.IsA(Quadrocopter::s_class) || e.IsA(ShieldSkill::s_class);
}

// Read of every part on the wall hack's walk; the precache reads it first, as an absent key's first
// read makes its string.
constexpr const char* kAlwaysHidden = "always_hidden";

// A part without a definition, a table or the key counts as not hidden.
bool AlwaysHidden(const CarPart& part) {
  const ScriptTable* t = part.Def() ? part.Def()->scriptTable : nullptr;
  bool hidden = false;
  return t && t->GetBool(kAlwaysHidden, hidden) && hidden;
}

// The result of HasKey is dropped on purpose, as the lookup itself is what the precache needs.
void ReadViewKeys(const EntityDef& def) {
  if (def.scriptTable && def.scriptTable->IsTable()) def.scriptTable->HasKey(kAlwaysHidden);
}
}  // namespace

void Install() {
  CarBehaviourHooks& h = CarBehaviour();
  if (!h.wallHackTarget) h.wallHackTarget = &WallHackTarget;
  if (!h.alwaysHidden) h.alwaysHidden = &AlwaysHidden;
  PrecacheKeyReads::Add(&ReadViewKeys);
}

void Remove() {
  CarBehaviourHooks& h = CarBehaviour();
  // A slot is cleared only while it still holds this code's own function, so another's answer
  // survives.
  if (h.wallHackTarget == &WallHackTarget) h.wallHackTarget = nullptr;
  if (h.alwaysHidden == &AlwaysHidden) h.alwaysHidden = nullptr;
  PrecacheKeyReads::Remove(&ReadViewKeys);
}
}  // namespace CarViewAnswers
