// The battle's tally of what the cars' own parts did: per kind (fireworks, activated decorations,
// staged perks, cabin perks, nested cars, death blasts, walking legs, repairs, perk explosions,
// movement auras, parts made of sub-parts, damage counters, blowers, cores and part lights) how many the authority's cars carried and how often the kind acted, for the summary
// the battle server logs at the battle's end.
// Fixed cells: counting takes no heap block. Main thread only.
// (Field perks: "carried" counts the authority's parts that came into the battle with one, "acted" the
// parts whose perk took its first stacks.)
#pragma once
#include "Core/Base/Types.h"

namespace CarPartsTally {
enum class Kind : u8 {
  Fireworks,     // a launcher fired a salvo
  ActiveDecor,   // an activated decoration started its work
  StagedPerk,    // a staged perk (a part's or a body's) granted its modifier
  CabinPerk,     // a car's cabin perk came into action
  NestedCar,     // a dead car gave way to its nested car
  DeathBlast,    // a dead car's own explosion went off
  Legs,          // a walking car's leg lifted into a step
  Repair,        // a car with the repair block began to mend itself
  PerkExplode,   // a part's perk explosion went off
  AuraMovement,  // an aura of a movement kind came onto a car or left it, and changed its drive
  MultiPart,     // a part made of sub-parts lost one of them to damage
  DamageCounter, // a damage counter showed a new number of the damage its car dealt
  Blower,        // a blowing decoration started working as its car's drive charged it
  LeviathanCore, // a core's fire burned a part of its car (or the car) for one tick
  QuickMsg,      // a player's quick message reached one of the sender's friends
  Hero,          // a car's hero (one with mechanics) came into action
  PartLights,    // a part's lights or light-bound effects: one of its lights or effects was made
  PartCover,     // a part shows a cover (carried); the cover's headlight effect was made (acted)
  FieldPerk,     // a part perk that reads the field round its car (enemies, wrecks, its drive) took its first stacks
  AuraModifier,  // an aura of a modifier kind (damage, shells, protection) came onto a car or left it, and changed it
  Overload,      // an overloaded car whose running gear its load can hurt (carried, once a car); the load hurt it (acted, each second)
  Focus,         // a leviathan looked for a focus (carried, once a car); its view found a new target to focus on (acted)
  Count
};
constexpr u32 kKinds = static_cast<u32>(Kind::Count);

// For the kinds a car's death sets off (nested cars, death blasts) "carried" counts the deaths that
// asked for one; for the movement auras, the times such an aura came onto a car or left it; for quick
// messages, the messages the server took from its players; for heroes, the authority's cars whose hero
// has mechanics; for the others, the authority's parts, perks
// and cars of the kind that came into the battle.
struct Counts {
  u32 carried = 0;
  u32 acted = 0;
};

void MarkCarried(Kind kind);
void CountAct(Kind kind);
const Counts& Of(Kind kind);
// The kind's name in the summary ("fireworks", "activeDecor", ...).
const char* Name(Kind kind);
// True the first time `key` (an entity handle) is passed for the kind and the step (0: carried, 1: acted)
// in this battle; a battle keeps the first 1024 of all kinds, and one past them is never a first.
bool FirstOf(Kind kind, u32 key, u32 step);
// A new battle starts with every count at zero.
void Reset();
}  // namespace CarPartsTally
