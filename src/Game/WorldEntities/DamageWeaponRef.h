// The weapon that dealt damage, as damage requests and the combat log's damage and kill records name
// it: the item of the weapon and the entity definition of what hit. The record is the damage road's
// `DamageSource` (item, definition name id); these are its text for log lines and its wire form.
//
// Wire form, in order: the item (the game data definitions' item form), then 16 bits: the
// definition's index in the entity definition table, or 0xFFFF when the name names no definition.
// A reader maps an index that is negative or past the table to the empty name. Main thread only.
#pragma once
#include "Core/Text/StaticString.h"
#include "Game/Entity/DamageInfo.h"

class BitStream;

using DamageWeaponRef = DamageSource;

constexpr const char* kDamageWeaponRefNone = "n/a";

// The item's text when the item is named, else the definition's name, else "n/a".
const char* DamageWeaponRefGetName(const DamageWeaponRef& ref, StaticString512_t& out);
void DamageWeaponRefWrite(const DamageWeaponRef& ref, BitStream& stream);
// A failed read shows in the stream's success flags only.
void DamageWeaponRefRead(DamageWeaponRef& ref, BitStream& stream);
