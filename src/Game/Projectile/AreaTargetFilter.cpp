#include "Game/Projectile/AreaTargetFilter.h"

#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Projectile/FlightSweep.h"

namespace {
AreaTargetFilter::Hooks s_hooks;

bool Destroyed(const EngineEntity& e) {
  return s_hooks.destroyed ? s_hooks.destroyed(e) : (e.m_stateFlags & ENTITY_DEAD) != 0;
}
bool NobodysFriend(const EngineEntity& e) {
  return s_hooks.nobodysFriend ? s_hooks.nobodysFriend(e) : (e.m_setupFlags & kEntityFriendlyFireResist) != 0;
}
bool Friends(const EngineEntity& a, const EngineEntity& b) {
  return s_hooks.areFriends ? s_hooks.areFriends(a, b) : IsFriendlyTo(&a, &b);
}
}  // namespace

void AreaTargetFilter::SetHooks(const Hooks& hooks) { s_hooks = hooks; }

bool AreaTargetFilter::operator()(EngineEntity* hit, EngineEntity* root) const {
  EngineEntity* x = root ? root : hit;
  if (!x) return false;
  if (Destroyed(*x)) return true;
  if (!root) return false;
  if (x->IsRemoved()) return true;
  if (NobodysFriend(*root) || !q || !Friends(*x, *q)) return false;
  if (!p || !Friends(*x, *p)) return true;
  return !(x->IsSelfOrAncestor(p) || p->IsSelfOrAncestor(x));
}
