// The content source of the content update downloader: for a client tag it asks the patch service
// whether a patch exists and which one, reads the patch's torrent file for its version, content hash
// and the digest of its description, loads the list of download mirrors ("seeds") from the CDN
// configuration service, and serves named files of the patch from those seeds, moving to another seed
// when one fails.
//
// Trust: the patch service is reached over verified HTTPS and is the one party trusted here. The
// seeds serve "content_update.xml" and the files; the downloader checks the description against the
// SHA-256 the patch service gave in the torrent answer ("desc_sha256", `DescDigest`), and every chunk
// against the description's hashes, so a seed can withhold data but not change it. Tags, versions,
// hashes and file names are percent-encoded where they enter a URL (a file name's "/" stays a
// separator).
//
// Requests (all through the HTTP client with fail-on-error, no header collection):
//   version   GET  cl_fenVersionUrl&tag=<tag>                   "NOITEM": no patch for the tag
//   torrent   GET  cl_fenTorrentUrl&tag=<tag>                   ":version<n>:<v>", "name40:<hash>",
//                                                               "desc_sha25664:<hex>" are searched
//   seed list POST cl_fenCdnConfigUrl "proj=qz_patches"          {"status":"ok","seeds":[{"url","tier"}]}
//   file      GET  <seed url>qz_patches/<version>/<hash>/<name>  the caller's header lines (Range)
// After the first acquisition that timed out, the version, torrent and seed-list URLs go through the
// rewrite rules of `UpdateDownloader.FallbackURLRegexReplace` for the rest of the process.
//
// Threads: main thread only (calls, continuations and the seed bookkeeping); no locks.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Futures/Future.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"

using BytesFuture = Future<Vector<u8>>;
using BytesPromise = PromiseWriter<Vector<u8>>;

class ContentUpdateSource {
 public:
  virtual ~ContentUpdateSource() = default;
  // Success when the patch for the tag is known and the seed list is loaded.
  virtual ResultFuture AcquireDesc(StringView tag) = 0;
  // The body of a named file of the patch.
  virtual BytesFuture DownloadFile(StringView name, const Vector<String>& headers) = 0;
  // The SHA-256 (64 lower-case hexadecimal characters) of the patch's description as the patch service
  // gave it; empty when it gave none.
  virtual StringView DescDigest() const = 0;
};

// The client version: `cl_fenCdnDebugVersion` when set, else the build's version text.
StringView ContentUpdateClientVersion();
// The build's version text (the program sets it at start; "2.36.10.344899" until then).
void SetContentUpdateBuildVersion(StringView version);

// Whether a torrent's version is newer than the client's within the same first three parts.
bool ContentUpdateVersionApplies(StringView clientVersion, StringView torrentVersion);

struct FenFileHash {
  StaticString32_t version;
  StaticString64_t hash;        // 40 characters
  StaticString64_t descDigest;  // 64 characters, or empty
};
// Reads the torrent answer; GENERIC_NOT_FOUND for "NOITEM" or a version that does not apply,
// CONTENT_UPDATE_FAILED (logged) when it cannot be read.
ErrorCode DownloadFenFileHash(StringView body, StringView clientVersion, FenFileHash& out);

struct CdnSeed {
  String url;  // ends in "/": the file path is appended directly
  i32 tier = 0;
  u32 inFlight = 0;
  bool enabled = true;
};
// Reads a seed list answer into seeds (emptied first), shuffled with the shared generator and then
// sorted by tier. A status other than "ok" gives success with no seeds; text that is not JSON
// CONTENT_UPDATE_FAILED (logged).
ErrorCode ReadCdnSeedList(StringView body, Vector<CdnSeed>& seeds);

class CdnContentSource final : public ContentUpdateSource {
 public:
  static constexpr u32 kSlotCount = 32;
  static constexpr u32 kMaxLoadPerSeed = 4;

  static CdnContentSource& Instance();

  ResultFuture AcquireDesc(StringView tag) override;
  BytesFuture DownloadFile(StringView name, const Vector<String>& headers) override;
  StringView DescDigest() const override { return m_descDigest.View(); }

  StringView Version() const { return m_version.View(); }
  StringView Hash() const { return m_hash.View(); }
  bool FallbackActive() const { return m_fallback; }
  const Vector<CdnSeed>& Seeds() const { return m_seeds; }
  u32 BusySlots() const;
  // Lets go of the finished slots' promises (shutdown: nothing pooled outlives the network).
  void ReleaseIdleSlots();
  // Forgets the patch, the seeds and the fallback (tests; a process starts this way).
  void ResetForTests();

 private:
  struct Slot {
    String name;
    Vector<String> headers;
    BytesPromise promise;
    i32 seed = -1;
    u32 seedGeneration = 0;
    bool busy = false;
  };
  void StartSlot(u32 slot);
  void EndSlot(u32 slot, ErrorCode code, Vector<u8>* body);
  void FinishAcquire(ResultPromise&& promise, ErrorCode code);
  void RequestTorrent(ResultPromise&& promise);
  void RequestSeedList(ResultPromise&& promise);
  String MetaURL(const char* base, bool withTag) const;

  StaticString32_t m_tag;
  StaticString32_t m_version;
  StaticString64_t m_hash;
  StaticString64_t m_descDigest;
  bool m_fallback = false;
  Vector<CdnSeed> m_seeds;
  u32 m_seedGeneration = 0;
  Slot m_slots[kSlotCount];
};
