// What the account service returned for one login: names, the session token, the user id, tags, the
// meta object, the signed token text, premium flags and when the token is renewed. The online
// services create one per login attempt, fill it from the reply, save and restore it, and reuse a
// cached record (non-zero user id) for a later login with the same name while its renewal time lies
// ahead. Shared through counted references; only the count is atomic.
//
// Names are cut at their capacity as any fixed string is. A token is not: a cut token is a wrong
// token, so a longer one is refused (and never written to the log, which would leak it).
#pragma once
#include <atomic>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

enum SessionProvider : u8 { kSessionProviderOwn = 0, kSessionProviderOstrevik = 1 };

class FenwixSessionRecord {
 public:
  static constexpr u32 kNameCapacity = 128;
  static constexpr u32 kTokenCapacity = 95;
  static constexpr i64 kNever = INT64_MAX;
  static constexpr i64 kDefaultTokenLifetimeSeconds = 3600;

  FenwixSessionRecord() : FenwixSessionRecord(kSessionProviderOwn) {}
  explicit FenwixSessionRecord(u8 provider);

  // From the calling thread's small-object heap with one reference; RemoveReference frees it at 0.
  static FenwixSessionRecord* Create(u8 provider);
  void AddReference() { m_references.fetch_add(1, std::memory_order_relaxed); }
  void RemoveReference();
  u32 References() const { return m_references.load(std::memory_order_relaxed); }

  // Empties names, token, tags, meta and jwt; id 0, registration time 0, renewal never. Provider,
  // flags and the reference count stay.
  void Reset();

  void SetUser(StringView text) { m_user.Assign(text); }
  void SetEmail(StringView text) { m_email.Assign(text); }
  void SetNick(StringView text) { m_nick.Assign(text); }
  // False, with an ERROR that gives only the length, for a token longer than kTokenCapacity; the
  // token held before stays.
  bool SetToken(StringView text);
  // Now + half the token's lifetime (the reply's "token_exp" in seconds, kDefaultTokenLifetimeSeconds
  // when absent), so a token is renewed halfway; a lifetime below 0 renews at once, the sum saturates.
  static i64 RenewalTimeMs(i64 nowMs, i64 tokenLifetimeSeconds);

  u8 m_provider = 0;
  StaticString<kNameCapacity> m_user;   // "bramor_<id>"
  StaticString<kNameCapacity> m_email;  // the login name
  StaticString<kNameCapacity> m_nick;
  StaticString<kTokenCapacity> m_token;
  u64 m_id = 0;
  Vector<String> m_tags;
  Dict m_meta;
  String m_jwt;
  i64 m_registrationTimeMs = 0;
  i64 m_nextRenewalTimeMs = 0;
  bool m_psplus = false;
  bool m_xblive = false;

 private:
  std::atomic<u32> m_references{0};
};
