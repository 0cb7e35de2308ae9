// Storages about access to the services: the role lists of the server configuration, the address
// block and allow lists, and the keys a back-end node signs its tokens with.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "Net/IpRangeList.h"

// Role names of community managers and of receivers of promotional items; every name must be a role of
// the roles storage.
class DurnvaleServerConfig final : public PersistableData {
 public:
  Vector<SharedString> communityManagerRoles;
  Vector<SharedString> promoReceiverRoles;

  bool IsCommunityManagerRole(const SharedString& role) const;
  bool IsPromoReceiverRole(const SharedString& role) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

enum IpSetIndex : u32 {
  IPSET_BLACKLIST,
  IPSET_MAINTENANCE_WHITELIST,
  IPSET_ELEVATED_WHITELIST,
  IPSET_CONFIRMED_WHITELIST,
  IPSET_COUNT,
};

// Four named address sets. An entry that is not a text or not an address fails the check (a typo in a
// block list must not unblock anyone silently), so such content is never taken.
class IPSetContainer final : public PersistableData {
 public:
  static const char* KeyOf(u32 index);

  const IpRangeList& Set(u32 index) const;
  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  // Only the sets whose key holds an object are replaced; the others stay as they were.
  void ReadFromDict(const Dict& in) override;
  // Sets with no entry are left out.
  void WriteToDict(Dict& out) const override;

  // "a.b.c.d" or "a.b.c.d/p": four decimal numbers 0-255 and a decimal prefix (past 32 it means 32).
  static bool IsWellFormedEntry(StringView text);

 private:
  IpRangeList m_sets[IPSET_COUNT];
  bool m_empty[IPSET_COUNT] = {true, true, true, true};
  Vector<String> m_malformed;  // "KEY: entry" of the last read
};

// Named signing keys. Key texts are secrets: they are never logged and this storage is never given to a
// peer.
class JWTKeyStorage final : public PersistableData {
 public:
  struct Item {
    String name;
    String key;
  };
  const Vector<Item>& Items() const { return m_items; }
  // The key of the first item of exactly this name, or null.
  const String* FindKey(StringView name) const;
  // The product name, ":Auth:" and the circuit (sv_circuit), cut at 512 characters.
  static String OwnKeyName();
  const String* FindOwnKey() const { return FindKey(OwnKeyName().View()); }

  bool Load() override { return false; }  // the back end's defaults pass reads its secret file
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

 private:
  Vector<Item> m_items;
};
