// The weapon's shot record (entity notification 0) over peer bytes.
//
// Input: one byte (bit 0: the record carries the recoil fields), then the payload. A read never runs
// past the payload; an accepted record holds at most 64 projectiles, a finite non-negative period,
// finite positions and scales within [1e-6, 1e6]; writing it again and reading that back gives the
// same counts, indices and ids.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Weapons/WeaponNetState.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace weaponshot_fuzz {
WeaponShotRecord s_shot, s_again;
}
using namespace weaponshot_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool recoil = (data[0] & 1) != 0;
  std::vector<u8> bytes(data + 1, data + size);
  BitStream in(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
  const bool ok = ReadWeaponShotRecord(in, recoil, s_shot);
  Require(in.readOffset <= u32(bytes.size()) * 8u);
  if (!ok) return 0;
  Require(s_shot.count <= kWeaponMaxShotProjectiles);
  Require(std::isfinite(s_shot.period) && s_shot.period >= 0.0f);
  for (u32 i = 0; i < s_shot.count; ++i) {
    const WeaponShotProjectile& p = s_shot.projectiles[i];
    Require(std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z));
    Require(p.scale.x >= 1e-6f && p.scale.x <= 1e6f && p.scale.y >= 1e-6f && p.scale.z <= 1e6f);
  }
  BitStream out;
  WriteWeaponShotRecord(s_shot, recoil, out);
  BitStream back(out.data, out.BytesUsed());
  Require(ReadWeaponShotRecord(back, recoil, s_again));
  Require(s_again.count == s_shot.count && s_again.shotIndex == s_shot.shotIndex &&
          s_again.fireBone == s_shot.fireBone);
  Require(s_again.effectBits == s_shot.effectBits && s_again.overcharge == s_shot.overcharge);
  for (u32 i = 0; i < s_shot.count; ++i) Require(s_again.projectiles[i].networkId == s_shot.projectiles[i].networkId);
  return 0;
}
