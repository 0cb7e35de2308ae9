// [SECTION] services and helpers  [SECTION] target rules  [SECTION] holders  [SECTION] influences
// [SECTION] cast  [SECTION] effects and message 184
#include "Game/Skills/SpellCast.h"
#include "Game/Skills/ModuleEffects.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/SpellEffectTransform.h"

// [SECTION] services and helpers

SpellCastServices& GetSpellCastServices() {
  // One process-wide table, built on the first call. The casts below test each hook before calling
  // it, so an unset hook skips its work or its test.
  static SpellCastServices services;
  return services;
}

namespace {
constexpr u32 kKillDamageKind = 0x201;
constexpr u32 kDirectDamageKind = 0x80002;
constexpr f32 kVisibilityReuseAge = 0.5f;  // s
constexpr u32 kSightClear = 2;             // the only bit a visible candidate's sight test may report
constexpr u32 kCinematicOnlyLayer = 2;     // a cast only the cinematic view sees goes to no client

// Null counts as gone. The nearest and area rules use this test, so dead entities drop out there,
// while SELF and the single-target rules use `Removing` and still accept a dead entity that is not
// yet being removed.
bool Gone(const EngineEntity* e) { return !e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0; }
bool Removing(const EngineEntity* e) { return !e || (e->m_stateFlags & ENTITY_REMOVED) != 0; }
bool SharesLayer(const EngineEntity* e, u32 mask) { return (e->m_layerMask & mask) != 0; }

BaseEntity* AsBase(EngineEntity* e) { return e && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr; }

// Null and entities that are not a BaseEntity count as group 0.
i32 GroupOf(const EngineEntity* e) {
  const BaseEntity* b = e && e->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(e) : nullptr;
  return b ? b->RelationshipGroup() : 0;
}
// Without a relationship table this and `Enemies` both answer false, so a rule that asks for
// either one selects nobody.
bool Friends(i32 a, i32 b) {
  const RelationshipTable* t = RelationshipTable::Get();
  return t && t->AreGroupsFriends(a, b);
}
bool Enemies(i32 a, i32 b) {
  const RelationshipTable* t = RelationshipTable::Get();
  return t && t->AreGroupsEnemies(a, b);
}
f32 DistSq(const Vec3& a, const Vec3& b) {
  const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

bool IsAreaRule(SpellAuraTarget rule) {
  switch (rule) {
    case SpellAuraTarget::CARS_AROUND:
    case SpellAuraTarget::ALLY_CARS_AROUND:
    case SpellAuraTarget::ALLY_CARS_VISIBLE:
    case SpellAuraTarget::ALLY_CARS_AROUND_EXCLUDE_SELF:
    case SpellAuraTarget::ENEMY_CARS_AROUND:
    case SpellAuraTarget::ENEMY_CARS_VISIBLE:
    case SpellAuraTarget::ENEMY_DRONES_AROUND:
    case SpellAuraTarget::ENEMIES_AROUND:
    case SpellAuraTarget::ENEMIES_AROUND_VISIBLE: return true;
    default: return false;
  }
}

// The tests of an area rule; `classTests` off for the kept targets of a capped refresh.
struct AreaTest {
  // The values are fixed for one scan. `rangeSq` is the squared range, compared with squared
  // distances, and `centre` may be null when the caster does not resolve.
  SpellAuraTarget rule;
  u32 mask;
  f32 rangeSq;
  Vec3 position;
  i32 group;
  BaseEntity* centre;
  EntityWorld* world;

  bool Visible(BaseEntity& candidate) const {
    // With no centre there is nothing to look from, so the sight test passes, as it does for the
    // centre itself.
    if (!centre || &candidate == centre) return true;
    if (rule == SpellAuraTarget::ENEMY_CARS_VISIBLE) {
      const Car* car = AsCar(centre);
      // The centre may be something mounted on a car, so the nearest car up the parent chain is
      // the one the reveal hook is asked about. A revealed candidate skips the sight test.
      if (!car)
        for (EngineEntity* p = centre->Parent(); p && !car; p = p->Parent()) car = AsCar(p);
      const SpellCastServices& s = GetSpellCastServices();
      if (car && s.revealedByMode && s.revealedByMode(*car, candidate)) return true;
    }
    GameEntityServices* services = FindGameEntityServices(world);
    // Without the services, sight cannot be tested and the candidate is refused.
    if (!services) return false;
    const u32 bits =
        services->visibility.CheckVisible(centre->Handle(), candidate.Handle(), kVisibilityReuseAge, g_FrameTimer.gameTime);
    // Any bit besides `kSightClear` refuses the candidate: results 0 and 2 pass, 1 and 3 fail.
    return (bits & ~kSightClear) == 0;
  }

  bool Passes(BaseEntity& e, bool classTests) const {
    // The cheap tests come first and the sight query last, so it runs only for candidates that
    // passed all the others. The range is inclusive: with range 10 a centre exactly 10 away
    // passes.
    if (Gone(&e) || !SharesLayer(&e, mask) || DistSq(e.GetCenter(), position) > rangeSq) return false;
    using R = SpellAuraTarget;
    if (rule == R::ALLY_CARS_AROUND_EXCLUDE_SELF && &e == centre) return false;
    const i32 g = e.RelationshipGroup();
    if ((rule == R::ALLY_CARS_AROUND || rule == R::ALLY_CARS_VISIBLE || rule == R::ALLY_CARS_AROUND_EXCLUDE_SELF) &&
        !Friends(group, g))
      return false;
    if ((rule == R::ENEMY_CARS_AROUND || rule == R::ENEMY_CARS_VISIBLE || rule == R::ENEMY_DRONES_AROUND ||
         rule == R::ENEMIES_AROUND) &&
        !Enemies(group, g))
      return false;
    // The drone rule wants a deployed unit, either by the hook or as a car deployed by a skill.
    // The two ENEMIES rules take any class, and the remaining area rules want a car that no skill
    // deployed.
    if (classTests) {
      const Car* car = AsCar(&e);
      if (rule == R::ENEMY_DRONES_AROUND) {
        const SpellCastServices& s = GetSpellCastServices();
        const bool unit = (s.isDeployedUnit && s.isDeployedUnit(e)) || (car && car->IsDeployedBySkill());
        if (!unit) return false;
      } else if (rule != R::ENEMIES_AROUND && rule != R::ENEMIES_AROUND_VISIBLE) {
        if (!car || car->IsDeployedBySkill()) return false;
      }
    }
    if ((rule == R::ALLY_CARS_VISIBLE || rule == R::ENEMY_CARS_VISIBLE || rule == R::ENEMIES_AROUND_VISIBLE) &&
        !Visible(e))
      return false;
    return true;
  }
};

// Looks only at the first `count` entries, which lets the scan below compare against the kept
// targets alone.
bool InList(const SpellTargetList& list, u32 count, const BaseEntity* e) {
  for (u32 i = 0; i < count; ++i)
    if (list[i] == e) return true;
  return false;
}
}  // namespace

// [SECTION] target rules

void FillSpellAuraTargetsList(EntityWorld* world, u32 layerMask, SpellTargetList& out, const SpellDef& spell,
                              SpellAuraTarget rule, f32 range, const Vec3& position, i32 group, BaseEntity* centre,
                              EngineEntity* target, u32 cap, const SpellTargetList* previous) {
  using R = SpellAuraTarget;
  // `out` is emptied before `previous` is read, so the two must be different lists.
  out.Clear();
  switch (rule) {
    case R::SELF:
      // SELF tests neither layer nor range, and gives an empty list when the caster did not
      // resolve.
      if (centre && !Removing(centre)) out.PushBack(centre);
      break;
    case R::TARGET_CAR:
    case R::TARGET_ALLY_CAR:
    case R::TARGET_ENEMY_CAR: {
      Car* car = nullptr;
      // The request may name a part of a car, so the walk goes up the parents to the first car,
      // starting with the entity itself. A null target leaves the list empty.
      for (EngineEntity* e = target; e && !car; e = e->Parent()) car = AsCar(e);
      if (!car || !SharesLayer(car, layerMask) || Removing(car)) break;
      if (rule == R::TARGET_ALLY_CAR && !Friends(group, car->RelationshipGroup())) break;
      if (rule == R::TARGET_ENEMY_CAR && !Enemies(group, car->RelationshipGroup())) break;
      out.PushBack(car);
      break;
    }
    case R::TARGET_QZENTITY:
      // The first DvBaseEntity up the chain ends the walk even when its layer does not match, so
      // no ancestor above it is tried. An entity being removed on the way also ends it with no
      // target.
      for (EngineEntity* e = target; e; e = e->Parent()) {
        if (Removing(e)) break;
        if (e->IsA(DvBaseEntity::s_class)) {
          if (SharesLayer(e, layerMask)) out.PushBack(static_cast<BaseEntity*>(e));
          break;
        }
      }
      break;
    // Yields nothing here: a position cast gets its single target from `SpawnAuraHolder` instead.
    case R::TARGET_POSITION: break;
    case R::NEAREST_CAR:
    case R::NEAREST_ALLY_CAR:
    case R::NEAREST_ENEMY_CAR: {
      if (!world || !world->HasContainer()) break;
      Car* best = nullptr;
      // Starting from the squared range makes it the limit for the first hit. The comparison below
      // is strict, so a car exactly at the range is not found, a range of 0 finds none, and of two
      // equally near cars the first visited stays.
      f32 bestSq = range * range;
      world->Container().ForEachLive([&](EngineEntity* e) {
        Car* car = AsCar(e);
        if (!car || Gone(car) || !SharesLayer(car, layerMask)) return;
        if (rule == R::NEAREST_ALLY_CAR && !Friends(group, car->RelationshipGroup())) return;
        if (rule == R::NEAREST_ENEMY_CAR && !Enemies(group, car->RelationshipGroup())) return;
        const f32 d = DistSq(car->GetCenter(), position);
        if (d < bestSq) best = car, bestSq = d;
      });
      if (best) out.PushBack(best);
      break;
    }
    default: {
      if (!IsAreaRule(rule) || !world) break;
      const AreaTest test{rule, layerMask, range * range, position, group, centre, world};
      u32 kept = 0;
      // Earlier targets that still pass take their places first, in their old order, so a capped
      // aura does not switch targets whenever someone else comes nearer. With cap 5 and three of
      // them still passing, two places are left for newcomers.
      if (cap > 0 && previous) {
        for (BaseEntity* p : *previous) {
          if (out.Size() >= cap) break;
          if (p && test.Passes(*p, false) && !InList(out, out.Size(), p)) out.PushBack(p);
        }
        kept = out.Size();
      }
      using Storage = AuraHolderComponentType::Storage;
      // Newcomers are drawn from the aura holder storage, so an entity without that component is
      // never found by an area rule. The type id is checked first because the storage is looked up
      // by it.
      const Storage* holders =
          AuraHolderComponent::s_typeId == ComponentKind::kUnregistered
              ? nullptr
              : static_cast<const Storage*>(world->Storage(AuraHolderComponent::s_typeId));
      if (!holders) break;
      // Cap 0 means no cap: every passing entity is added in storage order, `previous` is ignored,
      // and only the check at the end shortens the list.
      if (cap == 0) {
        for (const AuraHolderComponent* h : holders->Records()) {
          BaseEntity* e = AsBase(h->entity);
          if (e && test.Passes(*e, true)) out.PushBack(e);
        }
        break;
      }
      // With a cap only the nearest candidates are kept while scanning: a bounded max-heap on the
      // stack (the centre ranks before every other), so the list never leaves its inline room.
      struct Candidate {
        f32 key;
        BaseEntity* entity;
      };
      Candidate best[MAX_SPELL_TARGETS];
      // Both sides are clamped to the same limit, so the unsigned subtraction cannot wrap and
      // `best` cannot overflow. With cap 5 and 3 kept it gives 5 - 3 = 2, and a cap above
      // MAX_SPELL_TARGETS counts as that limit.
      const u32 room = std::min(cap, MAX_SPELL_TARGETS) - std::min(kept, std::min(cap, MAX_SPELL_TARGETS));
      u32 n = 0;
      const auto less = [](const Candidate& a, const Candidate& b) { return a.key < b.key; };
      for (const AuraHolderComponent* h : holders->Records()) {
        if (room == 0) break;
        BaseEntity* e = AsBase(h->entity);
        // `out` does not grow during this scan, so its first `kept` entries are exactly the
        // retained targets, and skipping them prevents duplicates.
        if (!e || !test.Passes(*e, true) || InList(out, kept, e)) continue;
        // Squared distances are never below 0, so the key -1 sorts the centre first and no nearer
        // candidate can push it out.
        const Candidate c{e == centre ? -1.0f : DistSq(e->GetCenter(), position), e};
        if (n < room) {
          best[n++] = c;
          std::push_heap(best, best + n, less);
        } else if (c.key < best[0].key) {
          // `best[0]` is the farthest candidate held. `pop_heap` moves it to the last slot, where
          // the new one overwrites it. With room 2 and keys 9 and 4 held, a key of 1 replaces the
          // 9.
          std::pop_heap(best, best + n, less);
          best[n - 1] = c;
          std::push_heap(best, best + n, less);
        }
      }
      // Turns the heap into ascending order, so newcomers follow the kept targets nearest first.
      std::sort_heap(best, best + n, less);
      for (u32 i = 0; i < n; ++i) out.PushBack(best[i].entity);
      break;
    }
  }
  // An uncapped scan can pass the limit. The cut then drops the last entries in storage order, not
  // the farthest ones.
  if (out.Size() > MAX_SPELL_TARGETS) {
    const char* ruleName = SpellAuraTargetName(static_cast<i32>(rule));
    CORE_LOG(LOG_ERROR, "FillSpellAuraTargetsList: Spell '%s' - aura targets limit exceeded [%d], aura target type: '%s'.",
             spell.name.c_str(), static_cast<int>(MAX_SPELL_TARGETS), ruleName ? ruleName : "unk");
    out.Resize(MAX_SPELL_TARGETS);
  }
}

// [SECTION] holders

BaseEntity* SpawnAuraHolder(EntityWorld* world, u32 layerMask, SpellTargetList& out, const SpellDef& spell,
                            EngineEntity* castingEntity, const Vec3& position) {
  // The position becomes the holder's transform and the point its auras spread from, so it must be
  // finite.
  CORE_CHECK(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z));
  const StringView defName =
      spell.aura.aura_holder_def.View().len ? spell.aura.aura_holder_def.View() : StringView("AuraHolderEntity");
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(defName)) : nullptr;
  Transform at;
  at.position = position;
  EngineEntity* e = def && world && world->HasContainer()
                        ? world->Container().CreateEntity(def, BaseEntity::s_class, Guid{}, 0, layerMask, nullptr, at,
                                                          0, nullptr, false)
                        : nullptr;
  BaseEntity* holder = AsBase(e);
  // The holder carries auras: a world without their storage cannot give it one.
  AuraHolderComponent* component =
      holder && AuraHolderComponentType::StorageOf(holder) ? AuraHolderComponentType::GetOrAdd(holder) : nullptr;
  // All failures meet here: no definition, no container, an entity that is not a BaseEntity, or no
  // component storage. An entity that was already created must be removed again, or it would stay
  // in the world without ever hosting an aura.
  if (!component) {
    CORE_LOG(LOG_ERROR, "Failed to spawn AuraHolder entity from def '%.*s'", int(defName.len), defName.ptr);
    if (e) e->Remove();
    return nullptr;
  }
  // A negative index means that no player is behind the cast, and the holder is then left without
  // one.
  const i32 player = GetEntityPlayerIndex(castingEntity);
  if (player >= 0) PlayerIndexComponent::SetPlayerIndex(holder, player);
  // The holder takes the casting entity's side, so it does not stand as neutral when friend and
  // enemy tests ask for its group.
  holder->SetRelationshipGroup(GroupOf(castingEntity));
  out.PushBack(holder);
  return holder;
}

// [SECTION] influences

namespace {
void DispelKinds(BaseEntity& target, const SpellAuraType* kinds, u32 count) {
  AuraHolderComponent* holder = AuraHolderComponent::Get(&target);
  if (!holder) return;
  for (u32 i = 0; i < count; ++i) holder->RemoveAurasOfKind(static_cast<u32>(kinds[i]));
}

// An existing aura of this caster and spell on the target stacks; true when one was found.
bool StackExisting(const SpellCastRequest& r, BaseEntity& target, bool positionCast) {
  // Works on the target's hosted list. False tells `ApplyAuras` to create a new aura, true that
  // this cast is already dealt with.
  AuraHolderComponent* holder = AuraHolderComponent::Get(&target);
  if (!holder) return false;
  const SpellAuraDef& a = r.spell->aura;
  for (EntityHandle h : holder->attachedAuras) {
    SpellAuraEntity* aura = AsSpellAura(ResolveAura(h));
    // Both the spell and the owner must match, so the same spell from two casters gives two
    // separate auras instead of one stack.
    if (!aura || aura->m_spell != r.spell || aura->m_auraOwner != r.caster) continue;
    CORE_CHECK(!positionCast);  // a fresh holder hosts nothing yet
    // At the maximum the count stays put: 3 of 3 plus 1 is still 3, though the duration below may
    // be renewed. With max_stack 0 the result is 0, so a second cast takes the aura off.
    const i32 stacks = std::min(std::max(static_cast<i32>(aura->m_stacks) + 1, 0), a.max_stack);
    if (stacks == 0) {
      // Removal can change the list being walked, so the function must return right after it.
      aura->Remove();
      return true;
    }
    const u32 before = aura->m_stacks;
    aura->m_stacks = static_cast<u32>(stacks);
    aura->OnStacksChanged(before, aura->m_stacks);
    // The duration is asked for before the repeat is noted, since noting it counts toward the
    // diminishing of later casts. A result of 0 is not noted.
    const f32 d = holder->GetRepeatedDuration(aura->m_def);
    if (d > 0.0f) holder->NoteRepeat(aura->m_def);
    const f64 now = g_FrameTimer.gameTime;
    // A restack only ever lengthens the aura: with 6 s remaining, a diminished 5 s changes
    // nothing, while 10 s restarts it at 10.
    if (static_cast<f64>(d) > aura->Remaining(now)) {
      aura->m_duration = d;
      aura->m_endTime = now + d;
    }
    return true;
  }
  return false;
}

void ApplyAuras(const SpellCastRequest& r, SpellTargetList& targets, bool positionCast, AuraEntity** outAura) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView("SpellAuraEntity"))) : nullptr;
  EntityWorld* world = r.castingEntity->World();
  for (BaseEntity* target : targets) {
    // A stacked aura is not reported through `outAura`, so a cast that only stacked leaves the
    // caller with null.
    if (!r.spell->aura.ignore_stacks && StackExisting(r, *target, positionCast)) continue;
    // The definition is tested here and not before the loop because stacking an existing aura does
    // not need it.
    if (!def || !world || !world->HasContainer()) continue;
    EngineEntity* e = world->Container().CreateEntity(def, SpellAuraEntity::s_class, Guid{}, 0,
                                                      r.castingEntity->m_layerMask, nullptr, target->GetTransform(), 0,
                                                      nullptr, false);
    SpellAuraEntity* aura = AsSpellAura(e);
    // `Init` refuses a fully diminished aura or one with too few targets, and leaves the removal
    // of the entity to its caller.
    if (!aura || !aura->Init(r, *target, positionCast)) {
      if (e) e->Remove();
      continue;
    }
    // Only the first aura created is reported. This relies on `CastSpell` having set the pointer
    // to null beforehand.
    if (outAura && !*outAura) *outAura = aura;
  }
}

void ApplyInfluence(const SpellCastRequest& r, SpellTargetList& targets, bool positionCast, AuraEntity** outAura) {
  const SpellDef& s = *r.spell;
  const f32 p = s.influence_param;
  // Null when the caster no longer exists. Healing then credits the casting entity, and damage
  // still carries the caster's handle.
  EngineEntity* caster = EntityIdTable::Get(r.caster);
  const SpellCastServices& services = GetSpellCastServices();
  switch (s.influenceType) {
    case SpellInfluence::APPLY_AURA: ApplyAuras(r, targets, positionCast, outAura); break;
    case SpellInfluence::HEAL:
    case SpellInfluence::FULL_HEAL:
      for (BaseEntity* t : targets)
        if (HealthComponent* h = HealthComponentType::Get(t)) {
          HealInfo heal;
          heal.healer = caster ? caster : r.castingEntity;
          // A full heal asks for exactly what is missing: 100 maximum with 35 left gives 65.
          heal.amount = s.influenceType == SpellInfluence::HEAL ? p : h->MaxHealth() - h->Health();
          heal.flags = 1;
          h->Heal(heal);
        }
      break;
    case SpellInfluence::KILL:
    case SpellInfluence::DIRECT_DAMAGE:
      for (BaseEntity* t : targets) {
        HealthComponent* h = HealthComponentType::Get(t);
        const bool kill = s.influenceType == SpellInfluence::KILL;
        // KILL reaches anything with a health component, while DIRECT_DAMAGE leaves out everything
        // that is not a car.
        if (!h || (!kill && !AsCar(t))) continue;
        // The damage of a kill is the target's present health, so it differs per target, while
        // direct damage uses the spell's parameter for each of them.
        DamageInfo damage(r.castingEntity, caster, kill ? h->Health() : p, kill ? kKillDamageKind : kDirectDamageKind);
        damage.attackerHandle = r.caster;
        h->ApplyDamage(damage);
      }
      break;
    case SpellInfluence::CLEANSE: {
      // These kinds are removed whoever cast them. The count passed to `DispelKinds` must match
      // the length of this list.
      static const SpellAuraType kKinds[] = {SpellAuraType::STUN, SpellAuraType::CONTROL_DISABLE,
                                             SpellAuraType::CLEANSE, SpellAuraType::SLOW_MOVEMENT,
                                             SpellAuraType::DISABLE_AIM};
      for (BaseEntity* t : targets) DispelKinds(*t, kKinds, 5);
      break;
    }
    case SpellInfluence::REFILL_AMMO: {
      // The parameter is a share of the full ammo, held to 0..1, so 1.5 refills as 1.
      const f32 fraction = std::clamp(p, 0.0f, 1.0f);
      for (BaseEntity* t : targets)
        if (Car* car = AsCar(t); car && services.refillAmmo) services.refillAmmo(*car, fraction);
      break;
    }
    case SpellInfluence::DETACH_ROPE:
      for (BaseEntity* t : targets)
        if (Car* car = AsCar(t); car && services.detachRopes) services.detachRopes(*car);
      break;
    case SpellInfluence::DISPELL_AURA:
      // Here the spell's aura block only names the kind to remove; no aura is created from it.
      for (BaseEntity* t : targets) DispelKinds(*t, &s.aura.auraType, 1);
      break;
    default: break;
  }
}
}  // namespace

// [SECTION] cast

bool CastSpell(const SpellCastRequest& request, AuraEntity** outAura) {
  // Cleared before any early return, so a refused cast never leaves an old pointer with the
  // caller.
  if (outAura) *outAura = nullptr;
  if (!request.spell || !request.castingEntity) return false;
  CORE_CHECK(!request.castingEntity->IsReplica());
  const SpellDef& spell = *request.spell;
  EngineEntity* castingEntity = request.castingEntity;
  EntityWorld* world = castingEntity->World();
  const u32 mask = castingEntity->m_layerMask;
  // Caster and casting entity can differ. Group, layer and world come from the casting entity,
  // while the caster is the centre of the target rules and the one who shows the cast effects. It
  // may be null.
  BaseEntity* caster = AsBase(EntityIdTable::Get(request.caster));
  SpellTargetList targets;
  const bool positionCast = spell.target == SpellAuraTarget::TARGET_POSITION;
  if (positionCast) {
    // Without a holder the cast fails as a whole, before any influence or effect.
    if (!SpawnAuraHolder(world, mask, targets, spell, castingEntity, request.position)) return false;
  } else {
    // Cap 0 and no previous list: a cast takes everyone the rule finds, up to the storage limit.
    FillSpellAuraTargetsList(world, mask, targets, spell, spell.target, spell.target_range, request.position,
                             GroupOf(castingEntity), caster, request.targetEntity, 0, nullptr);
  }
  ApplyInfluence(request, targets, positionCast, outAura);
  if (positionCast) {
    // A holder that took no aura goes again.
    for (u32 i = 0; i < targets.Size();) {
      // This must follow `ApplyInfluence`, as a new holder hosts nothing until then.
      AuraHolderComponent* h = AuraHolderComponent::Get(targets[i]);
      if (!h || h->attachedAuras.Empty()) {
        targets[i]->Remove();
        // The last entry moves into the gap and `i` stays, so the moved entry is examined next.
        targets[i] = targets.Back();
        targets.PopBack();
      } else {
        ++i;
      }
    }
  }
  // Sent after the pruning above, so the message does not name a removed holder. It goes out even
  // with no targets left, since the caster and position effects do not depend on them.
  SendCastEffects(world, mask, spell, targets, caster, request.position);
  if (!targets.Empty()) ModuleEffects::Count(ModuleEffects::Effect::SpellsCast);
  // True means that the cast was carried out, not that it reached anyone.
  return true;
}

// [SECTION] effects and message 184

namespace {
const EngineEntity* LocalPlayerEntity() {
  const GameplayHooks& g = Gameplay();
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  return slot >= 0 && g.playerEntity ? g.playerEntity(slot) : nullptr;
}
}  // namespace

bool HeardAsLocalPlayer(const EngineEntity* e) { return e && LocalPlayerIsOrHolds(*e); }

void PlaySpellSound(EngineEntity& on, u32 sound, i32 channel, bool playerForm) {
  SoundSystem* sounds = SoundSystem::Get();
  if (!sounds || !sounds->Enabled() || sound == NameTable::kEmptyId) return;
  u32 name = sound;
  if (playerForm) {
    // The player form is a separate sound named with the suffix `_p`: `hit` becomes `hit_p`. It
    // has to be interned, because sounds are played by name id.
    StaticString512_t text;
    text.Format("%s_p", NameTable::GetText(sound));
    name = NameTable::Intern(StringView(text.c_str()));
  }
  on.PlaySound(channel, name);
}

void PlayCastEffects(EntityWorld* world, u32 layerMask, const SpellDef& spell, const SpellTargetList& targets,
                     BaseEntity* caster, const Vec3& position) {
  if (!world) return;
  // An unresolved caster loses only its own effects; the position and target effects still play.
  if (caster) {
    if (spell.cast_fx) EffectEntity::Spawn(spell.cast_fx, *world, layerMask, false, caster, 0);
    PlaySpellSound(*caster, spell.cast_sound, -1, HeardAsLocalPlayer(caster));
  }
  if (spell.cast_position_fx) {
    const Matrix4 at = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), position);
    if (EffectEntity* fx = EffectEntity::SpawnWithParams(spell.cast_position_fx, *world, layerMask, at, Vec4(0, 0, 0, 0),
                                                         Vec4(1, 1, 1, 1), 1.0f, 1.0f, 1.0f, 1.0f, 0))
      fx->SetEmitting(true, 0.0f);
  }
  if (!spell.influence_fx && !spell.influence_sound) return;
  for (BaseEntity* t : targets) {
    if (!t) continue;
    if (spell.influence_fx) {
      if (EffectEntity* fx = EffectEntity::Spawn(spell.influence_fx, *world, layerMask, false, t, 0)) {
        // At the target's targeting point, facing the cast position (the default forward at the origin).
        const bool zero = position.x == 0.0f && position.y == 0.0f && position.z == 0.0f;
        const Transform local = SpellEffectTransform(*t, position, zero);
        fx->SetLocalTransform(local);
      }
    }
    // Only the client whose own player entity was hit hears this sound, and in its plain form.
    // Without a local player nothing matches.
    if (LocalPlayerEntity() == t) PlaySpellSound(*t, spell.influence_sound, -1, false);
  }
}

void SendCastEffects(EntityWorld* world, u32 layerMask, const SpellDef& spell, const SpellTargetList& targets,
                     BaseEntity* caster, const Vec3& position) {
  // Spells with nothing to show skip both the message and the local playback.
  if (!spell.hasCastEffects) return;
  NetworkSystem* net = GNetworkSystem;
  if (net && net->IsActive() && net->IsServer() && layerMask != kCinematicOnlyLayer) {
    BitStream m;
    CastEffectsMessage::Write(m, spell, caster, position, targets);
    net->Broadcast(kNetNoClient, m, 0, kNetReliableOrdered, false);
  }
  // Outside the network condition, so the effects also play locally on the server and in a game
  // without networking.
  PlayCastEffects(world, layerMask, spell, targets, caster, position);
}

namespace CastEffectsMessage {
namespace {
// Where a received cast shows: the world of its caster or a target; with neither known here (a caster
// without network id, a position cast over nobody) the level's world still shows the position effect.
EntityWorld* EffectsWorld(BaseEntity* caster, const SpellTargetList& targets) {
  // The caster's world goes first, then that of the first target having one, then the local
  // player's, then the first game world with a container.
  if (caster && caster->World()) return caster->World();
  for (BaseEntity* t : targets)
    if (t->World()) return t->World();
  if (const EngineEntity* player = LocalPlayerEntity(); player && player->World()) return player->World();
  for (EntityWorld* w : EntityWorld::All())
    if (w->GetKind() == EntityWorld::KIND_GAME && w->HasContainer()) return w;
  return nullptr;
}
// -1 stands for no entity or one without a network id, and the receiver resolves it to null.
i32 IdOf(const EngineEntity* e) { return e && e->NetworkId() != kNoNetworkId ? static_cast<i32>(e->NetworkId()) : -1; }
}  // namespace

// The field order must match `Read`, which starts at the spell index because the message id has
// already been consumed by then.
void Write(BitStream& out, const SpellDef& spell, const BaseEntity* caster, const Vec3& position,
           const SpellTargetList& targets) {
  out.WriteU8(kId);
  out.WriteU16(static_cast<u16>(spell.index));
  out.WriteCompactIndex(IdOf(caster));
  // Three floats go into 64 bits, so clients receive a rounded position.
  out.Write64(ShortVec3::Pack(position));
  // Held to the same limit that `Read` enforces, so a message written here is not refused for its
  // count.
  const u32 n = std::min(targets.Size(), MAX_SPELL_TARGETS);
  out.WriteU8(static_cast<u8>(n));
  for (u32 i = 0; i < n; ++i) out.WriteCompactIndex(IdOf(targets[i]));
}

// On false `out` may be partly filled, so the caller must drop it, as `OnMessage` does.
bool Read(BitStream& in, Decoded* out) {
  u16 index = 0;
  u64 position = 0;
  u8 count = 0;
  if (!in.ReadU16(index)) return false;
  const SpellDefTable& table = SpellDefTable::Get();
  // The index comes from the network and is later used to fetch the definition, so it is checked
  // against the loaded table first.
  if (!table.IsLoaded() || index >= table.Size()) {
    CORE_LOG(LOG_ERROR, "Got unknown spellDef id %d", static_cast<int>(index));
    return false;
  }
  out->spellIndex = index;
  // The compact read returns its value directly, so a failure shows only in `m_lastReadOK`, which
  // has to be tested before the next read.
  out->caster = in.ReadCompactIndex();
  if (!in.m_lastReadOK || !in.Read64(position) || !in.ReadU8(count)) {
    CORE_LOG(LOG_ERROR, "Cast effects of spell %d: message cut short", static_cast<int>(index));
    return false;
  }
  // A peer's count past the fixed target storage refuses the message.
  if (count > MAX_SPELL_TARGETS) {
    CORE_LOG(LOG_ERROR, "Cast effects of spell %d: %d targets, at most %d", static_cast<int>(index),
             static_cast<int>(count), static_cast<int>(MAX_SPELL_TARGETS));
    return false;
  }
  out->position = ShortVec3::Unpack(position);
  out->count = count;
  for (u32 i = 0; i < count; ++i) {
    out->targets[i] = in.ReadCompactIndex();
    // Tested after each id, so that a message ending early is refused as a whole instead of
    // yielding made-up targets.
    if (!in.m_lastReadOK) {
      CORE_LOG(LOG_ERROR, "Cast effects of spell %d: message cut short", static_cast<int>(index));
      return false;
    }
  }
  return true;
}

void OnMessage(BitStream& in) {
  Decoded d;
  if (!Read(in, &d)) return;
  const SpellDef* spell = SpellDefTable::Get().GetByIndex(d.spellIndex);
  // Negative ids, ids unknown on this client and entities that are not a BaseEntity all become
  // null. Such targets are left out below, and the rest still show their effects.
  const auto resolve = [](i32 id) { return id >= 0 ? AsBase(EntityList::GetByNetworkId(static_cast<u32>(id))) : nullptr; };
  BaseEntity* caster = resolve(d.caster);
  SpellTargetList targets;
  for (u32 i = 0; i < d.count; ++i)
    if (BaseEntity* t = resolve(d.targets[i])) targets.PushBack(t);
  // The sender's layer mask is not part of the message, so received effects always use mask 1.
  if (spell)
    if (EntityWorld* world = EffectsWorld(caster, targets)) PlayCastEffects(world, 1, *spell, targets, caster, d.position);
}
}  // namespace CastEffectsMessage
