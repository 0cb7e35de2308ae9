// What a game entity does when its body touches something: an impact sound whose strength follows the
// speed of the impact, handed to its world's impact sound pool, and the hit effect its definition's
// `impact_type` names for the surface it hit. At most one reaction per entity every 0.1 s.
//
// The surface a contact side touches is a surface type; its game material is the first whose physics
// material carries that surface type (none: no sound and no effect for that side), its impact sound is
// the material's "collision_sound". The speed of an impact is the length of the difference of the two
// bodies' velocities at their contact points, with the approach the step's solver took out of the pair
// (the contact's closing speed along this side's normal) added back: contacts are dispatched after the
// step, when a landed body has already stopped.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Console/CVar.h"

class BaseEntity;
class EngineEntity;
class GameMaterialManager;
struct ContactEvent;

// km/h: slower impacts make no sound.
extern CVar Game_CollisionSoundMinSpeed;

// The bits of a body's flags the reaction reads: the body reports contacts without responding to them
// (the same bit as the soft-wall mode), it reacts only to bodies that accept it, it accepts one-sided
// bodies.
constexpr u32 kContactNoReaction = 1u << 3;
constexpr u32 kContactOneSided = 1u << 16;
constexpr u32 kContactAcceptsOneSided = 1u << 17;

constexpr f64 kCollisionReactionInterval = 0.1;

// The flags of the entity's main body; 0 for none (or a null entity).
u32 MainBodyFlags(const EngineEntity* entity);

// True when either body reports without responding, or one is one-sided and the other does not
// accept it.
bool ShouldIgnoreContact(u32 flagsA, u32 flagsB);

// The impact sound's strength for a speed in m/s: 0 below the minimum speed, else speed × 0.03 up to
// 0.99.
f32 ImpactSoundStrength(f32 speed);

// The game material of a surface type, -1 when none carries it.
i32 GameMaterialOfSurface(const GameMaterialManager& materials, u32 surfaceType);

// `BaseEntity::OnCollision` of the game entity layer: only a contact's begin event reacts; stay and
// end events are marked handled (`ContactEvent::Handled`).
void ReactToCollision(BaseEntity& entity, const ContactEvent& contact, u32 side, u32 otherSide);
