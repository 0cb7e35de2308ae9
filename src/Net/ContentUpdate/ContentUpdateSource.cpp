// The patch and CDN content source (see ContentUpdateSource.h).
#include "Net/ContentUpdate/ContentUpdateSource.h"

#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Text/Parse.h"
#include "Core/Text/Random.h"
#include "Core/Text/TextUtil.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Net/HTTPClient.h"
#include "Net/RegexSubstitutions.h"
#include "Net/URLUtils.h"

namespace {

// The patch service's addresses are the deployment's: only the paths and queries are fixed.
CVar cv_versionUrl("cl_fenVersionUrl", CVAR_STRING, "");
CVar cv_torrentUrl("cl_fenTorrentUrl", CVAR_STRING, "");
CVar cv_cdnConfigUrl("cl_fenCdnConfigUrl", CVAR_STRING, "");
CVar cv_debugTag("cl_fenCdnDebugTag", CVAR_STRING, "");
CVar cv_debugVersion("cl_fenCdnDebugVersion", CVAR_STRING, "");
CVar cv_metaTimeout("UpdateDownloader.FenMetaTimeout", CVAR_INT, "5");
CVar cv_dataTimeout("UpdateDownloader.DataFetchTimeout", CVAR_INT, "30");
CVar cv_fallbackRules("UpdateDownloader.FallbackURLRegexReplace", CVAR_STRING, "");

constexpr const char* kNoItem = "NOITEM";
constexpr u32 kHashChars = 40;
constexpr u32 kDigestChars = 64;
constexpr u32 kMaxVersionChars = 31;

StaticString32_t g_buildVersion("2.36.10.344899");

u32 Find(StringView body, StringView marker) {
  const std::string_view::size_type at = body.sv().find(marker.sv());
  return at == std::string_view::npos ? body.len : u32(at);
}

bool IsLowerHex(StringView text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool IsHttpUrl(StringView url) {
  const StringView http("http://"), https("https://");
  return (url.len > http.len && TextEqualsNoCase(url.Sub(0, http.len), http)) ||
         (url.len > https.len && TextEqualsNoCase(url.Sub(0, https.len), https));
}

// A file name's parts percent-encoded, its "/" separators kept.
void EncodePath(StringView name, String& out) {
  u32 from = 0;
  for (u32 i = 0; i <= name.len; ++i) {
    if (i < name.len && name.ptr[i] != '/') continue;
    String part;
    PercentEncode(name.Sub(from, i - from), part);
    out.Append(part.View());
    if (i < name.len) out.PushBack('/');
    from = i + 1;
  }
}

void AppendEncoded(StringView text, String& out) {
  String part;
  PercentEncode(text, part);
  out.Append(part.View());
}

HTTPRequestOptions MetaOptions() {
  HTTPRequestOptions o;
  o.failOnHttpError = true;
  o.timeoutSeconds = cv_metaTimeout.Int();
  return o;
}

}  // namespace

// ---- version, torrent and seed-list readers ----

void SetContentUpdateBuildVersion(StringView version) { g_buildVersion.Assign(version); }

StringView ContentUpdateClientVersion() {
  const StringView debug(cv_debugVersion.GetString());
  return debug.len > 0 ? debug : g_buildVersion.View();
}

bool ContentUpdateVersionApplies(StringView client, StringView torrent) {
  if (client.len == 0 || torrent.len < client.len) return false;
  u32 dots = 0, i = 0;
  for (; i < client.len && dots < 3; ++i) {
    if (client.ptr[i] != torrent.ptr[i]) return false;
    if (client.ptr[i] == '.') ++dots;
  }
  if (dots < 3 || i >= client.len || i >= torrent.len) return false;
  return ParseUnsigned(torrent.Sub(i)) > ParseUnsigned(client.Sub(i));
}

ErrorCode DownloadFenFileHash(StringView body, StringView clientVersion, FenFileHash& out) {
  if (body == StringView(kNoItem)) return ErrorCode::GENERIC_NOT_FOUND;
  auto fail = [] {
    CORE_LOG(LOG_ERROR, "DownloadFenFileHash(): failed to parse torrent file!");
    return ErrorCode::CONTENT_UPDATE_FAILED;
  };
  const StringView versionKey(":version");
  const u32 at = Find(body, versionKey);
  if (at == body.len) return fail();
  const u32 lengthFrom = at + versionKey.len;
  u32 colon = lengthFrom;
  while (colon < body.len && body.ptr[colon] != ':') ++colon;
  if (colon >= body.len) return fail();
  const u32 length = ParseUnsigned(body.Sub(lengthFrom, colon - lengthFrom));
  if (length == 0 || length > kMaxVersionChars || body.len - colon - 1 < length + 1) return fail();
  const StringView version = body.Sub(colon + 1, length);
  if (!ContentUpdateVersionApplies(clientVersion, version)) return ErrorCode::GENERIC_NOT_FOUND;
  const StringView nameKey("name40:");
  const u32 nameAt = Find(body, nameKey);
  if (nameAt == body.len || body.len - nameAt - nameKey.len < kHashChars) return fail();
  out.version.Assign(version);
  out.hash.Assign(body.Sub(nameAt + nameKey.len, kHashChars));
  out.descDigest.Clear();
  const StringView digestKey("desc_sha25664:");
  const u32 digestAt = Find(body, digestKey);
  if (digestAt != body.len) {
    const StringView digest = body.Sub(digestAt + digestKey.len, kDigestChars);
    if (digest.len != kDigestChars || !IsLowerHex(digest)) return fail();
    out.descDigest.Assign(digest);
  }
  return ErrorCode::OK;
}

ErrorCode ReadCdnSeedList(StringView body, Vector<CdnSeed>& seeds) {
  Dict d;
  if (!ParseJSONToDict(body, d)) {
    CORE_LOG(LOG_ERROR, "CdnResource::Download(): failed to parse cdn resources!");
    return ErrorCode::CONTENT_UPDATE_FAILED;
  }
  seeds.Clear();
  String status;
  d.GetStringByName("status", status);
  if (!TextEqualsNoCase(status.View(), StringView("ok"))) return ErrorCode::OK;
  if (const DictArray* list = d.FindArray(SharedStringKey("seeds"))) {
    for (u32 i = 0; i < list->Count(); ++i) {
      const Dict* seed = (*list)[i].AsDict();
      if (!seed) continue;
      const i32 missing = -1;
      const i32 tier = seed->GetInt(SharedStringKey("tier"), missing);
      String url;
      seed->GetStringByName("url", url);
      if (tier == -1 || url.Empty()) continue;
      // Files come over HTTP(S) only: a list naming another scheme (file://) would read this machine.
      if (!IsHttpUrl(url.View())) {
        CORE_LOG(LOG_WARNING, "CdnResource::Download(): seed '%s' is not an http(s) address; skipped", url.c_str());
        continue;
      }
      CdnSeed s;
      s.url.MoveAssign(url);
      s.tier = tier;
      seeds.PushBack(std::move(s));
    }
  }
  // A random order first, so that clients spread over the seeds of one tier.
  for (u32 i = 1; i < seeds.Size(); ++i) {
    const u32 r = LehmerRandom::Global().Next();
    std::swap(seeds[i], seeds[(r - 1) % (i + 1)]);
  }
  std::sort(seeds.begin(), seeds.end(), [](const CdnSeed& a, const CdnSeed& b) { return a.tier < b.tier; });
  return ErrorCode::OK;
}

// ---- the source ----

CdnContentSource& CdnContentSource::Instance() {
  static CdnContentSource* s_source = new CdnContentSource;  // lives as long as the process
  return *s_source;
}

String CdnContentSource::MetaURL(const char* base, bool withTag) const {
  String url(base);
  if (withTag) {
    const StringView debugTag(cv_debugTag.GetString());
    url.Append(StringView("&tag="));
    AppendEncoded(debugTag.len > 0 ? debugTag : m_tag.View(), url);
  }
  if (m_fallback) ApplyRegexSubstitutions(url, StringView(cv_fallbackRules.GetString()));
  return url;
}

ResultFuture CdnContentSource::AcquireDesc(StringView tag) {
  HTTPClient* client = HTTPClient::Get();
  if (!client || client->IsStopped()) return MakeResultFuture(ErrorCode::OPERATION_CANCELLED);
  if (StringView(cv_torrentUrl.GetString()).empty() || StringView(cv_cdnConfigUrl.GetString()).empty())
    return MakeOkResultFuture();
  if (tag.ptr != m_tag.c_str()) m_tag.Assign(tag);
  ResultPromise promise;
  ResultFuture future = promise.GetFuture();
  const String url = MetaURL(cv_versionUrl.GetString(), true);
  client->Request(url.c_str(), MetaOptions()).Then([this, p = std::move(promise)](Result<HTTPResponse>& r) mutable {
    if (!r.IsOk()) return FinishAcquire(std::move(p), r.code);
    if (r.value.BodyText() == StringView(kNoItem)) return FinishAcquire(std::move(p), ErrorCode::GENERIC_NOT_FOUND);
    RequestTorrent(std::move(p));
  });
  return future;
}

void CdnContentSource::RequestTorrent(ResultPromise&& promise) {
  HTTPClient* client = HTTPClient::Get();
  if (!client) return FinishAcquire(std::move(promise), ErrorCode::OPERATION_CANCELLED);
  const String url = MetaURL(cv_torrentUrl.GetString(), true);
  client->Request(url.c_str(), MetaOptions()).Then([this, p = std::move(promise)](Result<HTTPResponse>& r) mutable {
    if (!r.IsOk()) return FinishAcquire(std::move(p), r.code);
    FenFileHash fen;
    const ErrorCode read = DownloadFenFileHash(r.value.BodyText(), ContentUpdateClientVersion(), fen);
    if (read != ErrorCode::OK) return FinishAcquire(std::move(p), read);
    m_version.Assign(fen.version.View());
    m_hash.Assign(fen.hash.View());
    m_descDigest.Assign(fen.descDigest.View());
    if (m_version.Length() == 0 || m_hash.Length() == 0)
      return FinishAcquire(std::move(p), ErrorCode::CONTENT_UPDATE_FAILED);
    RequestSeedList(std::move(p));
  });
}

void CdnContentSource::RequestSeedList(ResultPromise&& promise) {
  HTTPClient* client = HTTPClient::Get();
  if (!client) return FinishAcquire(std::move(promise), ErrorCode::OPERATION_CANCELLED);
  const String url = MetaURL(cv_cdnConfigUrl.GetString(), false);
  HTTPRequestOptions o = MetaOptions();
  static const char kBody[] = "proj=qz_patches";
  o.body = kBody;
  o.bodyLength = sizeof(kBody) - 1;
  o.headers.PushBack(String("Content-Type: application/x-www-form-urlencoded"));
  client->Request(url.c_str(), o).Then([this, p = std::move(promise)](Result<HTTPResponse>& r) mutable {
    if (!r.IsOk()) {
      CORE_LOG(LOG_ERROR, "CdnResource::Download(): failed to load cdn resources! Err: %s", ErrorCodeName(r.code));
      return FinishAcquire(std::move(p), ErrorCode::CONTENT_UPDATE_FAILED);
    }
    ++m_seedGeneration;  // requests on the old list no longer count against its seeds
    FinishAcquire(std::move(p), ReadCdnSeedList(r.value.BodyText(), m_seeds));
  });
}

void CdnContentSource::FinishAcquire(ResultPromise&& promise, ErrorCode code) {
  if (code == ErrorCode::TIMEOUT && !m_fallback) {
    m_fallback = true;
    AcquireDesc(m_tag.View()).Then(ForwardResult(std::move(promise)));
    return;
  }
  promise.SetCode(code);
}

BytesFuture CdnContentSource::DownloadFile(StringView name, const Vector<String>& headers) {
  u32 index = kSlotCount;
  for (u32 i = 0; i < kSlotCount && index == kSlotCount; ++i)
    if (!m_slots[i].busy) index = i;
  if (index == kSlotCount) return MakeFailedFuture<Vector<u8>>(ErrorCode::NETWORK);
  Slot& slot = m_slots[index];
  slot.busy = true;
  slot.name.Assign(name);
  slot.headers.Clear();
  for (const String& h : headers) slot.headers.PushBack(h);
  slot.promise = BytesPromise();  // an earlier promise without a result fails with PROMISE_BROKEN
  BytesFuture future = slot.promise.GetFuture();
  StartSlot(index);
  return future;
}

void CdnContentSource::StartSlot(u32 index) {
  Slot& slot = m_slots[index];
  HTTPClient* client = HTTPClient::Get();
  if (!client || client->IsStopped()) return EndSlot(index, ErrorCode::OPERATION_CANCELLED, nullptr);
  if (slot.name.Empty() || m_hash.Length() == 0 || m_version.Length() == 0)
    return EndSlot(index, ErrorCode::INVALID_PARAMS, nullptr);
  i32 chosen = -1;
  for (u32 limit = 0; limit < kMaxLoadPerSeed && chosen < 0; ++limit)
    for (u32 i = 0; i < m_seeds.Size() && chosen < 0; ++i)
      if (m_seeds[i].enabled && m_seeds[i].inFlight <= limit) chosen = i32(i);
  if (chosen < 0) return EndSlot(index, ErrorCode::NETWORK, nullptr);
  CdnSeed& seed = m_seeds[u32(chosen)];
  ++seed.inFlight;
  slot.seed = chosen;
  slot.seedGeneration = m_seedGeneration;
  String url(seed.url.View());
  url.Append(StringView("qz_patches/"));
  AppendEncoded(m_version.View(), url);
  url.PushBack('/');
  AppendEncoded(m_hash.View(), url);
  url.PushBack('/');
  EncodePath(slot.name.View(), url);
  HTTPRequestOptions o;
  o.failOnHttpError = true;
  o.timeoutSeconds = cv_dataTimeout.Int();
  for (const String& h : slot.headers) o.headers.PushBack(h);
  client->Request(url.c_str(), o).Then([this, index](Result<HTTPResponse>& r) {
    Slot& s = m_slots[index];
    const i32 seedIndex = s.seed;
    const bool sameList = s.seedGeneration == m_seedGeneration && seedIndex >= 0 && u32(seedIndex) < m_seeds.Size();
    if (sameList) --m_seeds[u32(seedIndex)].inFlight;
    s.seed = -1;
    if (r.code == ErrorCode::OPERATION_CANCELLED) return EndSlot(index, r.code, nullptr);  // not the seed's fault
    if (!r.IsOk()) {
      if (sameList) m_seeds[u32(seedIndex)].enabled = false;  // until the next seed list
      return StartSlot(index);
    }
    EndSlot(index, ErrorCode::OK, &r.value.body);
  });
}

void CdnContentSource::EndSlot(u32 index, ErrorCode code, Vector<u8>* body) {
  Slot& slot = m_slots[index];
  slot.busy = false;
  slot.seed = -1;
  if (code == ErrorCode::OK)
    slot.promise.SetValue(std::move(*body));
  else
    slot.promise.SetError(code);
}

u32 CdnContentSource::BusySlots() const {
  u32 n = 0;
  for (const Slot& s : m_slots) n += s.busy ? 1 : 0;
  return n;
}

void CdnContentSource::ReleaseIdleSlots() {
  for (Slot& s : m_slots)
    if (!s.busy) s.promise = BytesPromise();
}

void CdnContentSource::ResetForTests() {
  m_tag.Clear();
  m_version.Clear();
  m_hash.Clear();
  m_descDigest.Clear();
  m_fallback = false;
  m_seeds.Clear();
  ++m_seedGeneration;
}
