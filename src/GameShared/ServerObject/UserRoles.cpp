/*
 * Turns roles between bit sets and JSON-like dictionaries of privilege names, and keeps the
 * process's role list and the client's small role table. The container starts from four built-in
 * roles at fixed positions; reading starts again from these and merges the input, while writing
 * leaves out what such a restart restores by itself. The file loader relies on that pairing to
 * roll back content that fails validation. Lookups by name do not fail: they end at the first
 * role, "none".
 */
#include "GameShared/ServerObject/UserRoles.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Types/Json.h"

namespace {

// The position is the bit number, two names to a row, so "jam_view_names" in row 27 (from 0) is
// bit 54. Moving an entry changes the meaning of the bit lists in `InitialRole`, while stored
// roles go by name. The null keeps the place of bit 53 so that later names keep theirs.
const char* const kPrivilegeNames[kUserPrivilegeBits] = {
    "chat_allowed",          "bypass_maintenance",
    "auction_allowed",       "exhibition_upload",
    "promo_stuff",           "mm_allow_all",
    "all_non_promo_ui",      "levi_allowed",
    "shop_allowed",          "leaderboard_allowed",
    "tutorial_allowed",      "base_read",
    "browse_users",          "view_debug_stats",
    "browse_activities",     "base_write",
    "reset_password",        "moderate_chat",
    "moderate_voice_chat",   "assign_roles",
    "reset_fingerprint",     "ban_users",
    "ban_users_limited",     "so_manipulate",
    "blueprint_remove",      "exhibition_ban",
    "resolve_reports",       "promo_stuff_light",
    "moderate_auction",      "promo_stuff_full",
    "server_config",         "server_config_private",
    "server_debug",          "custom_game_extended",
    "custom_game_replay",    "free_observer_cam",
    "pr_bindings",           "clan_wars_allowed",
    "infinite_inventory",    "exhibition_upload_unlimit",
    "steam_achievement",     "game_settings_read",
    "game_settings_write",   "use_api",
    "infinite_premium",      "client_logs_download",
    "moderate_user_profile", "jam_upload",
    "jam_moderate",          "recalc_blueprints_universal_ratings",
    "set_user_comments",     "save_car_design_from_code",
    "add_chat_url_links",    nullptr,
    "jam_view_names",        "set_camera_marker",
    "set_active_brawl",      "use_steam_unlinker",
    "reset_market_stock",    "contest_allowed",
    "mm_change_region",      "custom_game_fast_invite",
};

UserRoleDescription MakeRole(const char* name, std::initializer_list<u32> bits, u8 rank) {
  UserRoleDescription r;
  r.name = SharedString(name);
  // Bit 37, for example, sets bit 5 of word 1 (37 = 32 + 5).
  for (u32 b : bits) r.Grant(b);
  r.rank = rank;
  return r;
}

// Rebuilds a built-in role from its position, both to fill the container and to compare against
// when writing. The order matters: position 0 is the fallback of `FindRole`, positions 0 and 1 are
// not written, and the last case answers for position 3.
UserRoleDescription InitialRole(u32 i) {
  switch (i) {
    case 0: return MakeRole("none", {0, 2, 3, 5, 6, 7, 8, 9, 10, 37, 40, 47, 59}, 0);
    case 1: {
      UserRoleDescription admin = MakeRole("admin", {}, kAdminRank);
      for (u32 b = 0; b < kUserPrivilegeBits; ++b) admin.Grant(b);
      return admin;
    }
    case 2: return MakeRole("service_container", {11, 12, 24}, 0);
    default: return MakeRole("webadm_backend", {11, 12}, 0);
  }
}
constexpr u32 kInitialRoles = 4;

UserRolesContainer* g_instance = nullptr;

}  // namespace

const char* UserPrivilegeName(u32 bit) { return bit < kUserPrivilegeBits ? kPrivilegeNames[bit] : nullptr; }

i32 UserPrivilegeBit(StringView name) {
  for (u32 b = 0; b < kUserPrivilegeBits; ++b) {
    const char* n = kPrivilegeNames[b];
    // The lengths are compared first because the view need not end in a zero byte, and so that
    // "ban_users" does not match "ban_users_limited".
    if (n && std::strlen(n) == name.len && std::memcmp(n, name.ptr, name.len) == 0) return i32(b);
  }
  return -1;
}

void UserRoleDescription::WriteToDict(Dict& out) const {
  DictArray& list = out.GetOrAddArray("privileges");
  list.Clear();
  for (u32 b = 0; b < kUserPrivilegeBits; ++b)
    if (Has(b)) list.Append().SetString(kPrivilegeNames[b]);
  out.SetSharedString("name", name);
  out.SetInt("rank", rank);
}

void UserRoleDescription::ReadFromDict(const Dict& in) {
  privileges[0] = privileges[1] = 0;
  if (const DictArray* list = in.FindArray("privileges"))
    for (const DictValue& e : *list) {
      if (!e.IsString()) continue;
      const i32 bit = UserPrivilegeBit(e.AsStringView());
      if (bit >= 0) Grant(u32(bit));
    }
  SharedString n;
  // Without a readable name the role ends up nameless instead of keeping the name it had before;
  // `Validate` reports such a role.
  if (!in.TryGetSharedString("name", n)) n.Reset();
  name = n;
  rank = u8(in.GetInt("rank", 0));
}

UserRolesContainer::UserRolesContainer() { Reset(); }

UserRolesContainer* UserRolesContainer::Instance() { return g_instance; }

UserRolesContainer& UserRolesContainer::CreateInstance() {
  CORE_CHECK(g_instance == nullptr);
  g_instance = new UserRolesContainer();
  return *g_instance;
}

void UserRolesContainer::DestroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

// The constructor runs this too, so the list is never empty and position 0 is there for `FindRole`
// to fall back on. References handed out earlier by `FindRole` or `Roles` must not be used for the
// old roles after this.
void UserRolesContainer::Reset() {
  m_roles.Clear();
  for (u32 i = 0; i < kInitialRoles; ++i) m_roles.PushBack(InitialRole(i));
}

i32 UserRolesContainer::IndexOf(const SharedString& name) const {
  for (u32 i = 0; i < m_roles.Size(); ++i)
    if (m_roles[i].name == name) return i32(i);
  return -1;
}

const UserRoleDescription& UserRolesContainer::FindRole(const SharedString& name) const {
  const i32 i = IndexOf(name);
  return m_roles[i >= 0 ? u32(i) : 0];
}

const UserRoleDescription& UserRolesContainer::FindRole(StringView name) const {
  return FindRole(SharedString::FromText(name));
}

void UserRolesContainer::ReadFromDict(const Dict& in) {
  // Roles from an earlier read that the input does not name are gone after this, and input without
  // "items" leaves just the built-in ones.
  Reset();
  const DictArray* items = in.FindArray("items");
  if (!items) return;
  const SharedString admin("admin"), none("none");
  for (const DictValue& e : *items) {
    const Dict* obj = e.AsDict();
    if (!obj) continue;
    UserRoleDescription role;
    role.ReadFromDict(*obj);
    if (role.name == admin || role.name == none) continue;
    const i32 at = IndexOf(role.name);
    // Replacing in place keeps the service roles at positions 2 and 3, where `WriteToDict` expects
    // them. It also means that a name given twice in the input makes one role, with the later
    // privileges and rank.
    if (at >= 0) {
      m_roles[u32(at)].privileges[0] = role.privileges[0];
      m_roles[u32(at)].privileges[1] = role.privileges[1];
      m_roles[u32(at)].rank = role.rank;
    } else {
      m_roles.PushBack(role);
    }
  }
}

void UserRolesContainer::WriteToDict(Dict& out) const {
  DictArray& items = out.GetOrAddArray("items");
  items.Clear();
  for (u32 i = 0; i < m_roles.Size(); ++i) {
    const UserRoleDescription& r = m_roles[i];
    if (i < 2) continue;  // "none" and "admin" are fixed
    if (i < kInitialRoles) {
      const UserRoleDescription initial = InitialRole(i);
      // An untouched service role can be left out because `ReadFromDict` brings it back through
      // `Reset`. One with an added privilege or a rank other than 0 is written whole.
      if (r.SamePrivileges(initial) && r.rank == 0) continue;
    }
    r.WriteToDict(items.Append().MakeDict());
  }
}

bool UserRolesContainer::Validate(String& errors) const {
  bool ok = true;
  const SharedString admin("admin");
  for (u32 i = 0; i < m_roles.Size(); ++i) {
    const UserRoleDescription& r = m_roles[i];
    if (r.name.Length() == 0) {
      errors.AppendFormat("Role [ %u ]: empty name \n", i);
      ok = false;
    } else if (r.name.Length() > kUserRoleNameMax) {
      errors.AppendFormat("Role [ %u ]: name is too long \n", i);
      ok = false;
    }
    // Compares with earlier roles only, so of two roles with one name the second is reported, and
    // the break keeps it to one message per role.
    for (u32 j = 0; j < i; ++j)
      if (m_roles[j].name == r.name) {
        errors.AppendFormat("Role '%s': duplicated name! \n", r.name.c_str());
        ok = false;
        break;
      }
    if (r.rank == kAdminRank && !(r.name == admin)) {
      errors.AppendFormat("Role '%s' : only admin can have max rank! \n", r.name.c_str());
      ok = false;
    }
    if (!r.HasAnyPrivilege()) {
      errors.AppendFormat("Role '%s' have no privileges! \n", r.name.c_str());
      ok = false;
    }
  }
  return ok;
}

bool PersistableData_ReadJsonFile(StringView path, Dict& out, const char* key) {
  const String where(path);
  const char* prefix = key ? key : "";
  const char* colon = key ? ": " : "";
  u8* buffer = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path, &buffer, &size)) {
    CORE_LOG(LOG_WARNING, "PersistableData_LoadFromFile: %s%sfailed to read '%s'", prefix, colon, where.c_str());
    return false;
  }
  // The parser takes a 32-bit length, so a larger file is refused before the cast: 4294967296
  // bytes would otherwise become length 0. The buffer belongs to this function and is freed
  // whether or not the text parsed.
  const bool parsedOk = size <= 0xFFFFFFFFu && ParseJSONToDict(reinterpret_cast<const char*>(buffer), u32(size), out);
  GlobalHeap::Free(buffer);
  if (!parsedOk)
    CORE_LOG(LOG_ERROR, "PersistableData_LoadFromFile: %s%scan not parse json from %s", prefix, colon, where.c_str());
  return parsedOk;
}

// The file is parsed into a separate Dict, so a read or parse failure never touches the storage.
// Only a failed check needs the rollback, which depends on the storage's `ReadFromDict` restoring
// what its `WriteToDict` put out.
bool PersistableData_LoadFromFile(PersistableData& storage, StringView path) {
  const String where(path);
  Dict parsed;
  if (!PersistableData_ReadJsonFile(path, parsed)) return false;
  // What the storage held comes back when the file's content does not check.
  Dict previous;
  storage.WriteToDict(previous);
  storage.ReadFromDict(parsed);
  String errors;
  if (!storage.Validate(errors)) {
    CORE_LOG(LOG_ERROR, "PersistableData_LoadFromFile: '%s' contain errors:\n%s", where.c_str(), errors.c_str());
    storage.ReadFromDict(previous);
    return false;
  }
  return true;
}

ClientRoleData& ClientRoleData::Instance() {
  static ClientRoleData table;
  return table;
}

const UserRoleDescription& ClientRoleData::FindRole(const SharedString& name) const {
  for (u32 i = 0; i < m_count; ++i)
    if (m_names[i] == name) return m_roles[i];
  // Static because a reference into it is returned and must outlive the call.
  static const UserRolesContainer fallback;  // before the process's container exists
  const UserRolesContainer* roles = UserRolesContainer::Instance();
  return (roles ? *roles : fallback).FindRole(SharedString("none"));
}

// A name already held gets its new description in its old slot, so it does not become newer for
// the purpose of dropping. With A, B, C, D held, setting E shifts the others down and leaves B, C,
// D, E.
void ClientRoleData::SetRole(const SharedString& name, const UserRoleDescription& description) {
  for (u32 i = 0; i < m_count; ++i)
    if (m_names[i] == name) {
      m_roles[i] = description;
      return;
    }
  if (m_count == kCapacity) {
    for (u32 i = 1; i < kCapacity; ++i) {
      m_names[i - 1] = m_names[i];
      m_roles[i - 1] = m_roles[i];
    }
    --m_count;
  }
  m_names[m_count] = name;
  m_roles[m_count] = description;
  ++m_count;
}

void ClientRoleData::Clear() {
  for (u32 i = 0; i < m_count; ++i) {
    m_names[i].Reset();
    m_roles[i] = UserRoleDescription();
  }
  m_count = 0;
}
