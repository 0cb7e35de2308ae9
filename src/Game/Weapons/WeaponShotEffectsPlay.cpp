// A shot's presentation from its descriptor: the muzzle effect of the firing bone (or of all barrels),
// the after-shot and multiple-shot effects, the one-shot sound with its cue parameters, shells at the
// shell bones, the muzzle flash, the wrecked shot, rumble and the shot animation. Shot effects cost
// nothing for a weapon neither on screen nor within 100 m of a view; shells need a view within 20 m.
// Main thread only.
#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdio>

#include "Core/Containers/NameTable.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Skills/RecentEffects.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/RendererVariables.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Core/Console/CVar.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponNetState.h"

namespace {
// kActFire1 starts a run of eight activities, one per barrel: barrel n plays 43 + n, so barrel 0
// plays 43 and barrel 7 plays 50.
constexpr i32 kActFire = 16, kActFireLast = 17, kActFireSpecial = 18, kActFire1 = 43;
// Both limits are squared to match ShotViewDistanceSq, so no square root is taken: 100 m is 10000
// and 20 m is 400.
constexpr f32 kEffectViewDistanceSq = 10000.0f;  // 100 m
constexpr f32 kShellViewDistanceSq = 400.0f;     // 20 m
// Members 1-5, 7, 6, 11-16 in wire order.
constexpr u8 kWireMembers[13] = {1, 2, 3, 4, 5, 7, 6, 11, 12, 13, 14, 15, 16};

const ScriptTable* DefTableOf(const EngineEntity& e) { return e.Def() ? e.Def()->scriptTable : nullptr; }
// The result is never null. A missing definition, table or key all give an empty text, so callers
// only test the first character.
const char* DefText(const EngineEntity& e, const char* key) {
  const ScriptTable* t = DefTableOf(e);
  const char* v = nullptr;
  return t && t->IsTable() && t->GetString(key, v) && v ? v : "";
}
// A negative cue means that no sound started, and then the sound system is not even asked for.
// This lets callers pass on the result of PlayPartSound unchecked.
void SetCueParam(i32 cue, const char* name, f32 value) {
  if (SoundSystem* sound = cue >= 0 ? SoundSystem::Get() : nullptr)
    sound->SetParamValue(cue, NameTable::Intern(StringView(name)), value);
}
// A one-off effect of that name at a world frame, parameters 0..3 at 1, tinted with the part's colour.
void SpawnOneOff(Weapon& w, const char* name, const Matrix4& frame) {
  if (!*name || !w.World()) return;
  const Vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
  if (EffectEntity* e = EffectEntity::SpawnWithParams(NameTable::Intern(StringView(name)), *w.World(), w.m_layerMask,
                                                     frame, Vec4(0.0f, 0.0f, 0.0f, 0.0f), white, 1.0f, 1.0f, 1.0f,
                                                     1.0f, 0))
    e->Start(true);
}

constexpr u32 kGroundTraceQuery = 0x8004u;
constexpr f32 kGroundTraceLength = 10.0f;   // m straight down
constexpr f32 kGroundFlatUp = 0.9396926f;   // cos 20 degrees: steeper ground shows nothing

// The cannon's or howitzer's dust on the ground under the weapon: one per place and kind within the
// recent-effects window, only on ground flat enough, in the surface material's effect.
void PlayGroundShotEffect(Weapon& w) {
  // The cannon text wins when both are set. Kind 0 means that neither is, and ends the function
  // before any query is made.
  const u32 kind = *DefText(w, "shot_ground_cannon_effect") ? 1u : *DefText(w, "shot_ground_howitzer_effect") ? 2u : 0u;
  const WeaponServices& s = GetWeaponServices();
  if (!kind || !s.groundShotEffect || !w.World()) return;
  const Vec3 p = w.GetTransform().position;
  RecentEffects& recent = RecentEffects::Get();
  // Asked before the trace, so a weapon firing repeatedly from one place does not pay for a ray on
  // each shot.
  if (recent.IsNearRecent(kind, p, -1)) return;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  PhysicsQueryWorld* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  if (!queries) return;
  TraceHit hit;
  Physics::TraceLine(hit, *queries, p, p - Vec3(0.0f, kGroundTraceLength, 0.0f), nullptr, kGroundTraceQuery, w.m_layerMask);
  // Both tests are negated comparisons, so a NaN fraction or normal is turned away along with a
  // miss or steep ground.
  if (!(hit.fraction < 1.0f) || !(hit.normal.y > kGroundFlatUp)) return;
  Vec4 values(1.0f, 1.0f, 1.0f, 1.0f);
  // The values go in as ones and the service may overwrite them. Only x, y and z reach the effect;
  // its fourth parameter stays at 1.
  const u32 effect = s.groundShotEffect(hit.materialIndex, kind, &values);
  if (!effect) return;
  Matrix4 at = Matrix4::Identity();
  at.SetAxis(3, hit.point, 1.0f);
  if (EffectEntity* e = EffectEntity::SpawnWithParams(effect, *w.World(), w.m_layerMask, at, Vec4(0.0f, 0.0f, 0.0f, 0.0f),
                                                     Vec4(1.0f, 1.0f, 1.0f, 1.0f), values.x, values.y, values.z, 1.0f, 0))
    e->Start(true);
  // Reached only once the ground has passed and a material effect was found, so a shot over steep
  // ground or over a surface without an effect does not hold back later ones.
  recent.AddRecent(kind, p, -1, g_FrameTimer.gameTime);
}
}  // namespace

// Walks kWireMembers and sets bit i when the member in slot i is on. With members 1 and 7 set,
// slots 0 and 5 match and the result is 0x21.
u16 WeaponShotEffects::WireBits() const {
  u16 w = 0;
  for (u32 i = 0; i < 13; ++i)
    if (Has(kWireMembers[i])) w |= static_cast<u16>(1u << i);
  return w;
}

// Undoes WireBits through the same table, so the two stay in step as long as both use
// kWireMembers; 0x21 sets members 1 and 7 again. The other three are worked out here: in a burst
// of three, index 0 is the first and index 2 the last, while a single shot is both.
WeaponShotEffects WeaponShotEffects::FromShot(const WeaponShotRecord& shot) {
  WeaponShotEffects d;
  d.fireBone = shot.fireBone;
  for (u32 i = 0; i < 13; ++i) d.Set(kWireMembers[i], (shot.effectBits >> i) & 1u);
  d.Set(kShotFirstOfBurst, shot.shotIndex == 0);
  d.Set(kShotLastOfBurst, shot.shotIndex >= shot.burstSize - 1);
  d.Set(kShotWrecked, (shot.flags & 1u) != 0);
  return d;
}

// An index past the weapon's fire bones gives kNoEntityHandle instead of reading outside the
// array.
EntityHandle Weapon::ShotEffectOf(u32 barrel, bool perkEffect) const {
  if (barrel >= m_fireBones.Size()) return kNoEntityHandle;
  return perkEffect ? m_fireBones[barrel].perkShotEffect : m_fireBones[barrel].shotEffect;
}

// Without a scene the distance is FLT_MAX, which fails both the 100 m and the 20 m test.
f32 Weapon::ShotViewDistanceSq() const {
  Scene* scene = GetScene();
  return scene ? scene->GetMinDistanceSqToActiveViews(GetTransform().position) : FLT_MAX;
}

// The distance must be strictly below the limit: 19 m gives 361 and passes, exactly 20 m gives 400
// and does not. Quality 0 or less shows no shells for any car.
bool WeaponShellsAllowed(i32 quality, bool localPlayerCar, f32 viewDistanceSq) {
  return viewDistanceSq < kShellViewDistanceSq && (quality >= 2 || (quality >= 1 && localPlayerCar));
}

bool Weapon::ShellsAllowed(const Car& car, f32 viewDistanceSq) const {
  return WeaponShellsAllowed(cl_shellsQuality.Int(), IsLocalPlayerCar(&car), viewDistanceSq);
}

// Without an owner car, or with presentation suppressed for it, nothing plays, the animation
// included. Past that, only the muzzle, after-shot and multiple-shot effects depend on `seen`;
// sound, flash, wrecked shot, ground dust, rumble and animation have their own conditions.
void Weapon::PlayShotEffects(const WeaponShotEffects& d) {
  Car* car = OwnerCar();
  if (!car) return;
  WeaponServices& s = GetWeaponServices();
  if (s.presentationSuppressed && s.presentationSuppressed(*car)) return;
  const f32 viewSq = ShotViewDistanceSq();
  Scene* scene = GetScene();
  const Vec3 p = GetTransform().position;
  const bool seen =
      viewSq < kEffectViewDistanceSq || (scene && scene->IsBoxVisibleInActiveViews(p + m_localBoundsMin, p + m_localBoundsMax));
  const bool twoModes = m_altModes.Count() > 2;
  // Picks the flag that chooses the perk effect and perk flash. With more than two alternate modes
  // that is kShotAltMode, and kShotSpecial is passed to the effect as user parameter 2 instead.
  const bool selector = twoModes ? d.Has(kShotAltMode) : d.Has(kShotSpecial);
  if (seen) {
    // An all-barrels shot restarts one shared effect and sets no user parameters; the after-shot
    // and multiple-shot effects belong to single-barrel shots.
    if (d.fireBone == WeaponShotEffects::kAllBarrels) {
      if (EffectEntity* e = EffectEntity::FromHandle(m_allBarrelEffect)) e->Restart(false);
    } else if (d.fireBone < m_fireBones.Size()) {
      // A barrel without a perk effect falls back to its plain one, so the choice of mode alone
      // does not leave the muzzle bare.
      EffectEntity* e = selector ? EffectEntity::FromHandle(ShotEffectOf(d.fireBone, true)) : nullptr;
      if (!e) e = EffectEntity::FromHandle(ShotEffectOf(d.fireBone, false));
      if (e) {
        // Parameter 0 runs from 0 to 1 when there is no perk definition: the game time since the
        // overcharge began is clamped to 0..10 and scaled by 0.1, so 4 gives 0.4 and 25 gives 1.
        // With a perk definition its progress is passed unscaled.
        if (m_presentation.visualizeOverchargePerk)
          e->SetUserParam(0, perk.def ? m_perkProgress
                                      : std::min(std::max(static_cast<f32>(g_FrameTimer.gameTime - m_overchargeStart), 0.0f),
                                                 10.0f) * 0.1f);
        if (m_params.revolver) e->SetUserParam(1, d.Has(kShotChargeBonus) ? 1.0f : 0.0f);
        if (twoModes) e->SetUserParam(2, d.Has(kShotSpecial) ? 1.0f : 0.0f);
        e->Restart(false);
      }
      if (EffectEntity* after = EffectEntity::FromHandle(m_afterShotEffect)) after->Restart(false);
      const char* multiple = DefText(*this, "multiple_shot_effect");
      if (*multiple) SpawnOneOff(*this, multiple, BoneWorldMatrix(m_fireBones[d.fireBone].bone));
    }
  }
  if (d.Has(kShotOneShotSound)) {
    const i32 cue = car->PlayPartSound(this, "shot_once_sound", nullptr, false);
    SetCueParam(cue, "perk_active", d.Has(kShotSpecial) ? 1.0f : 0.0f);
    // A tension weapon sends 1 or 0.5, never 0; other weapons leave this parameter untouched.
    if (HasTensionMechanic()) SetCueParam(cue, "fully_charged", d.Has(kShotTensionZero) ? 1.0f : 0.5f);
    SetCueParam(cue, "has_ammo", d.Has(kShotStillLoaded) ? 1.0f : 0.0f);
    SetCueParam(cue, "aim_mode", d.Has(kShotNoBoostWindow) ? 1.0f : 0.0f);
    if (perk.def) SetCueParam(cue, "perk_progress", m_perkProgress);
  }
  const u32 shellDef = d.Has(kShotPerkSpecial) ? m_presentation.specialShellDef : m_presentation.shellDef;
  // A revolver ejects nothing per shot unless it fires its entire clip automatically. The quality
  // and distance test has to be made here, because EjectShellsForFireBone does not repeat it.
  if ((!m_params.revolver || m_autoFireEntireClip) && d.fireBone <= WeaponShotEffects::kAllBarrels && shellDef &&
      ShellsAllowed(*car, viewSq)) {
    if (d.fireBone == WeaponShotEffects::kAllBarrels) {
      for (u32 i = 0; i < m_fireBones.Size(); ++i) EjectShellsForFireBone(i, d.Has(kShotPerkSpecial));
    } else {
      EjectShellsForFireBone(d.fireBone, d.Has(kShotPerkSpecial));
    }
  }
  // The lookup runs once, on the first call that gets here, and its result is kept, null included.
  // The value is read on each shot, so a changed setting takes effect at once.
  static const CVar* lights = CVar::Find(StringView("Client.LightsQuality"));
  // kAllBarrels is 8, so an all-barrels shot makes no flash on a weapon with eight fire bones or
  // fewer.
  if (lights && lights->Int() > 0 && s.muzzleFlash && d.fireBone < m_fireBones.Size()) {
    const bool perkFlash = selector && m_presentation.hasPerkFlash;
    s.muzzleFlash(*this, perkFlash ? m_presentation.perkFlash : m_presentation.flash,
                  BoneWorldMatrix(m_fireBones[d.fireBone].bone));
  }
  if (d.Has(kShotWrecked)) {
    car->PlayPartSound(this, "wrecked_shot_sound", nullptr, false);
    SpawnOneOff(*this, DefText(*this, "wrecked_shot_effect"), GetTransform().ToMatrix());
  }
  // Limited to the first shot, so a burst raises dust at most once.
  if (d.Has(kShotFirstOfBurst) && Particles_RateFactorPreset.Int() > 0) PlayGroundShotEffect(*this);
  if (s.rumble && (car->IsLocalCarOrChild())) s.rumble(*this);
  PlayShotAnimation(d);
}

// Starts at most one activity, the first that the model has in this order: special fire, the
// barrel's own, last shot, plain fire. A model with an activity for the firing barrel therefore
// does not reach the last-shot one. Barrel 2 asks for 45.
void Weapon::PlayShotAnimation(const WeaponShotEffects& d) {
  if (!m_renderModel) return;
  const RenderModel& model = *m_renderModel;
  const auto play = [this](i32 activity) { StartActivity(static_cast<EActivity>(activity), false); };
  if (d.Has(kShotVisual) && ModelHasActivity(model, kActFireSpecial)) return play(kActFireSpecial);
  if (d.fireBone != WeaponShotEffects::kAllBarrels && d.fireBone < 8 && ModelHasActivity(model, kActFire1 + d.fireBone))
    return play(kActFire1 + d.fireBone);
  if (ModelHasActivity(model, kActFireLast) && d.Has(kShotNoAmmoLeft) && d.Has(kShotStillLoaded)) return play(kActFireLast);
  if (ModelHasActivity(model, kActFire)) play(kActFire);
}

// Bone names count from one with two digits: fire bone 0 looks for shells_01 and fire bone 7 for
// shells_08. A model without that bone ejects nothing.
void Weapon::EjectShellsForFireBone(u32 fireBone, bool special) {
  if (fireBone >= 8 || !m_renderModel) return;
  const u32 def = special ? m_presentation.specialShellDef : m_presentation.shellDef;
  char name[16];
  std::snprintf(name, sizeof name, "shells_%02u", fireBone + 1);
  const i32 bone = m_renderModel->FindBone(NameTable::Intern(StringView(name)));
  if (bone >= 0) EjectShellAtBone(bone, def);
}

// Uses the regular shell definition and checks neither quality nor distance; a caller that cares
// must do so first, as EjectAllShells does.
void Weapon::EjectShell(const char* boneName) {
  if (!m_renderModel || !boneName) return;
  const i32 bone = m_renderModel->FindBone(NameTable::Intern(StringView(boneName)));
  if (bone >= 0) EjectShellAtBone(bone, m_presentation.shellDef);
}

void Weapon::EjectAllShells() {
  Car* car = OwnerCar();
  // Tested once for the whole set, before any bone name is built or looked up.
  if (!car || !m_presentation.shellDef || !ShellsAllowed(*car, ShotViewDistanceSq())) return;
  char name[16];
  for (u32 i = 1; i <= 6; ++i) {
    std::snprintf(name, sizeof name, "shells_%02u", i);
    EjectShell(name);
  }
}

void Weapon::EjectShellAtBone(i32 bone, u32 shellDef) {
  Car* car = OwnerCar();
  WeaponServices& s = GetWeaponServices();
  if (!car || !shellDef || !s.spawnShell) return;
  const Matrix4 m = BoneWorldMatrix(bone);
  Transform t;
  // Must come before the velocity, which asks for the car's motion at t.position. Without the
  // car's share, shells from a moving car would be left behind as if thrown backwards.
  t.SetPositionAndRotation(m.Translation(), Quat::FromMatrix(m));
  // The bone's up axis times the impulse, plus the car's motion at that point.
  const Vec3 velocity = m.Axis(1) * m_presentation.shellImpulse + car->GetPointVelocity(t.position);
  s.spawnShell(*this, shellDef, t, velocity, IsLocalPlayerCar(car));
}

// Adds up the scaled sticky-bomb timer, the waits along a mine chain and a fixed 0.25. With no
// projectile block at all the result is just 0.25.
f32 Weapon::GetChainDetonationTime() const {
  const WeaponServices& s = GetWeaponServices();
  const auto block = [&](u32 index) { return s.projectileBlock ? s.projectileBlock(*this, index) : nullptr; };
  // A ball-lightning block answers at once with its own lifetime, without the 0.25. If the index
  // is negative or the block is missing, the general path below is used.
  if (m_ballLightningIndex >= 0)
    if (const ProjectileParams* ball = block(static_cast<u32>(m_ballLightningIndex))) return ball->projectile_ttl;
  const ProjectileParams* current = block(m_projectileIndex);
  const EntityDef* def = current ? current->projectile_def : nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  // Follows a definition's text key to another definition. Any gap on the way gives null, which
  // `number` and the mine loop both accept.
  const auto named = [&](const EntityDef* from, const char* key) -> const EntityDef* {
    const char* name = nullptr;
    if (!from || !defs || !from->scriptTable || !from->scriptTable->IsTable() ||
        !from->scriptTable->GetString(key, name) || !name || !*name)
      return nullptr;
    return defs->Find(NameTable::Intern(StringView(name)));
  };
  // A missing definition or a non-finite value counts as 0, so one bad entry cannot spoil the sum.
  const auto number = [](const EntityDef* from, const char* key) {
    f32 v = 0.0f;
    if (from && from->scriptTable && from->scriptTable->IsTable()) from->scriptTable->GetFloat(key, v);
    return std::isfinite(v) ? v : 0.0f;
  };
  f32 t = number(named(def, "sticky_bomb_def"), "bomb_timer");
  if (current) {
    const f32 b = current->sticky_bomb_timer_mul;
    // A positive multiplier lengthens the timer and a negative one divides it: a timer of 2
    // becomes 3 at 0.5 and about 1.33 at -0.5. The divisor is above 1 whenever it is used, so it
    // cannot reach zero.
    if (std::isfinite(b)) t = b >= 0.0f ? t * (1.0f + b) : t / (1.0f - b);
  }
  // Each further pellet of a mine chain waits for the mine before it.
  for (u32 i = 1; def && i < m_params.pelletCount; ++i) {
    // A missing link ends the chain early, and the pellet count bounds it even if definitions
    // point back at each other. Four pellets with a wait of 0.5 each add 1.5.
    const EntityDef* next = named(def, "physic_mine_def");
    if (!next) break;
    // Read from the current mine before `def` moves on, since the wait is stored on the mine that
    // releases the next one.
    t += number(def, "next_explode_projectile_ttl");
    def = next;
  }
  return t + 0.25f;
}
