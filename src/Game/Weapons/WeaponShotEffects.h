// The shot-effect descriptor: the one small record from which a shot's presentation is played, on the
// server's own shot and on every client from the shot notification. Member 0 is the fire bone (8: all
// barrels); members 1..16 are flags (see `WeaponShotEffectMember`). The notification carries members
// 1-5, 7, 6 and 11-16 as 13 bits in that order; 8, 9 and 10 follow from the shot's index, burst and
// flags. Main thread only.
#pragma once
#include "Core/Base/Types.h"

struct WeaponShotRecord;

enum WeaponShotEffectMember : u8 {
  kShotOneShotSound = 1,
  kShotAltMode = 2,
  kShotSpecial = 3,
  kShotNoAmmoLeft = 4,
  kShotTensionZero = 5,
  kShotPerkSpecial = 6,
  kShotVisual = 7,
  kShotFirstOfBurst = 8,
  kShotLastOfBurst = 9,
  kShotWrecked = 10,
  kShotStillLoaded = 11,
  kShotNoBoostWindow = 12,
  kShotChargeBonus = 13,
  kShotOwnColour = 14,
  kShotColourVariant1 = 15,
  kShotColourVariant2 = 16,
};

struct WeaponShotEffects {
  static constexpr u8 kAllBarrels = 8;
  u8 fireBone = 0;
  u32 bits = 0;  // bit m: member m (1..16)

  bool Has(u32 member) const { return (bits >> member) & 1u; }
  void Set(u32 member, bool on) { bits = on ? bits | (1u << member) : bits & ~(1u << member); }
  // The 13 wire bits (bit 0 first) of members 1-5, 7, 6, 11-16.
  u16 WireBits() const;
  static WeaponShotEffects FromShot(const WeaponShotRecord& shot);
};

// Whether shells show: a view within 20 m, and `cl_shellsQuality` 2 (every car) or 1 (the local
// player's car only).
bool WeaponShellsAllowed(i32 quality, bool localPlayerCar, f32 viewDistanceSq);
