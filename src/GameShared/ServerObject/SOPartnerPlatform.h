// Accounts of the partner platform: the partner log-in session kept in the user record, the gifts the
// platform grants, and the platform's web check of player texts (is a text acceptable; the text with
// its forbidden words replaced).
//
// The web check is an HTTPS GET of a signed query through the process's HTTP client (which verifies
// the server's certificate); the answer is JSON {"code": 100, "data": {...}}. Texts longer than
// kDirtyWordsMaxText bytes are never let through unchecked: the check fails for them without asking.
// The signing keys live in console variables with empty defaults, set per deployment; they and the
// signed URL are never logged. Main thread, like the HTTP client's completions.
#pragma once
#include <atomic>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Console/CVar.h"
#include "Core/ErrorCode.h"
#include "Core/Futures/Future.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOGameModule.h"
#include "GameShared/ServerObject/SOMessageTable.h"

struct HTTPResponse;
class IAllocator;

// string: the filter endpoint, an HTTPS address whose path is "/game-api/DirtyWordsFilterGetV2".
extern CVar Quorrin_DirtyFilterUrl;
// string, "": the game's key issued by the platform (deployment value).
extern CVar Quorrin_DirtyFilterGameKey;
// string, "": the secret appended to the signed text (deployment value).
extern CVar Quorrin_DirtyFilterSignKey;
// int, 1: the area id sent with each request ("Quorrin.AreadId", spelt so).
extern CVar Quorrin_AreadId;

// The partner log-in session of one user; shared by its holders, freed with the last.
struct QuorrinSession {
  StaticString<256> tok;
  StaticString<256> nick;
  StaticString<256> un;
  StaticString<64> id;
  StaticString<64> chc;
  std::atomic<i32> refs{0};
};

// A counted hold on a session (none when empty).
class QuorrinSessionRef {
 public:
  QuorrinSessionRef() = default;
  QuorrinSessionRef(const QuorrinSessionRef& o) : m_s(o.m_s) { AddRef(); }
  QuorrinSessionRef(QuorrinSessionRef&& o) noexcept : m_s(o.m_s) { o.m_s = nullptr; }
  QuorrinSessionRef& operator=(const QuorrinSessionRef& o);
  QuorrinSessionRef& operator=(QuorrinSessionRef&& o) noexcept;
  ~QuorrinSessionRef() { Reset(); }

  // A new zeroed session held by this reference alone.
  static QuorrinSessionRef Make();
  void Reset();
  QuorrinSession* Get() const { return m_s; }
  QuorrinSession* operator->() const { return m_s; }
  explicit operator bool() const { return m_s != nullptr; }
  i32 Holders() const { return m_s ? m_s->refs.load() : 0; }

 private:
  void AddRef() {
    if (m_s) m_s->refs.fetch_add(1);
  }
  QuorrinSession* m_s = nullptr;
};

// The session inside a user record, under "qnSession": written ("chc", "nick", "un", "tok", "id") only
// when there is one. Reading an object fills the session, first taking a fresh one when there is none
// or it is shared (a shared session is never changed); any other value, or none, drops the session.
void WriteQuorrinSession(const QuorrinSessionRef& session, Dict& userRecord);
void ReadQuorrinSession(QuorrinSessionRef& session, const Dict& userRecord);

// One part of a gift, for one game module. A missing "gameModule" reads as module 0, a text that names
// no module as Num. The reward is kept as its Dict object (an empty one when missing or not an object)
// until the reward code gives it its own form.
struct QuorrinGiftContent {
  using ModuleCodec = SOReadDefault<EGameModule, 0, SOEnumOr<&EGameModuleInfo, EGameModule, i32(EGameModule::Num)>>;
  EGameModule gameModule = EGameModule::durnvale;
  Dict reward;
  static const SOFieldTable& Fields();
};

struct QuorrinGift {
  Vector<QuorrinGiftContent> content;
  static const SOFieldTable& Fields();
};

// The reading of one answer of the filter service.
struct DirtyWordsResult {
  static constexpr i32 kAllowed = 0, kSensitive = 1, kUnknown = 2;
  ErrorCode code = ErrorCode::GENERIC;  // OK, PARSE_ERROR or QUORRIN_API once read
  i32 kind = kUnknown;
  SharedString replaceString;
};

inline constexpr u32 kDirtyWordsMaxText = 16384;

// The request URL for the text (any bytes, not zero-terminated), signed; built with the allocator
// (the caller's temporary memory; null: the heap).
String BuildDirtyWordsRequestUrl(i64 userId, const QuorrinSession& session, StringView text,
                                 IAllocator* allocator = nullptr);
// The lower-case hexadecimal MD5 digest of the sign text.
StaticString<64> SignDirtyWordsRequest(const String& signText);
// The answer's body read as the service's JSON; failures logged.
DirtyWordsResult ParseDirtyWordsResponse(const HTTPResponse& response);

// True when the service finds the text anything but acceptable. A text longer than kDirtyWordsMaxText
// fails with INVALID_PARAMS without a request; HTTP and answer failures fail with their codes.
Future<bool> CheckDirtyWords(const QuorrinSession& session, i64 userId, const char* text, u32 length);
// The text with its forbidden words replaced, as the service gives it; only the first
// kDirtyWordsMaxText bytes are sent.
Future<String> FilterDirtyWords(const QuorrinSession& session, i64 userId, const char* text, u32 length);
