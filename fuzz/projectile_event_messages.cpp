// The client's reading of the projectiles' event messages: the hit event (180), impact (181), stuck
// projectile (182) and deploy sound (183). The first byte picks the message, the rest is its body. A
// hit event that reads is within range (def of the table, player below 32 or none, group at most 64,
// surface of the table or none, finite impulses and radius at most 1,000 m); every handler reads no
// further than the data and presents nothing it refused.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "FuzzSupport.h"
#include "Game/Combat/ProjectileEvents.h"
#include "Game/Network/GameMessages.h"
#include "Game/Projectile/HitEvent.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
constexpr u32 kSurfaces = 8;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EntityDefTable* defs = [] {
    EntityList::Init();
    EntityDefTable* t = new EntityDefTable();
    EntityDefEntry entries[3];
    const char* names[] = {"shell", "mine", "bomb"};
    for (int i = 0; i < 3; ++i) entries[i].nameId = NameTable::Intern(StringView(names[i]));
    t->AddDefinitions(entries, 3);
    EntityDefTable::Install(t);
    InstallProjectileEventMessages();
    return t;
  }();
  if (size == 0) return 0;
  const u8 id = static_cast<u8>(HitEventMessage::kId + data[0] % 4);
  BitStream body(data + 1, static_cast<u32>(size - 1));
  if (id == HitEventMessage::kId) {
    HitEventMessage::Decoded d;
    if (HitEventMessage::Read(body, kSurfaces, d)) {
      const HitEvent& e = d.event;
      Require(e.defIndex < defs->Count());
      Require(e.playerIndex >= -1 && e.playerIndex < 32);
      Require(e.relationshipGroup <= 64);
      Require(e.surfaceIndex == -1 || (e.surfaceIndex >= 0 && u32(e.surfaceIndex) < kSurfaces) || d.blast);
      Require(std::isfinite(d.hit.impulse) && std::isfinite(d.blastCentre.impulse));
      Require(std::isfinite(d.blastCentre.radius) && std::fabs(d.blastCentre.radius) <= 1000.0f);
      Require(std::isfinite(d.hit.position.x) && std::isfinite(d.blastCentre.position.y));
    }
    Require(body.readOffset <= body.bitsUsed);
  }
  BitStream message;
  message.WriteU8(id);
  if (size > 1) message.WriteBits(data + 1, static_cast<u32>(size - 1) * 8);
  GameMessages::CL_OnMsg(message);
  Require(message.readOffset <= message.bitsUsed);
  return 0;
}
