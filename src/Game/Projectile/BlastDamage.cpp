/*
 * Forwards blast pushes, blast damage and contact damage to one installed services object, which
 * is held by plain pointer and not owned; while none is set, requests are dropped.
 */
#include "Game/Projectile/BlastDamage.h"

namespace blastdamage {
BlastServices* s_services = nullptr;
}

BlastServices* BlastServices::Get() { return blastdamage::s_services; }
void BlastServices::Set(BlastServices* services) { blastdamage::s_services = services; }

void ApplyBlastImpulse(const BlastImpulseParams& params) {
  // The negated tests also drop a NaN strength or radius.
  if (!(params.strength > 0.0f) || !(params.radius > 0.0f)) return;
  if (BlastServices* s = BlastServices::Get()) s->ApplyBlastImpulse(params);
}

void Projectile::DoBlastDamage(const BlastDamageParams& params) {
  if (BlastServices* s = BlastServices::Get()) s->DoBlastDamage(params);
}

void Projectile::DoContactDamage(const ContactEvent& contact, u32 side, u32 point) {
  if (BlastServices* s = BlastServices::Get()) s->DoContactDamage(contact, side, point);
}
