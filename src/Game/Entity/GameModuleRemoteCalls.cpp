/*
 * Lists the module's remote calls in one table and registers a node for each before main. A call,
 * its handler cell and its registration storage share one index. The node keeps the cell's address
 * and Cell returns that same address, so a handler stored later is used by the next message
 * without registering again.
 */
#include "Game/Entity/GameModuleRemoteCalls.h"

#include <new>

namespace {
constexpr RpcSide kClient = RpcSide::ToClient;
constexpr RpcSide kServer = RpcSide::ToServer;

// The argument letters start with N exactly where a target class is given, because the target's
// network id comes first in the message. The name is hashed into the id that messages carry, so
// both peers need the same spelling.
struct Call {
  const char* name;
  RpcSide side;
  const char* arguments;
  const char* target;
};

// In registration order; see GameRpc.h for the argument letters.
const Call kCalls[] = {
    {"ActivateShieldDamageBuff", kClient, "N", "ProjectileShield"},
    {"EmitDamageBeamEffect", kClient, "NE", "ProjectileShield"},
    {"EmitShieldBlastImpactEffect", kClient, "NU", "ProjectileShield"},
    {"SetForceRefillActivity", kClient, "NU", "Weapon"},
    {"LaunchProjectiles", kClient, "NV(ET)", "DvCharacterWeapon"},
    {"UpdateCooldownSound", kClient, "N", "ExplodingSpear"},
    {"SwitchFireActivity", kClient, "N", "DeployerSkill"},
    {"EmitStartDelayEffect", kClient, "N", "CarSkill"},
    {"EmitPreparationEffect", kClient, "EUU", nullptr},
    {"SyncPlayerEntityPtr", kClient, "UE", nullptr},
    {"SyncPlayerPartyPtr", kClient, "UQQ", nullptr},
    {"PsnMatch_BecomeLeader", kClient, "SSU", nullptr},
    {"PsnMatch_ReportResult", kClient, "R", nullptr},
    {"PsnMatch_OnDisband", kClient, "R", nullptr},
    {"PsnMatch_SyncState", kServer, "SU", nullptr},
    {"EmitImpactEffect", kClient, "EU", nullptr},
    {"HudSetTask", kClient, "U", nullptr},
    {"EmitOnHudSetGameHint", kClient, "S", nullptr},
    {"HudThreatAlert", kClient, "V(UUU)", nullptr},
    {"OnStipeAdded", kClient, "USU", nullptr},
    {"PlayCarHeroSound", kClient, "ESS", nullptr},
    {"EmitCarPartPerkStackEffect", kClient, "NU", "CarPart"},
    {"EmitCarPartPerkEffect", kClient, "NB", "CarPart"},
    {"CountOnActivated", kClient, "NU", "ActiveDecor"},
    {"OnStealthActivate", kClient, "NB", "Quadrocopter"},
    {"ShredderGunEmitPredeployProjectileDetachEffect", kClient, "N", "ShredderGun"},
    {"AttachTargetCarPartToSocket", kServer, "EUUU", nullptr},
    {"DetachTargetCarPartFromSocket", kServer, "EUU", nullptr},
    {"AttachTargetCarPart", kServer, "TEUU", nullptr},
    {"DetachTargetCarPart", kServer, "EE", nullptr},
    {"SV_CreateCar", kServer, "UUUU", nullptr},
    {"SV_RemoveCar", kServer, "E", nullptr},
};
constexpr u32 kCallCount = sizeof(kCalls) / sizeof(kCalls[0]);

// Nodes and callers of Cell hold addresses into this array, so it must stay in fixed storage.
RpcHandlerCell g_cells[kCallCount];

// Static storage for the registrations, constructed in order before main.
struct Registrations {
  // Raw bytes let each registration be built in place with its own arguments. The nodes inside are
  // linked into global lists and must not move; their destructors are not run.
  alignas(GameRpcRegistration) unsigned char storage[kCallCount][sizeof(GameRpcRegistration)];
  Registrations() {
    for (u32 i = 0; i < kCallCount; ++i)
      new (storage[i])
          GameRpcRegistration(kCalls[i].name, kCalls[i].side, kCalls[i].arguments, kCalls[i].target, &g_cells[i]);
  }
} g_registrations;
}  // namespace

namespace GameModuleRemoteCalls {
// A linear search by name that suits setting up handlers; received messages are matched by hash
// instead.
RpcHandlerCell* Cell(StringView name) {
  for (u32 i = 0; i < kCallCount; ++i)
    if (StringView(kCalls[i].name) == name) return &g_cells[i];
  return nullptr;
}
}  // namespace GameModuleRemoteCalls
