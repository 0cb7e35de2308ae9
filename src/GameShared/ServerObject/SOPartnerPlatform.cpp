/*
 * Keeps a partner platform session in the user record and asks the partner's web service to judge
 * or clean a text. Sessions are shared through a counting reference and stored as a "qnSession"
 * dictionary. CheckDirtyWords and FilterDirtyWords both build a signed URL, send it as a GET
 * request and read the JSON answer through the same parser. They differ in what they take from it:
 * one yields a yes or no, the other the replacement text.
 */
#include "GameShared/ServerObject/SOPartnerPlatform.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Types/Json.h"
#include "Core/Utils/Crypto/Md5.h"
#include "Net/HTTPClient.h"
#include "Net/URLUtils.h"

// The request builder appends "?words=" straight after this value, so it has to be a URL without a
// query of its own.
CVar Quorrin_DirtyFilterUrl("Quorrin.DirtyFilterUrl", CVAR_STRING,
                            "https://filter.partner.invalid/game-api/DirtyWordsFilterGetV2");
// Key material comes only from the secret settings: never expanded, named in messages or set from the console.
CVar Quorrin_DirtyFilterGameKey("Quorrin.DirtyFilterGameKey", CVAR_STRING, "", CVAR_SECRET | CVAR_READONLY);
CVar Quorrin_DirtyFilterSignKey("Quorrin.DirtyFilterSignKey", CVAR_STRING, "", CVAR_SECRET | CVAR_READONLY);
// Goes into both the URL and the signed text of a request.
CVar Quorrin_AreadId("Quorrin.AreadId", "1", i32(INT32_MIN), i32(INT32_MAX));

// ---- Sessions.

QuorrinSessionRef& QuorrinSessionRef::operator=(const QuorrinSessionRef& o) {
  // Skipping an equal pointer also covers self-assignment, where Reset could delete the session
  // before AddRef reached it.
  if (o.m_s != m_s) {
    Reset();
    m_s = o.m_s;
    AddRef();
  }
  return *this;
}

QuorrinSessionRef& QuorrinSessionRef::operator=(QuorrinSessionRef&& o) noexcept {
  if (this != &o) {
    // The reference changes hands, so the count of the moved session is not raised; clearing the
    // source keeps it from being released twice.
    Reset();
    m_s = o.m_s;
    o.m_s = nullptr;
  }
  return *this;
}

QuorrinSessionRef QuorrinSessionRef::Make() {
  QuorrinSessionRef r;
  r.m_s = new QuorrinSession();
  // Counts the reference that r already holds, so there is no AddRef here.
  r.m_s->refs.store(1);
  return r;
}

void QuorrinSessionRef::Reset() {
  if (!m_s) return;
  // fetch_sub returns the old count, hence the extra minus one. Whichever holder brings it to 0
  // deletes the session.
  const i32 left = m_s->refs.fetch_sub(1) - 1;
  CORE_CHECK(left >= 0);
  if (left == 0) delete m_s;
  m_s = nullptr;
}

void WriteQuorrinSession(const QuorrinSessionRef& session, Dict& userRecord) {
  // An empty reference writes nothing, so a "qnSession" already in the record stays as it was.
  if (!session) return;
  Dict& out = userRecord.GetOrAddDict("qnSession");
  out.SetString("chc", session->chc.View());
  out.SetString("nick", session->nick.View());
  out.SetString("un", session->un.View());
  out.SetString("tok", session->tok.View());
  out.SetString("id", session->id.View());
}

void ReadQuorrinSession(QuorrinSessionRef& session, const Dict& userRecord) {
  const Dict* in = userRecord.FindDict("qnSession");
  if (!in) {
    session.Reset();
    return;
  }
  // Fills the existing object only when this is its sole holder. Otherwise a new one is made, so
  // that other holders do not see their session change under them.
  if (!session || session.Holders() != 1) session = QuorrinSessionRef::Make();
  QuorrinSession& s = *session.Get();
  s.chc = SOFixedTextFromDict(*in, "chc");
  s.nick = SOFixedTextFromDict(*in, "nick");
  s.un = SOFixedTextFromDict(*in, "un");
  s.tok = SOFixedTextFromDict(*in, "tok");
  s.id = SOFixedTextFromDict(*in, "id");
}

// ---- Gifts.

SO_FIELDS(QuorrinGiftContent, SOField<&QuorrinGiftContent::gameModule, QuorrinGiftContent::ModuleCodec>("gameModule"),
          SOField<&QuorrinGiftContent::reward>("reward"))
SO_FIELDS(QuorrinGift, SOField<&QuorrinGift::content>("content"))

// ---- The web check.

namespace {

void AppendEncoded(String& out, StringView text) { PercentEncode(text, out, false); }

void AppendFormat(String& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(String& out, const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, so longer output is cut to the 63
  // characters that fit. A negative result appends nothing.
  if (n > 0) out.Append(buffer, u32(n < int(sizeof buffer) ? n : int(sizeof buffer) - 1));
}

const char* CVarText(CVar& v) { return v.GetString(); }

HTTPResponseFuture SendDirtyWordsRequest(const QuorrinSession& session, i64 userId, StringView text) {
  HTTPClient* client = HTTPClient::Get();
  // Without a client the caller still gets a future, already failed with NETWORK.
  if (!client) return MakeFailedFuture<HTTPResponse>(ErrorCode::NETWORK);
  // The URL lives in temporary memory until the client has taken it.
  TempMemoryScope scope;
  const String url = BuildDirtyWordsRequestUrl(userId, session, text, TempMemoryScope::Allocator());
  HTTPRequestOptions options;
  options.method = HTTP_GET;
  return client->Request(url.c_str(), options);
}

}  // namespace

String BuildDirtyWordsRequestUrl(i64 userId, const QuorrinSession& session, StringView text, IAllocator* allocator) {
  String url(allocator);
  // A percent-encoded byte takes three characters, as a space becomes %20, so the text may grow
  // threefold.
  url.Reserve(256 + 3 * text.len);
  url.Append(CVarText(Quorrin_DirtyFilterUrl));
  url.Append("?words=");
  AppendEncoded(url, text);
  url.Append("&gamekey=");
  url.Append(CVarText(Quorrin_DirtyFilterGameKey));
  url.Append("&accountid=");
  AppendEncoded(url, session.id.View());
  url.Append("&playername=");
  AppendEncoded(url, session.nick.View());
  AppendFormat(url, "&playerid=%" PRIu64, u64(userId));
  AppendFormat(url, "&areaid=%d&channelcode=", Quorrin_AreadId.Int());
  AppendEncoded(url, session.chc.View());

  // The signed text repeats the request's fields as name and value with no separators, and
  // unencoded. Text "hi", session id 7, nick Bob, user 5 and area 1 start it as
  // "wordshiaccountid7playernameBobplayerid5areaid1". The digest depends on every byte, so neither
  // the order nor the spelling may change. The game key is not part of it, and the sign key enters
  // only here, not the URL.
  String sign(allocator);
  sign.Reserve(128 + text.len);
  sign.Append("words");
  sign.Append(text.ptr, text.len);
  sign.Append("accountid");
  sign.Append(session.id.c_str());
  sign.Append("playername");
  sign.Append(session.nick.c_str());
  AppendFormat(sign, "playerid%" PRId64, userId);
  AppendFormat(sign, "areaid%d", Quorrin_AreadId.Int());
  sign.Append("channelcode");
  sign.Append(session.chc.c_str());
  sign.Append("signkey");
  sign.Append(CVarText(Quorrin_DirtyFilterSignKey));
  url.Append("&sign=");
  url.Append(SignDirtyWordsRequest(sign).c_str());
  return url;
}

StaticString<64> SignDirtyWordsRequest(const String& signText) {
  u8 digest[Md5::kDigestSize];
  Md5::Hash(signText.c_str(), signText.Length(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  char text[2 * Md5::kDigestSize + 1];
  for (i32 i = 0; i < Md5::kDigestSize; ++i) {
    // High half first, in lowercase: the byte 0xA7 becomes "a7". The 16 bytes of an MD5 digest
    // give 32 characters.
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  text[2 * Md5::kDigestSize] = 0;
  StaticString<64> out;
  out = text;
  return out;
}

DirtyWordsResult ParseDirtyWordsResponse(const HTTPResponse& response) {
  DirtyWordsResult result;
  StringView body = response.BodyText();
  // Ends the body at its first zero byte, so the JSON parser does not see that byte or what
  // follows.
  for (u32 i = 0; i < body.len; ++i)
    if (body.ptr[i] == 0) {
      body.len = i;
      break;
    }
  Dict d;
  // An empty body is not a parse error: d stays empty, the code below reads as 0, and the result
  // is QUORRIN_API.
  if (body.len && !ParseJSONToDict(body, d)) {
    CORE_LOG(LOG_ERROR, "Quorrin ParseDirtyWordsResponse: failed to parse response json: %.*s", int(body.len),
             body.ptr);
    result.code = ErrorCode::PARSE_ERROR;
    return result;
  }
  const i32 code = d.GetInt("code", 0);
  // 100 is the only code accepted as success; a missing one defaults to 0 and fails here.
  if (code != 100) {
    CORE_LOG(LOG_WARNING, "Quorrin ParseDirtyWordsResponse: code %d", code);
    result.code = ErrorCode::QUORRIN_API;
    return result;
  }
  const Dict* data = d.FindDict("data");
  if (!data) {
    CORE_LOG(LOG_WARNING, "Quorrin ParseDirtyWordsResponse: no data available in response json: %.*s", int(body.len),
             body.ptr);
    result.code = ErrorCode::QUORRIN_API;
    return result;
  }
  // Optional: without "replace_string" the result is still OK and replaceString stays as
  // constructed.
  if (const DictValue* replace = data->Find(SharedStringKey("replace_string")))
    result.replaceString = SharedString(replace->ToCString());
  const StringView type(data->GetString("enumRailDirtyWordsType", ""));
  // A missing or unfamiliar type becomes kUnknown and is not an error here; the callers decide
  // what it means.
  result.kind = type == StringView("kRailDirtyWordsTypeNormalAllowWords") ? DirtyWordsResult::kAllowed
                : type == StringView("kRailDirtyWordsTypeSensitive")      ? DirtyWordsResult::kSensitive
                                                                          : DirtyWordsResult::kUnknown;
  result.code = ErrorCode::OK;
  return result;
}

Future<bool> CheckDirtyWords(const QuorrinSession& session, i64 userId, const char* text, u32 length) {
  // Failing closed: a text the service is not asked about is never reported clean.
  if (length > kDirtyWordsMaxText) {
    CORE_LOG(LOG_WARNING, "Quorrin CheckDirtyWords: a text of %u bytes (at most %u) is refused unchecked", length,
             kDirtyWordsMaxText);
    return MakeFailedFuture<bool>(ErrorCode::INVALID_PARAMS);
  }
  // Session and text are read while the URL is built, before this call returns, and the callback
  // captures nothing, so neither has to outlive the call.
  return SendDirtyWordsRequest(session, userId, StringView(text, length)).Then([](HTTPResponse& response) {
    const DirtyWordsResult r = ParseDirtyWordsResponse(response);
    if (r.code != ErrorCode::OK) return Result<bool>::Error(r.code);
    // True means the text is not allowed: kSensitive and kUnknown both give true. A failed request
    // or answer is passed on as an error instead of either value.
    return Result<bool>::Ok(r.kind != DirtyWordsResult::kAllowed);
  });
}

Future<String> FilterDirtyWords(const QuorrinSession& session, i64 userId, const char* text, u32 length) {
  // Unlike CheckDirtyWords, a text over the limit is shortened to its first kDirtyWordsMaxText
  // bytes and not refused.
  const u32 sent = length < kDirtyWordsMaxText ? length : kDirtyWordsMaxText;
  return SendDirtyWordsRequest(session, userId, StringView(text, sent)).Then([](HTTPResponse& response) {
    const DirtyWordsResult r = ParseDirtyWordsResponse(response);
    if (r.code != ErrorCode::OK) return Result<String>::Error(r.code);
    // The kind is not consulted; any answer that parsed as OK yields its replacement text.
    return Result<String>::Ok(String(r.replaceString.c_str()));
  });
}
