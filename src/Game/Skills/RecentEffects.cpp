/*
 * Remembers where effects were just emitted, so that a caller can ask for a close match before
 * emitting another. An entry goes into one of three lists by its kind, stamped with an expiry.
 * `Update` drops what has expired, and the flag it shares with `AddRecent` and `Clear` lets it
 * return at once when nothing is held. A lookup does not test the expiry itself, so an entry
 * counts as recent until `Update` has run.
 */
#include "Game/Skills/RecentEffects.h"

#include "Core/Console/CVar.h"
#include "Game/Entity/GameModuleConsole.h"

namespace {
template <class List>
bool AnyNear(const List& list, const Vec3& p, i32 value, f32 nearSquared) {
  for (const RecentEffects::Entry& e : list)
    if (e.value == value && (e.position - p).LengthSq() < nearSquared) return true;
  return false;
}
}  // namespace

RecentEffects& RecentEffects::Get() {
  static RecentEffects s_register;
  return s_register;
}

bool RecentEffects::IsNearRecent(u32 kind, const Vec3& position, i32 value) const {
  if (kind == 0) return AnyNear(m_blasts, position, value, cl_nearBlastDistance.Float());
  if (kind < kKinds) return AnyNear(m_ground[kind - 1], position, value, kNearSquared);
  return false;
}

void RecentEffects::AddRecent(u32 kind, const Vec3& position, i32 value, f64 now) {
  const Entry e{position, now + kLifeSeconds, value};
  if (kind == 0)
    m_blasts.PushBack(e);
  else if (kind < kKinds)
    m_ground[kind - 1].PushBack(e);
  else
    return;
  m_notEmpty = true;
}

template <class List>
void RecentEffects::PurgeExpired(List& list, f64 now) {
  for (u32 i = 0; i < list.Size();) {
    // The swap fills slot i with another entry, so i stays put and that one is tested next.
    if (list[i].expiry <= now)
      list.EraseSwap(i);
    else
      ++i;
  }
}

void RecentEffects::Update(f64 now) {
  if (!m_notEmpty) return;
  PurgeExpired(m_blasts, now);
  PurgeExpired(m_ground[0], now);
  PurgeExpired(m_ground[1], now);
  m_notEmpty = !m_blasts.Empty() || !m_ground[0].Empty() || !m_ground[1].Empty();
}

void RecentEffects::Clear() {
  m_blasts.Clear();
  m_ground[0].Clear();
  m_ground[1].Clear();
  m_notEmpty = false;
}

u32 RecentEffects::Count(u32 kind) const {
  if (kind == 0) return m_blasts.Size();
  return kind < kKinds ? m_ground[kind - 1].Size() : 0;
}
