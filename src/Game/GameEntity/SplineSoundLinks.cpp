/*
 * Keeps one record per spline sound, holding the machines registered to it, and decides on each
 * update whether the machines' own sounds or the shared one should play. Register and Unregister
 * maintain the records, InitCueNames fills in missing cues from them, and Update walks them.
 * Entities are looked up afresh by guid or handle, so one that is absent or removed is skipped.
 * The behaviour pointers are not owned: a machine must unregister before its behaviour is
 * destroyed.
 */
#include "Game/GameEntity/SplineSoundLinks.h"

#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace {
struct Machine {
  EntityHandle handle;
  SplineSoundMachine* behaviour;
};
struct Link {
  Guid splineSound;
  Vector<Machine> machines;
  f64 activeUntil = 0.0;
};

Vector<Link>& Links() {
  static Vector<Link> links;
  return links;
}

SplineSound* FindSplineSound(EntityContainer& container, const Guid& guid) {
  EngineEntity* e = container.FindEntityByGuid(guid);
  return e && e->IsA(SplineSound::s_class) ? static_cast<SplineSound*>(e) : nullptr;
}

// The range test comes first because shifting a 32-bit value by a negative count or by 32 or more
// is undefined. Mask 5 holds slots 0 and 2; slot -1 is in no mask.
bool InMask(u32 mask, i32 slot) { return slot >= 0 && slot < 32 && ((mask >> slot) & 1u); }
}  // namespace

// A machine registered twice is listed twice; Unregister drops both entries.
void SplineSoundLinks::Register(const Guid& splineSound, EntityHandle machine, SplineSoundMachine* behaviour) {
  for (Link& l : Links())
    if (l.splineSound == splineSound) {
      l.machines.PushBack({machine, behaviour});
      return;
    }
  Link& l = Links().EmplaceBack();
  l.splineSound = splineSound;
  l.machines.PushBack({machine, behaviour});
}

void SplineSoundLinks::Unregister(EntityHandle machine) {
  Vector<Link>& links = Links();
  // The index advances only when nothing was erased, since an erase moves the next element into
  // the same place.
  for (u32 i = 0; i < links.Size();) {
    Vector<Machine>& m = links[i].machines;
    for (u32 k = 0; k < m.Size();)
      if (m[k].handle == machine)
        m.EraseAt(k);
      else
        ++k;
    if (m.Empty())
      links.EraseAt(i);
    else
      ++i;
  }
}

void SplineSoundLinks::Reset() { Links().Clear(); }
u32 SplineSoundLinks::Count() { return Links().Size(); }
u32 SplineSoundLinks::MachineCount(u32 record) { return Links()[record].machines.Size(); }

void SplineSoundLinks::InitCueNames(EntityContainer& container) {
  for (const Link& l : Links()) {
    SplineSound* sound = FindSplineSound(container, l.splineSound);
    EngineEntity* first = l.machines.Empty() ? nullptr : EntityIdTable::Get(l.machines[0].handle);
    // Only the first machine of the record is asked for a cue, and a name the level already gave
    // is kept.
    if (!sound || !first || first->IsRemoved() || !sound->m_cueName.Empty()) continue;
    const EntityDef* def = first->Def();
    const char* cue = nullptr;
    if (def && def->scriptTable && def->scriptTable->IsValid() && def->scriptTable->GetString("work_sound", cue) && cue)
      sound->SetAttribute(StringView("cueName"), StringView(cue));
  }
}

void SplineSoundLinks::Update(EntityContainer& container, f64 now, i32 localSlot, i32 camMode,
                              SplineSoundAudio& audio) {
  for (Link& l : Links()) {
    SplineSound* sound = FindSplineSound(container, l.splineSound);
    if (!sound) continue;
    bool heard = false;
    for (const Machine& m : l.machines) {
      EngineEntity* e = EntityIdTable::Get(m.handle);
      if (!e || e->IsRemoved() || !m.behaviour) continue;
      if (!m.behaviour->IsWorking()) {
        audio.StopChannel(*e, kWorkSoundChannel);
        continue;
      }
      const bool local = InMask(m.behaviour->AffectedSlots(), localSlot);
      heard |= local;
      // One affected machine is enough to make the spline sound heard. In another camera mode even
      // that machine plays its own sound, started only if its channel is silent.
      if (local && camMode == 0)
        audio.StopChannel(*e, kWorkSoundChannel);
      else if (!audio.ChannelPlaying(*e, kWorkSoundChannel))
        audio.StartWorkSound(*e);
    }
    if (heard && camMode == 0) {
      audio.SetSplineActive(*sound, 1.0f);
      // Heard last at 10.0, the sound is held to about 10.1: an update at 10.05 changes nothing,
      // one at 10.2 sets 0. Short gaps therefore do not cut it off.
      l.activeUntil = now + kSplineSoundHold;
    } else if (now >= l.activeUntil) {
      audio.SetSplineActive(*sound, 0.0f);
    }
  }
}
