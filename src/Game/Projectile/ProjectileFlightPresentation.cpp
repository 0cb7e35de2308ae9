// What a flying projectile shows and sounds each frame, on every copy after its transform is set: the
// trail's emission, its light once clear of the muzzle, the whiz as it passes the listener, and the
// beams that follow it (its own and the harpoon's line from its anchor) and the work sound that waits for
// the flight's midpoint, alone or shared by the projectiles of one harpoon shot.
#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/SharedEmitterSounds.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

namespace projectileflight {
constexpr f32 kClearOfMuzzle = 4.0f;        // metres before the trail shows its velocity and the light is on
constexpr f32 kWhizAfter = 22.0f;           // metres flown before a shot may whiz
constexpr f32 kAttachedWhizSpeed = 135.0f;  // m/s: slower shots carry their whiz along
constexpr i32 kWorkSoundChannel = 4;
constexpr i32 kWhizSoundChannel = 20;

u32 DefEffect(const EngineEntity& e, const char* key) {
  const ScriptTable* def = e.Def() ? e.Def()->scriptTable : nullptr;
  const char* name = nullptr;
  return def && def->GetString(key, name) && name && name[0] ? NameTable::Intern(StringView(name)) : 0u;
}

BeamEffectEntity* LiveBeam(EntityHandle h) {
  EngineEntity* e = EntityIdTable::Get(h);
  return e && !e->IsRemoved() && e->IsA(BeamEffectEntity::s_class) ? static_cast<BeamEffectEntity*>(e) : nullptr;
}

Vec4 Point(const Vec3& p) { return Vec4(p.x, p.y, p.z, 1.0f); }

// The anchor a harpoon beam starts at, while it lives and shows.
EngineEntity* ShownAnchor(EntityHandle anchor) {
  EngineEntity* e = EntityIdTable::Get(anchor);
  return e && !e->IsRemoved() && !(e->m_sceneFlags & ENTITY_SCENE_HIDDEN) ? e : nullptr;
}

BeamEffectEntity* MakeBeam(EngineEntity& shot, u32 effect, const Vec3& from, const Vec3& to) {
  EntityWorld* world = shot.World();
  // The beam lives until the shot ends it.
  return effect && world ? BeamEffectEntity::Between(effect, *world, shot.m_layerMask, Point(from), Point(to), 0)
                         : nullptr;
}

// Both ends as world points, then the beam follows them.
void PlaceBeam(BeamEffectEntity& beam, const Vec4& start, const Vec3& end) {
  beam.m_startEntity = kNoEntityHandle;
  beam.m_endEntity = kNoEntityHandle;
  beam.m_startOffset = start;
  beam.m_endOffset = Point(end);
  beam.UpdateEndpoints();
}
}  // namespace projectileflight

Vec3 NearestSegmentPoint(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = b - a;
  const f32 lengthSq = ab.LengthSq();
  if (lengthSq <= 0.0f) return a;
  const f32 t = Dot(p - a, ab) / lengthSq;
  return t <= 0.0f ? a : t >= 1.0f ? b : a + ab * t;
}

void Projectile::PresentFlight(const Vec3& from, const Vec3& to, f32 flownBefore) {
  using namespace projectileflight;
  if (EffectEntity* trail = EffectEntity::FromHandle(trailEffect)) {
    if (!trail->IsPlaying()) {
      trail->Play();
      trail->SetEmitting(false, 0.0f);
    }
    if (trailFollowsVelocity || distanceTravelled > kClearOfMuzzle) {
      const Vec3 v = GetVelocity();
      trail->SetEmitterParams(Vec4(v.x, v.y, v.z, 0.0f));
      if (!trailFollowsVelocity) trail->SetUserParam(0, 1.0f);
    }
  }
  if (distanceTravelled > kClearOfMuzzle)
    if (EngineEntity* light = EntityIdTable::Get(pointLight); light && (light->m_sceneFlags & ENTITY_SCENE_HIDDEN))
      light->SetHidden(false);
  HitPresentationServices& s = HitPresentationServices::Get();
  if (whizSoundRadius > 0.0f && flownBefore >= kWhizAfter) {
    const EngineEntity* me = s.LocalPlayerEntity();
    Vec3 listener;
    if (!(me && me->Handle() == m_ownerHandle) && s.ListenerPosition(&listener)) {
      const Vec3 at = NearestSegmentPoint(listener, from, to);
      if ((at - listener).LengthSq() < whizSoundRadius * whizSoundRadius) {
        const char* whiz = nullptr;
        const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
        const bool named = def && def->GetString("whiz_sound", whiz) && whiz && whiz[0];
        if (params.projectile_speed <= kAttachedWhizSpeed) {
          PlayDefSound(kWhizSoundChannel, "whiz_sound");
          whizSoundRadius = 0.0f;
        } else if (!(at == to)) {
          if (named && s.SoundEnabled()) s.StartCue(m_layerMask & 3u, NameTable::Intern(StringView(whiz)), at);
          whizSoundRadius = 0.0f;
        }
      }
    }
  }
  if (IsRemoved()) return;
  if (beamsCreated) {
    UpdateBeams(to);
  } else {
    CreateBeams();
  }
  if (needMidpointWorkSound) {
    if (EntityIdTable::Get(harpoonAnchor)) {
      JoinSharedWorkSound(s);
    } else {
      PlayDefSound(kWorkSoundChannel, "work_sound");
    }
    needMidpointWorkSound = false;
  }
}

void Projectile::CreateBeams() {
  using namespace projectileflight;
  beamsCreated = true;
  const Vec3 at = GetTransform().position;
  BeamEffectEntity* own = MakeBeam(*this, DefEffect(*this, "projectile_beam"), at, at);
  projectileBeam = own ? own->Handle() : kNoEntityHandle;
  EngineEntity* anchor = ShownAnchor(harpoonAnchor);
  BeamEffectEntity* line = anchor ? MakeBeam(*this, DefEffect(*this, "harpoon_beam"), anchor->GetTransform().position, at)
                                  : nullptr;
  harpoonBeam = line ? line->Handle() : kNoEntityHandle;
}

void Projectile::UpdateBeams(const Vec3& position) {
  using namespace projectileflight;
  if (BeamEffectEntity* own = LiveBeam(projectileBeam)) PlaceBeam(*own, own->m_startOffset, position);
  if (BeamEffectEntity* line = LiveBeam(harpoonBeam)) {
    if (EngineEntity* anchor = ShownAnchor(harpoonAnchor)) {
      PlaceBeam(*line, Point(anchor->GetTransform().position), position);
    } else {
      line->Remove();
      harpoonBeam = kNoEntityHandle;
    }
  }
}

void Projectile::ReleaseBeams() {
  using namespace projectileflight;
  if (BeamEffectEntity* own = LiveBeam(projectileBeam)) own->KillWhenFinished();
  projectileBeam = kNoEntityHandle;
  if (BeamEffectEntity* line = LiveBeam(harpoonBeam)) line->Remove();
  harpoonBeam = kNoEntityHandle;
}

i64 Projectile::SharedWorkSoundKey(i32 shotTag, EntityHandle anchor) {
  return static_cast<i64>((static_cast<u64>(static_cast<u32>(shotTag)) << 32) | static_cast<u32>(anchor));
}

void Projectile::JoinSharedWorkSound(HitPresentationServices& s) {
  // The projectiles of one harpoon shot share one work sound, placed at their mean by the list.
  SharedEmitterSoundList* shared = GetSharedEmitterSounds();
  if (!shared) return;
  const i64 key = SharedWorkSoundKey(shotTag, harpoonAnchor);
  if (shared->AddEmitter(key, Handle())) return;
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  const char* sound = nullptr;
  if (!def || !def->GetString("work_sound", sound) || !sound || !sound[0]) return;
  if (IsRemoved() || (m_stateFlags & ENTITY_DEAD) || !s.SoundEnabled()) return;
  const i32 cue = s.StartCue(m_layerMask & 3u, NameTable::Intern(StringView(sound)), GetTransform().position);
  if (cue >= 0) shared->Add(key, cue).emitters.PushBack(Handle());
}
