/*
 * Loads, checks and writes back three blocks of server settings: role names, IP address ranges and
 * named keys. Each follows the same path: ReadFromDict fills the members from a dictionary,
 * Validate then reports problems in an error string without changing the block, and WriteToDict
 * puts the members back. The address block notes malformed entries while reading, so its Validate
 * speaks for the last read and does not look at the ranges again.
 */
#include "GameShared/AccessSettings.h"

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/GameIdentity.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/ServerObject/SOVariables.h"

namespace {

bool Holds(const Vector<SharedString>& list, const SharedString& name) {
  for (const SharedString& s : list)
    if (s == name) return true;
  return false;
}

// One to three decimal digits with a value of at most `maximum`; advances p.
bool ReadNumber(const char*& p, const char* end, u32 maximum) {
  // At most three digits are taken, so the value stays within 999 and cannot overflow. A fourth
  // digit is left unread and fails the last test: 1234 is refused, as is 256 with a maximum of
  // 255, while 007 passes as 7.
  u32 value = 0, digits = 0;
  while (p < end && *p >= '0' && *p <= '9' && digits < 3) {
    value = value * 10 + u32(*p - '0');
    ++p;
    ++digits;
  }
  return digits > 0 && value <= maximum && !(p < end && *p >= '0' && *p <= '9');
}

}  // namespace

// ---- DurnvaleServerConfig ----

bool DurnvaleServerConfig::IsCommunityManagerRole(const SharedString& role) const {
  return Holds(communityManagerRoles, role);
}
bool DurnvaleServerConfig::IsPromoReceiverRole(const SharedString& role) const {
  return Holds(promoReceiverRoles, role);
}

bool DurnvaleServerConfig::Validate(String& errors) const {
  static const UserRolesContainer initialRoles;  // before the roles storage exists
  // Names are checked against the live roles when that storage exists, otherwise against a
  // default-built set. Every bad name in both lists is reported, not just the first.
  const UserRolesContainer* live = UserRolesContainer::Instance();
  const UserRolesContainer& roles = live ? *live : initialRoles;
  bool ok = true;
  for (const Vector<SharedString>* list : {&communityManagerRoles, &promoReceiverRoles})
    for (const SharedString& name : *list) {
      // FindRole answers the first role for an unknown name; only an exact match counts.
      if (roles.FindRole(name).name == name) continue;
      errors.AppendFormat("DurnvaleServerConfig: invalid role '%s'.\n", name.c_str());
      ok = false;
    }
  return ok;
}

void DurnvaleServerConfig::ReadFromDict(const Dict& in) {
  Settings::ReadNameList(in, "communityManagerRoles", communityManagerRoles);
  Settings::ReadNameList(in, "promoReceiverRoles", promoReceiverRoles);
}

void DurnvaleServerConfig::WriteToDict(Dict& out) const {
  Settings::WriteNameList(out, "communityManagerRoles", communityManagerRoles);
  Settings::WriteNameList(out, "promoReceiverRoles", promoReceiverRoles);
}

// ---- IPSetContainer ----

const char* IPSetContainer::KeyOf(u32 index) {
  // The position in this table is also the index into m_sets and m_empty, so the keys have to stay
  // in the order of the set indexes.
  static const char* const kKeys[IPSET_COUNT] = {"BLACKLIST", "MAINTENANCE_WHITELIST", "ELEVATED_WHITELIST",
                                                 "CONFIRMED_WHITELIST"};
  CORE_CHECK(index < IPSET_COUNT);
  return kKeys[index];
}

const IpRangeList& IPSetContainer::Set(u32 index) const {
  CORE_CHECK(index < IPSET_COUNT);
  return m_sets[index];
}

bool IPSetContainer::IsWellFormedEntry(StringView text) {
  const char* p = text.ptr;
  const char* end = text.ptr + text.len;
  for (u32 i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    if (!ReadNumber(p, end, 255)) return false;
  }
  if (p == end) return true;
  if (*p != '/') return false;
  ++p;
  // The reader clamps a longer prefix to 32, so any run of digits is a prefix; a sign is not.
  if (p == end) return false;
  for (; p < end; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

bool IPSetContainer::Validate(String& errors) const {
  for (const String& entry : m_malformed) errors.AppendFormat("IPSetContainer: malformed entry %s.\n", entry.c_str());
  return m_malformed.Empty();
}

void IPSetContainer::ReadFromDict(const Dict& in) {
  m_malformed.Clear();
  for (u32 i = 0; i < IPSET_COUNT; ++i) {
    const DictValue* v = Settings::Find(in, KeyOf(i));
    const Dict* object = v ? v->AsDict() : nullptr;
    // A set absent from the input keeps what it held before, including its empty flag; only the
    // malformed list is cleared on every read.
    if (!object) continue;
    m_sets[i].ReadFromDict(*object);
    // Presumed empty until a well-formed entry turns up, so a set with none is skipped by
    // WriteToDict.
    m_empty[i] = true;
    const DictValue* entries = Settings::Find(*object, "entries");
    const DictArray* array = entries ? entries->AsArray() : nullptr;
    if (!array) continue;
    for (const DictValue& e : *array) {
      const bool good = e.IsString() && IsWellFormedEntry(e.AsStringView());
      // Comes before the cap of 16, which all four sets share: good entries still clear the flag
      // once no more faults are noted.
      if (good) m_empty[i] = false;
      if (good || m_malformed.Size() >= 16) continue;  // a few name the fault; the check fails anyway
      String where(KeyOf(i));
      where.Append(": '");
      where.Append(Settings::ValueText(e).View());
      where.Append("'");
      m_malformed.PushBack(where);
    }
  }
}

void IPSetContainer::WriteToDict(Dict& out) const {
  for (u32 i = 0; i < IPSET_COUNT; ++i)
    if (!m_empty[i]) m_sets[i].WriteToDict(Settings::WriteNested(out, KeyOf(i)));
}

// ---- JWTKeyStorage ----

const String* JWTKeyStorage::FindKey(StringView name) const {
  for (const Item& item : m_items)
    if (item.name.View() == name) return &item.key;
  return nullptr;
}

String JWTKeyStorage::OwnKeyName() {
  const String& product = GameIdentity().productName;
  String name(product.Empty() ? StringView("Durnvale") : product.View());
  name.Append(":Auth:");
  name.Append(sv_circuit.GetString());
  if (name.Length() > 512) name = String(name.View().Sub(0, 512));
  return name;
}

bool JWTKeyStorage::Validate(String& errors) const {
  // These two messages stand alone: they replace whatever the report held.
  if (m_items.Empty()) {
    errors = String("Empty JWT key storage!");
    return false;
  }
  if (!FindOwnKey()) {
    errors = String("Can't find JWT key for myself!");
    return false;
  }
  return true;
}

void JWTKeyStorage::ReadFromDict(const Dict& in) {
  m_items.Clear();
  const Dict* items = Settings::Find(in, "items") ? Settings::Find(in, "items")->AsDict() : nullptr;
  if (!items) return;
  m_items.Reserve(items->Count());
  for (u32 i = 0; i < items->Count(); ++i) {
    const SharedString& name = items->KeyAt(i);
    String key = Settings::ValueText(items->ValueAt(i));
    // Pairs lacking a name or a key are dropped, so a dictionary made up of such pairs ends in the
    // empty-storage error of Validate.
    if (name.Length() == 0 || key.Empty()) continue;
    m_items.PushBack(Item{String(name.c_str()), key});
  }
}

void JWTKeyStorage::WriteToDict(Dict& out) const {
  Dict& items = Settings::WriteNested(out, "items");
  // Drops any pairs already under this key, so a removed name does not survive in the output.
  items.Clear();
  for (const Item& item : m_items)
    if (!item.name.Empty() && !item.key.Empty()) items.SetString(SharedStringKey(item.name.c_str()), item.key.View());
}
