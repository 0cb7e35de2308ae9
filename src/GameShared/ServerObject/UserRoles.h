// User roles (a name, 62 privilege bits and a rank), the process's roles container (a game data
// storage), the client's small table of roles it was told about, and the game data storage interface
// with its JSON file loader.
//
// Main thread (the thread that runs the services); nothing is locked.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"

inline constexpr u32 kUserPrivilegeBits = 62;
inline constexpr u32 kUserRoleNameMax = 64;
inline constexpr u8 kAdminRank = 255;

// The name of a privilege bit; null for bit 53 and bits from 62 up.
const char* UserPrivilegeName(u32 bit);
// The bit of an exact name; -1 when none.
i32 UserPrivilegeBit(StringView name);

struct UserRoleDescription {
  SharedString name;
  u32 privileges[2] = {0, 0};  // bit n of the 62-bit set is bit n % 32 of word n / 32
  u8 rank = 0;

  bool Has(u32 bit) const { return bit < kUserPrivilegeBits && (privileges[bit / 32] >> (bit % 32)) & 1; }
  void Grant(u32 bit) {
    if (bit < kUserPrivilegeBits) privileges[bit / 32] |= 1u << (bit % 32);
  }
  bool HasAnyPrivilege() const { return privileges[0] != 0 || privileges[1] != 0; }
  bool SamePrivileges(const UserRoleDescription& o) const {
    return privileges[0] == o.privileges[0] && privileges[1] == o.privileges[1];
  }
  // "privileges" (names of the set bits in order), "name", "rank".
  void WriteToDict(Dict& out) const;
  // Privileges cleared first; unknown names and non-text elements are skipped; rank kept to 8 bits.
  void ReadFromDict(const Dict& in);
};

// A game data storage: reads and writes itself as a Dict and checks itself.
class PersistableData {
 public:
  virtual ~PersistableData() = default;
  // From the storage's own default file; false when it has none or it does not load.
  virtual bool Load() = 0;
  // One line per problem appended to errors; false when any was found.
  virtual bool Validate(String& errors) const = 0;
  virtual void ReadFromDict(const Dict& in) = 0;
  virtual void WriteToDict(Dict& out) const = 0;
};

// Reads the whole file through the virtual file system and parses it into out. A file that cannot be
// read is a WARNING, text that is not JSON an ERROR, each with the path (and the storage key when given).
bool PersistableData_ReadJsonFile(StringView path, Dict& out, const char* key = nullptr);

// Reads the JSON file into the storage and checks it. A file that does not read, parse or check leaves
// the storage with what it held before (logged with the path).
bool PersistableData_LoadFromFile(PersistableData& storage, StringView path);

class UserRolesContainer final : public PersistableData {
 public:
  UserRolesContainer();

  // The process's container (the storage registry's, under "roles"); null when not made. Making a
  // second one while the first lives traps.
  static UserRolesContainer* Instance();
  static UserRolesContainer& CreateInstance();
  static void DestroyInstance();

  // The role of exactly this name, else the first role ("none").
  const UserRoleDescription& FindRole(const SharedString& name) const;
  const UserRoleDescription& FindRole(StringView name) const;
  const Vector<UserRoleDescription>& Roles() const { return m_roles; }
  void Reset();

  bool Load() override { return false; }  // the roles have no file of their own
  bool Validate(String& errors) const override;
  // Resets, then merges "items": "admin" and "none" are ignored, a known name is replaced in place,
  // a new one appended.
  void ReadFromDict(const Dict& in) override;
  // "items": every role but "none", "admin" and the initial service roles still as they started.
  void WriteToDict(Dict& out) const override;

 private:
  i32 IndexOf(const SharedString& name) const;
  Vector<UserRoleDescription> m_roles;
};

// The roles the account service described to this client: at most four, oldest dropped first.
class ClientRoleData {
 public:
  static constexpr u32 kCapacity = 4;
  static ClientRoleData& Instance();

  // The entry of this name, else "none" of the process's roles container (its first role).
  const UserRoleDescription& FindRole(const SharedString& name) const;
  void SetRole(const SharedString& name, const UserRoleDescription& description);
  u32 Count() const { return m_count; }
  const SharedString& NameAt(u32 i) const { return m_names[i]; }
  void Clear();

 private:
  SharedString m_names[kCapacity];
  UserRoleDescription m_roles[kCapacity];
  u32 m_count = 0;
};
