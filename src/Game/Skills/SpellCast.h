// Casting a spell: the one road from a caster (weapon, module, car, projectile, deployable, script) to a
// spell's influence and auras. `CastSpell` selects the targets by the spell's rule
// (`FillSpellAuraTargetsList`, which auras also use to refresh theirs), applies the influence, creates
// or stacks auras, spawns the aura holder of a position cast, and shows the cast effects here and, as
// game message 184, on every client.
//
// Message 184 (server to all clients): u8 184, u16 spell index, caster as a compact index (network id
// + 1 in 0+16 or 1+32 bits; 0 without one), the position as ShortVec3 (64 bits), u8 target count
// (at most 48), each target as a compact index. A client drops a message with an unknown spell or more
// than 48 targets, and targets it cannot resolve.
//
// Casting runs on the authoritative copy only (a replica caster traps). The target list keeps 48
// entries inline, so a cast allocates nothing in the usual case. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Skills/SpellDefs.h"

class AuraEntity;
class BaseEntity;
class BitStream;
class Car;
class EngineEntity;
class EntityWorld;

struct SpellCastRequest {
  const SpellDef* spell = nullptr;
  EngineEntity* castingEntity = nullptr;  // its world, layer mask and relationship group are used
  EngineEntity* targetEntity = nullptr;   // the explicit target of the single-target rules
  EntityHandle caster = kNoEntityHandle;  // credited with the cast (usually the car)
  Vec3 position;                          // area centre, position casts, the point influence effects face
  f32 damageScale = 1.0f;                 // DAMAGE_PERIODIC and DAMAGE_PARTS_PERIODIC auras of this cast
};

// Room for MAX_SPELL_TARGETS inline; longer lists are cut to it.
using SpellTargetList = InlineVector<BaseEntity*, MAX_SPELL_TARGETS>;

// What casting asks of subsystems that are not in yet (each optional; the answer without it beside it).
struct SpellCastServices {
  // The car refills that fraction (0..1) of its ammunition (nothing).
  void (*refillAmmo)(Car& car, f32 fraction) = nullptr;
  // Every rope whose source end is the car, a parent or a descendant of it is detached (nothing).
  void (*detachRopes)(Car& car) = nullptr;
  // A deployed turret or drone (false).
  bool (*isDeployedUnit)(const EngineEntity& entity) = nullptr;
  // The game mode's reveal rule of the car shows the candidate (false: the sight test decides).
  bool (*revealedByMode)(const Car& car, const EngineEntity& candidate) = nullptr;
};
SpellCastServices& GetSpellCastServices();

// The targets of `rule` around `position` (see the rules' comments in SpellCast.cpp); `cap` 0 keeps all
// (at most 48), otherwise the nearest after the kept `previous` targets.
void FillSpellAuraTargetsList(EntityWorld* world, u32 layerMask, SpellTargetList& out, const SpellDef& spell,
                              SpellAuraTarget rule, f32 range, const Vec3& position, i32 group, BaseEntity* centre,
                              EngineEntity* target, u32 cap, const SpellTargetList* previous);

// True when the cast went through; false only when a position cast produced no holder. `outAura`
// receives the first aura this cast created (null when it only stacked or created none).
bool CastSpell(const SpellCastRequest& request, AuraEntity** outAura = nullptr);

// The holder entity of a position cast, appended to `out`; null when none could be made.
BaseEntity* SpawnAuraHolder(EntityWorld* world, u32 layerMask, SpellTargetList& out, const SpellDef& spell,
                            EngineEntity* castingEntity, const Vec3& position);
// The cast and influence effects here.
void PlayCastEffects(EntityWorld* world, u32 layerMask, const SpellDef& spell, const SpellTargetList& targets,
                     BaseEntity* caster, const Vec3& position);
// Message 184 to every client (a networked server, layer mask other than 2), then PlayCastEffects;
// nothing for a spell without cast effects.
void SendCastEffects(EntityWorld* world, u32 layerMask, const SpellDef& spell, const SpellTargetList& targets,
                     BaseEntity* caster, const Vec3& position);

// The local player's entity is `e` or one of `e`'s parents: the player hears the "_p" form of its sounds.
bool HeardAsLocalPlayer(const EngineEntity* e);
// A sound event on the entity's emitter and channel, in its "_p" form when asked; nothing for an unset
// name or without sound.
void PlaySpellSound(EngineEntity& on, u32 sound, i32 channel, bool playerForm);

namespace CastEffectsMessage {
constexpr u8 kId = 184;
void Write(BitStream& out, const SpellDef& spell, const BaseEntity* caster, const Vec3& position,
           const SpellTargetList& targets);
// The message body after its id. False (with an ERROR) for a bad spell index, a count above 48 or a cut
// stream; then nothing is to be played. Ids are network ids, -1 where the sender wrote none.
struct Decoded {
  u32 spellIndex = 0;
  i32 caster = -1;
  Vec3 position;
  u32 count = 0;
  i32 targets[MAX_SPELL_TARGETS] = {};
};
bool Read(BitStream& in, Decoded* out);
// The client's handler: resolves the ids and plays the effects with layer mask 1.
void OnMessage(BitStream& in);
}  // namespace CastEffectsMessage
