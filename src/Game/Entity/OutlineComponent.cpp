/*
 * Works out one outline colour per component and applies it to the entity and the descendants it
 * answers for. RefreshAll walks the component storage of each world and calls Refresh, which
 * updates playerOwned under the gameplay rules and then calls Apply; Apply gathers the targets,
 * asks Colour and passes the result to the setter. Game state comes in through the Gameplay hooks,
 * which may be unset and are tested before each call.
 */
#include "Game/Entity/OutlineComponent.h"

#include "Core/Console/CVar.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

u32 OutlineComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind OutlineComponent::s_kind = OutlineComponentType::Describe("OutlineComponent");

namespace {
void OwnItem(EngineEntity* target, bool show, i32 colour) {
  // The colour is cast only when shown, since -1 would turn into 0xFFFFFFFF.
  target->SetOwnHighlight(show, show ? static_cast<u32>(colour) : 0u);
}
OutlineComponent::Setter s_setter = &OwnItem;

// Variables other modules own; absent, they read as their default 1.
bool SwitchOn(const char* name) {
  const CVar* v = CVar::Find(StringView(name));
  if (!v) return true;
  return v->Type() == CVAR_FLOAT ? v->Float() != 0.0f : v->Int() != 0;
}

void Collect(EngineEntity* e, OutlineComponent::Targets& out) {
  for (EngineEntity* c = e->FirstChild(); c; c = c->NextSibling()) {
    // Skipping a child skips its whole subtree. With A > B > C and a component on B, a walk from A
    // takes neither B nor C; C is reached from B's own component.
    if (!c->IsA(BaseEntity::s_class) || c->HasComponent(OutlineComponent::s_typeId)) continue;
    out.PushBack(c);
    Collect(c, out);
  }
}
}  // namespace

// Null restores the default, so s_setter is never null and Apply can call it untested.
void OutlineComponent::SetSetter(Setter setter) { s_setter = setter ? setter : &OwnItem; }

void OutlineComponent::CollectTargets(Targets& out) const {
  out.Clear();
  if (!entity->IsA(BaseEntity::s_class)) return;
  out.PushBack(entity);
  Collect(entity, out);
}

void OutlineComponent::Refresh() {
  const GameplayHooks& hooks = Gameplay();
  // Each early return leaves playerOwned and the outline as they were; nothing is switched off
  // here.
  if (!(hooks.rulesExist && hooks.rulesExist()) || !hooks.rulesModeByte) return;
  const i32 mode = hooks.rulesModeByte();
  if (mode != 1 && mode != 2) return;
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  if (local != -1 && hooks.playerInUse && hooks.playerInUse(local)) return;
  playerOwned = SwitchOn("ui_draw") && SwitchOn("entities_drawOutline") && GetEntityPlayerIndex(entity) != -1;
  Apply();
}

i32 OutlineComponent::Colour() const {
  const GameplayHooks& hooks = Gameplay();
  // The flags rank playerOwned, enemyOutline, forcedOutline, and the first one set decides alone:
  // an entity with both enemyOutline and forcedOutline that is no enemy gets -1, not 1.
  if (playerOwned) {
    const i32 p = GetEntityPlayerIndex(entity);
    const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
    if (p == local) return 0;
    // The unsigned cast turns a negative index into a huge one, so a single comparison limits the
    // hook to players 0..31.
    const i32 g = static_cast<u32>(p) <= 31 && hooks.playerGroup ? hooks.playerGroup(p) : 0;
    if (g == 2) return 2;
    // In this mode every player but the local one is shown as an enemy, even one of group 1.
    if (hooks.rulesModeQuery && hooks.rulesModeQuery() == 3) return 2;
    return g == 1 ? 1 : -1;
  }
  if (enemyOutline) {
    const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
    EngineEntity* mine = hooks.playerEntity ? hooks.playerEntity(local) : nullptr;
    const bool bothBase = mine && mine->IsA(BaseEntity::s_class) && entity->IsA(BaseEntity::s_class);
    return bothBase && GetEntitiesRelationship(mine, entity) == static_cast<u8>(Game::ERelationshipKind::Enemy) ? 2
                                                                                                                : -1;
  }
  return forcedOutline ? 1 : 0;
}

void OutlineComponent::Apply() {
  Targets targets;
  CollectTargets(targets);
  const i32 c = Colour();
  const bool show = (playerOwned || enemyOutline || forcedOutline || outlineWanted) && c != -1;
  // The setter also runs when show is false, which is how an earlier outline is removed.
  for (EngineEntity* t : targets) s_setter(t, show, c);
}

bool OutlineComponent::RefreshAll() {
  const GameplayHooks& hooks = Gameplay();
  if (!hooks.gameServicesConnected || !hooks.gameServicesConnected()) return true;
  for (EntityWorld* w : EntityWorld::All()) {
    auto* storage = static_cast<OutlineComponentType::Storage*>(w->Storage(OutlineComponent::s_typeId));
    if (!storage) continue;
    // Refresh changes no storage: the walk may keep the records' addresses.
    for (u32 i = 0; i < storage->Count(); ++i) const_cast<OutlineComponent&>(storage->Records()[i]).Refresh();
  }
  return true;
}
