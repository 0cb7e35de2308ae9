/*
 * Turns raw integers and lists of the user record into answers: a state name, a platform family, a
 * crystal balance, an active queue ban. The current time is a parameter throughout, so a result
 * depends on the arguments alone. The ban code works in a pair: Add prunes and updates the list,
 * and FindMmQueueBan reads one entry from it by amnesty time. The platform table is used twice,
 * for the type registry and for ClientPlatformInfo.
 */
#include "GameShared/ServerObject/SOUserRecordOps.h"

#include "Core/Reflection/TypeRegistry.h"

namespace {

// Indexed by the OfferState value, so the order has to follow that enumeration.
const char* const kOfferStates[] = {"undef", "shown", "test_drive", "instant_buy", "opened_again", "bought"};

#define SO_ENUM_ENTRY(name, value) \
  { name, nullptr, value, 0, {}, nullptr, 0 }
const EnumValueDecl kPlatforms[] = {
    SO_ENUM_ENTRY("Unknown", 0), SO_ENUM_ENTRY("Pc", 1),  SO_ENUM_ENTRY("XBoxOne", 2), SO_ENUM_ENTRY("XBoxSeries", 3),
    SO_ENUM_ENTRY("Ps4", 4),     SO_ENUM_ENTRY("Ps5", 5), SO_ENUM_ENTRY("Num", 6),
};
#undef SO_ENUM_ENTRY

template <class T, u32 N>
constexpr u32 CountOf(const T (&)[N]) {
  return N;
}

TypeInfo* DeclarePlatform(TypeRegistry& r) {
  return r.DeclareEnum(TypeKey::Make("EClientPlatform", 4), kPlatforms, CountOf(kPlatforms),
                       r.FindOrCreate("int32_t", 4), EnumInfo::kKindSerializable);
}
// A static object, so the enum is announced to the type registry without a call from elsewhere.
TypeDeclaration s_platform(&DeclarePlatform, TypeKey::Make("EClientPlatform", 4));

}  // namespace

const char* OfferStateName(i32 state) {
  return state >= 0 && state < i32(CountOf(kOfferStates)) ? kOfferStates[state] : "";
}

const EnumInfo& ClientPlatformInfo() {
  // Built on the first call and kept; it shares the static table with the registered type.
  static const EnumInfo info(kPlatforms, CountOf(kPlatforms), nullptr);
  return info;
}

EClientPlatformFamily ClientPlatformFamilyOf(i32 clientPlatform) {
  switch (EClientPlatform(clientPlatform)) {
    case EClientPlatform::Pc: return EClientPlatformFamily::Pc;
    case EClientPlatform::XBoxOne:
    case EClientPlatform::XBoxSeries: return EClientPlatformFamily::Xbox;
    case EClientPlatform::Ps4:
    case EClientPlatform::Ps5: return EClientPlatformFamily::Playstation;
    default: return EClientPlatformFamily::Unknown;
  }
}

i64 ExpiringCrystalsBalance(const Vector<ExpiringCrystalsCredit>& credits, i64 debt, i64 nowMs) {
  // Unsigned arithmetic wraps where signed would overflow; the result is the 64-bit two's complement.
  const i64 limit = i64(u64(nowMs) - u64(kExpiringCrystalsLifetimeMs));
  // With a limit of 100, a credit of time 100 is dropped and one of 101 counts. Live credits of 30
  // and -5 against a debt of 40 give 30 - 40 = -10.
  u64 sum = 0;
  for (const ExpiringCrystalsCredit& c : credits)
    if (c.time > limit && c.value > 0) sum += u64(c.value);
  return i64(sum - u64(debt));
}

const MmQueueBanInfo* FindMmQueueBan(const Vector<MmQueueBanInfo>& bans, const SharedString& queue, i64 nowMs) {
  for (const MmQueueBanInfo& b : bans)
    if (b.queue == queue) return b.amnestyAt > nowMs ? &b : nullptr;
  return nullptr;
}

SO_FIELDS(MmQueueBanInfo, SOField<&MmQueueBanInfo::queue>("queue"), SOField<&MmQueueBanInfo::reason>("reason"),
          SOField<&MmQueueBanInfo::banExpiresAt>("banExpiresAt"), SOField<&MmQueueBanInfo::amnestyAt>("amnestyAt"),
          SOField<&MmQueueBanInfo::incidentsInRow>("incidentsInRow"))
SO_FIELDS(MmQueueBans, SOField<&MmQueueBans::bans>("bans"))

const MmQueueBanInfo& MmQueueBans::Add(const SharedString& queue, i64 banExpiresAt, i64 amnestyAt, i32 reason,
                                       i64 nowMs) {
  // Runs from the back so that the last entry, moved into a gap, has already been tested. An entry
  // whose amnesty equals nowMs stays in the list, although FindMmQueueBan no longer reports it.
  for (u32 i = bans.Size(); i-- > 0;) {
    if (bans[i].amnestyAt >= nowMs) continue;
    // Skipped for the last entry, which would otherwise be moved onto itself.
    if (i + 1 != bans.Size()) bans[i] = static_cast<MmQueueBanInfo&&>(bans.Back());
    bans.PopBack();
  }
  for (MmQueueBanInfo& b : bans) {
    if (!(b.queue == queue)) continue;
    // Both stored times already cover the new ones, so the incident is not counted and the old
    // reason stays. Repeating a call with the same times therefore changes nothing.
    if (b.amnestyAt >= amnestyAt && b.banExpiresAt >= banExpiresAt) return b;
    b.amnestyAt = b.amnestyAt > amnestyAt ? b.amnestyAt : amnestyAt;
    // With 100 stored as the end and 200 as the amnesty, new times of 300 and 250 give an amnesty
    // of 250 and an end cut to 250.
    if (b.banExpiresAt < banExpiresAt) b.banExpiresAt = banExpiresAt < amnestyAt ? banExpiresAt : amnestyAt;
    ++b.incidentsInRow;
    b.reason = reason;
    return b;
  }
  // The returned reference points into the vector and holds only until the list next changes.
  MmQueueBanInfo& made = bans.EmplaceBack();
  made.queue = queue;
  made.reason = reason;
  made.banExpiresAt = banExpiresAt;
  made.amnestyAt = amnestyAt;
  made.incidentsInRow = 1;
  return made;
}

bool HasUnsavedChanges(const UserRecordDirtyBits& dirty) {
  for (u64 w : dirty.words)
    if (w != 0) return true;
  return false;
}
