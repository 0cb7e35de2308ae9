// The content update downloader (see UpdateDownloader.h).
//
// [SECTION] state and workers   [SECTION] description   [SECTION] file loop   [SECTION] start
#include "Net/ContentUpdate/UpdateDownloader.h"

#include <atomic>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Utils/Crypto/Sha.h"
#include "Core/Utils/Workers/JobThread.h"
#include "Core/Xml/XmlDocument.h"
#include "Net/AsyncService.h"
#include "Net/ContentUpdate/ContentUpdateSource.h"
#include "Net/HTTPClient.h"

namespace {

// Keeps one update's state in a process-wide object and drives it on the main thread through
// continuations. The first stage acquires the patch and accepts its description only after the
// digest check; the second turns the description into a file list and works through it one file at
// a time. A chunk goes from a range request through the length and hash checks into a small queue,
// then to the writer thread, and its finished write prompts the next request. Setting `verify`
// ends the second stage. The workers must be stopped before outputs are closed or the file list
// changes, because their jobs hold pointers into that list.
CVar cv_enabled("cl_updateDownloaderEnabled", "1", 0, 1);
CVar cv_debug("cl_updateDownloaderDebug", "0", 0, 1);
// Where the update's files live; empty: below the machine's program-data folder.
CVar cv_folder("UpdateDownloader.DownloadFolder", CVAR_STRING, "");
// 0 accepts a description the patch service gave no digest for (development only, logged as WARNING).
CVar cv_requireDescDigest("UpdateDownloader.RequireDescDigest", "1", 0, 1);

// A finished job waits up to this long before the main thread notices it, so each verification and
// each chunk write can add one such delay.
constexpr i64 kWorkerPollMs = 33;
constexpr const char* kDescName = "content_update.xml";

// The do/while makes the macro a single statement, so it can stand under an `if` without braces.
// The arguments are evaluated only while the debug variable is 1.
#define CU_DEBUG(...)                                                \
  do {                                                               \
    if (cv_debug.Int() == 1) LogPrint("", 0, LOG_INFO, __VA_ARGS__); \
  } while (0)

// ---- [SECTION] state and workers ----

// A single-job worker whose completion the main thread picks up by polling.
struct Worker {
  const char* name = "";
  Threading::JobThread thread;
  // Set by the job as its last act and read by the timer. The release store paired with the
  // acquire load makes the job's result fields visible to the main thread.
  std::atomic<bool> done{false};
  // Touched by the main thread only. It stays true until the completion is picked up, not just
  // until the job ends, so the job object is not refilled while its results are still unread.
  bool busy = false;
  Vesnor::async::AsyncTimerContext* timer = nullptr;
  InplaceFunction<void()> completion;

  // Needs an idle worker; the thread is started on first use. The job object belongs to the caller
  // and must stay alive until the completion has run or Shutdown has returned.
  void Post(Threading::IJob* job, InplaceFunction<void()>&& then) {
    CORE_CHECK(!busy);
    if (!thread.IsRunning()) thread.Start(name, 1);
    busy = true;
    // Cleared before the kick: clearing it afterwards could wipe out the signal of a job that
    // finished quickly, and the timer would then poll forever.
    done.store(false, std::memory_order_release);
    completion = std::move(then);
    thread.Kick(job);
    timer = Vesnor::async::AsyncService::Get()->StartTimer(
        "UpdateDownloader_WorkerTimer",
        [this](Vesnor::async::AsyncTimerContext* self) {
          if (!done.load(std::memory_order_acquire)) return;
          Vesnor::async::AsyncService::Get()->CancelTimer(self);
          timer = nullptr;
          busy = false;
          // The worker is made idle and the completion moved out before it runs, because it may
          // post the next job to this same worker. AfterVerification does so when a file is
          // already whole and NextFile goes on to verify the next one.
          InplaceFunction<void()> run = std::move(completion);
          completion = nullptr;
          run();
        },
        kWorkerPollMs, true);
  }
  // Waits for a running job, drops its completion.
  void Shutdown() {
    // The thread is stopped first, so once this returns no job is using the file list or an
    // output. The timer goes next, which keeps a job that did finish from continuing the run.
    thread.Stop();
    if (timer) Vesnor::async::AsyncService::Get()->CancelTimer(timer);
    timer = nullptr;
    completion = nullptr;
    busy = false;
  }
};

// The main thread fills `done`, `file` and `path` before posting and reads `goodPrefix` and
// `complete` in the completion. `file` points into the downloader's list, which must stay
// unchanged meanwhile.
struct VerifyJob : Threading::IJob {
  std::atomic<bool>* done = nullptr;
  const CuFile* file = nullptr;
  FilePath path;
  u32 goodPrefix = 0;
  bool complete = false;
  void Run(Threading::JobThread*) override;
};

// Names its target by indexes into the file list and owns the chunk's bytes until they are
// written.
struct CuWriteJob {
  u32 file = 0;
  u32 chunk = 0;
  Vector<u8> bytes;
};

struct WriteJob : Threading::IJob {
  std::atomic<bool>* done = nullptr;
  FileHandle* output = nullptr;
  CuWriteJob job;
  u32 offset = 0;
  ErrorCode result = ErrorCode::OK;
  void Run(Threading::JobThread*) override;
};

// ChunkFinished covers both outcomes of a chunk: OK is reported after its write, an error after a
// failed download, check or write.
enum class CuStep : u32 { Start = 0, Download = 1, ChunkFinished = 2, FileFinished = 3 };

struct CuDownloader {
  Vector<CuFile> files;
  u32 current = 0;
  // Counts failed attempts across all files of the run. It is not reset when the next file begins.
  u32 retries = 0;
  u32 run = 0;  // ties late chunk results to the run that asked for them
  // Settles the file stage and serves as its running flag through RunEnded. The caller's own
  // promise is `result`, which is set later, after cleanup.
  ResultPromise verify;
  bool inProgress = false;
  // Holds chunks that are checked but not yet being written. A chunk keeps the state Downloading
  // until its write ends, so the limit on that state also bounds this queue.
  CuWriteJob queue[kCuMaxInFlight];
  u32 queued = 0;
  Worker verifier;
  Worker writer;
  VerifyJob verifyJob;
  WriteJob writeJob;
  ContentUpdateSource* source = nullptr;
  ContentUpdateSource* sourceOverride = nullptr;
  PromiseWriter<Vector<FilePath>> result;

  CuDownloader() {
    verifier.name = "UpdDwnldr_VerifyCuFile";
    writer.name = "UpdDwnldr_WriteChunkToFile";
  }
};

CuDownloader& D() {
  static CuDownloader* s_state = new CuDownloader;  // lives as long as the process
  return *s_state;
}

// Requests already sent are not cancelled when a run fails, so their answers still arrive. The
// steps of the file loop ask this first and drop such late work.
bool RunEnded() { return !D().verify.HasState() || D().verify.HasResult(); }

FilePath LocalPath(const CuFile& f) { return PathJoin(UpdateDownloader_DownloadFolder().View(), f.name.View()); }

void CloseOutputs() {
  for (CuFile& f : D().files) f.output.Close();
}

// Hashes the file chunk by chunk and stops at the first mismatch. A file that is missing or cannot
// be opened leaves the prefix at 0, so all of its chunks are fetched.
void VerifyJob::Run(Threading::JobThread*) {
  goodPrefix = 0;
  complete = false;
  FileHandle in = FileSystem::OpenNative(path.View(), 0);
  if (in) {
    const u64 onDisk = in.Size64();
    // A file longer than described is deleted rather than cut, and starts again from nothing.
    if (onDisk > file->size) {
      in.Close();
      OS::DeleteFile(path.View());
    } else {
      Vector<u8> buffer;
      u64 sum = 0;
      char hex[65];
      for (const CuChunk& c : file->chunks) {
        buffer.Resize(c.length);
        // A short read leaves zeros in the tail of the buffer instead of bytes from the previous
        // chunk.
        std::memset(buffer.Data(), 0, c.length);
        in.ReadAt(buffer.Data(), c.offset, c.length);
        Sha256::HashHex(buffer.Data(), i32(c.length), hex);
        if (!(c.hash.View() == StringView(hex, 64))) break;
        sum += c.length;
        // Catches a chunk that matched only because missing bytes were read as zeros. With 1500000
        // bytes on disk and chunks of 1048576, the second brings the sum to 2097152, past the end,
        // so the prefix stays 1 even if the hash agreed.
        if (sum > onDisk) break;
        ++goodPrefix;
      }
      complete = goodPrefix == file->chunks.Size();
    }
  }
  done->store(true, std::memory_order_release);
}

void WriteJob::Run(Threading::JobThread*) {
  // Failure is the starting value, and OK is set only after the final flush succeeded, so each
  // early way out reports a failed write.
  result = ErrorCode::CONTENT_UPDATE_WRITE_FILE_FAILED;
  if (output && output->IsOpen() && output->Flush()) {
    const u64 size = output->Size64();
    bool ok = true;
    // Chunks can arrive out of order, so the gap before this one is filled with zeros. Writing at
    // offset 2097152 into a file of 1048576 bytes first adds 256 blocks of 4096. If the run stops
    // there, the next verification finds the gap by its hash.
    if (size < offset) {
      static const u8 kZeros[4096] = {};
      output->Seek(size);
      for (u64 left = offset - size; ok && left > 0;) {
        const u32 n = left < sizeof(kZeros) ? u32(left) : u32(sizeof(kZeros));
        ok = output->Write(kZeros, n) == n;
        left -= n;
      }
    }
    if (ok) {
      output->Seek(offset);
      // The flush is part of the test, so an error that shows up only when buffered data goes out
      // still counts against this chunk.
      ok = output->Write(job.bytes.Data(), job.bytes.Size()) == job.bytes.Size() && output->Flush();
    }
    if (ok) result = ErrorCode::OK;
  }
  done->store(true, std::memory_order_release);
}

void ShutdownWorkers() {
  D().verifier.Shutdown();
  D().writer.Shutdown();
}

// ---- [SECTION] description ----

bool NameStaysInside(StringView name) {
  if (name.len == 0 || name.ptr[0] == '/' || name.ptr[0] == '\\' || (name.len >= 2 && name.ptr[1] == ':')) return false;
  u32 from = 0;
  // Runs one step past the last character so that the final part, which has no separator after it,
  // is tested too.
  for (u32 i = 0; i <= name.len; ++i) {
    if (i < name.len && name.ptr[i] != '/' && name.ptr[i] != '\\') continue;
    if (name.Sub(from, i - from) == StringView("..")) return false;
    from = i + 1;
  }
  return true;
}

ErrorCode Unparsable(const char* message) {
  CORE_LOG(LOG_ERROR, "%s", message);
  return ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC;
}

// ---- [SECTION] file loop ----

void Advance(CuStep step, ErrorCode code);
void DownloadChunks();
void StartWrite();

CuFile& Current() {
  CORE_CHECK(D().current < D().files.Size());
  return D().files[D().current];
}

// Runs on the main thread once the verification job is done, and decides whether the file is
// finished or its missing chunks are to be downloaded.
void AfterVerification() {
  if (RunEnded()) return;
  CuFile& f = Current();
  VerifyJob& job = D().verifyJob;
  // A whole file is finished without being opened for output.
  if (job.complete) return Advance(CuStep::FileFinished, ErrorCode::OK);
  // Only the leading run counts. With three chunks and a damaged second one, the prefix is 1, and
  // the third is fetched again even if it is good on disk.
  for (u32 i = 0; i < job.goodPrefix && i < f.chunks.Size(); ++i) f.chunks[i].state = CuChunkState::Done;
  const FilePath path = LocalPath(f);
  FilePath::CreateParentDirectories(path.View());
  f.output.Close();
  f.output = FileSystem::OpenNative(path.View(), 2);
  // A file that cannot be opened ends the run at once; retries apply only to chunks.
  if (!f.output) return Advance(CuStep::FileFinished, ErrorCode::CONTENT_UPDATE_WRITE_FILE_FAILED);
  Advance(CuStep::Download, ErrorCode::OK);
}

// Starts the verification of the current file, or completes the run when the index has passed the
// last one.
void NextFile() {
  CuDownloader& d = D();
  if (d.current >= d.files.Size()) return d.verify.SetOk();
  // Without the socket service there is no timer to pick up the job's completion, so the run is
  // cancelled instead of waiting for good.
  if (!Vesnor::async::AsyncService::Get()) return d.verify.SetError(ErrorCode::OPERATION_CANCELLED);
  CuFile& f = Current();
  CU_DEBUG("VerifyCuFile(): verifying content update file '%s'...", f.name.c_str());
  d.verifyJob.done = &d.verifier.done;
  d.verifyJob.file = &f;
  d.verifyJob.path = LocalPath(f);
  d.verifier.Post(&d.verifyJob, [] { AfterVerification(); });
}

// The one place where the run moves from step to step. Calls can nest, since a step may complete
// another before it returns, so callers must not rely on the current file being unchanged
// afterwards.
void Advance(CuStep step, ErrorCode code) {
  CuDownloader& d = D();
  if (RunEnded()) return;
  switch (step) {
    case CuStep::Start: return NextFile();
    case CuStep::Download: return DownloadChunks();
    case CuStep::ChunkFinished:
      if (code == ErrorCode::OK) return DownloadChunks();
      // Counts before comparing: with a limit of 10, the tenth failure still asks again and the
      // eleventh ends the run.
      if (++d.retries > kCuMaxRetries) return d.verify.SetError(ErrorCode::CONTENT_UPDATE_FAILED);
      CU_DEBUG("AdvanceCuDownloader(): retry %d download chunk for file '%s' because error '%s'", int(d.retries),
               Current().name.c_str(), ErrorCodeName(code));
      return DownloadChunks();
    case CuStep::FileFinished:
      if (!d.files.Empty())
        CU_DEBUG("AdvanceCuDownloader(): file '%s downloaded with result '%s'", Current().name.c_str(),
                 ErrorCodeName(code));
      if (code != ErrorCode::OK) return d.verify.SetError(code);
      // All chunks are Done by now, so no write job still uses this handle.
      Current().output.Close();
      ++d.current;
      return NextFile();
  }
}

void ChunkArrived(u32 run, u32 fileIndex, u32 chunkIndex, Result<Vector<u8>>& r) {
  CuDownloader& d = D();
  // The run number is tested before the indexes are used, because those of an earlier run may not
  // fit the present file list.
  if (run != d.run || RunEnded()) return;
  CORE_CHECK(fileIndex < d.files.Size() && chunkIndex < d.files[fileIndex].chunks.Size());
  CuFile& f = d.files[fileIndex];
  CuChunk& c = f.chunks[chunkIndex];
  if (!r.IsOk()) {
    CORE_LOG(LOG_ERROR, "DownloadChunks(): failed to download chunk with offset %u for file '%s'! Err: %s", c.offset,
             f.name.c_str(), ErrorCodeName(r.code));
    // Back to Pending before Advance, so that the DownloadChunks call made there can pick this
    // chunk again.
    c.state = CuChunkState::Pending;
    return Advance(CuStep::ChunkFinished, r.code);
  }
  Vector<u8>& body = r.value;
  // Catches cut-off bodies, and also a server that ignores the Range header and sends the whole
  // file.
  if (body.Size() != c.length) {
    CORE_LOG(LOG_ERROR,
             "DownloadChunks(): chunk with offset %u for file '%s' has another size (%u) than downloaded content (%u)",
             c.offset, f.name.c_str(), c.length, body.Size());
    c.state = CuChunkState::Pending;
    return Advance(CuStep::ChunkFinished, ErrorCode::CONTENT_UPDATE_FAILED);
  }
  char hex[65];
  Sha256::HashHex(body.Data(), i32(body.Size()), hex);
  if (!(c.hash.View() == StringView(hex, 64))) {
    CORE_LOG(LOG_ERROR,
             "DownloadChunks(): incorrect hash for downloaded chunk with offset %u for file '%s'! Hash of downloaded "
             "chunk is '%s', expected '%s'",
             c.offset, f.name.c_str(), hex, c.hash.c_str());
    c.state = CuChunkState::Pending;
    return Advance(CuStep::ChunkFinished, ErrorCode::CONTENT_UPDATE_FAILED);
  }
  CORE_CHECK(d.queued < kCuMaxInFlight);
  // No progress is reported here: the chunk becomes Done, and frees its place for another request,
  // only after WriteFinished.
  CuWriteJob& job = d.queue[d.queued++];
  job.file = fileIndex;
  job.chunk = chunkIndex;
  job.bytes = std::move(body);
  StartWrite();
}

// Requests pending chunks, lowest offset first, until four are under way or none is left. It holds
// no position of its own: each pass counts the states again, so it can be called after any change.
void DownloadChunks() {
  CuDownloader& d = D();
  if (RunEnded()) return;
  CuFile& f = Current();
  const u32 fileIndex = d.current;
  for (;;) {
    // DownloadFile can deliver its result before it returns, which may end the run or move on to
    // another file. Both are tested before `f` is used again.
    if (RunEnded() || d.current != fileIndex) return;
    u32 downloading = 0, done = 0, next = f.chunks.Size();
    for (u32 i = 0; i < f.chunks.Size(); ++i) {
      if (f.chunks[i].state == CuChunkState::Downloading) ++downloading;
      if (f.chunks[i].state == CuChunkState::Done) ++done;
      if (f.chunks[i].state == CuChunkState::Pending && next == f.chunks.Size()) next = i;
    }
    if (done == f.chunks.Size()) return Advance(CuStep::FileFinished, ErrorCode::OK);
    // With nothing pending but some chunks still under way, it just returns; their completions
    // call it again.
    if (downloading >= kCuMaxInFlight || next == f.chunks.Size()) return;
    CuChunk& c = f.chunks[next];
    // Set before the request, since a failure delivered inside the call puts the state back to
    // Pending and must not be overwritten.
    c.state = CuChunkState::Downloading;
    CU_DEBUG("DownloadChunks(): downloading chunk with offset %u for file '%s'...", c.offset, f.name.c_str());
    Vector<String> headers;
    headers.PushBack(String());
    // The end of an HTTP byte range is inclusive, hence the -1: a chunk of 1048576 bytes at offset
    // 1048576 asks for "bytes=1048576-2097151".
    headers[0].Format("Range: bytes=%u-%u", c.offset, c.offset + c.length - 1);
    const u32 run = d.run;
    // A result that is ready at once (no seed left) arrives inside this call; the loop counts afresh.
    d.source->DownloadFile(f.name.View(), headers).Then([run, fileIndex, next](Result<Vector<u8>>& r) {
      ChunkArrived(run, fileIndex, next, r);
    });
  }
}

void WriteFinished() {
  CuDownloader& d = D();
  if (RunEnded()) return;
  WriteJob& w = d.writeJob;
  CuChunk& c = d.files[w.job.file].chunks[w.job.chunk];
  // Releases the written bytes before Advance asks for more chunks, so the finished body does not
  // add to memory use.
  w.job.bytes.Free();
  if (w.result != ErrorCode::OK) {
    c.state = CuChunkState::Pending;
    Advance(CuStep::ChunkFinished, w.result);
  } else {
    c.state = CuChunkState::Done;
    Advance(CuStep::ChunkFinished, ErrorCode::OK);
  }
  // Chunks that arrived during the write found the writer busy and were left in the queue, so the
  // next one is started here. If Advance has already started a write, StartWrite returns at once.
  if (d.queued > 0 && !RunEnded()) {
    CU_DEBUG("WriteChunkToFile(): queue size %u", d.queued);
    StartWrite();
  }
}

// Does nothing while the writer is busy, so it may be called whenever something was queued.
void StartWrite() {
  CuDownloader& d = D();
  if (d.writer.busy || d.queued == 0 || RunEnded()) return;
  if (!Vesnor::async::AsyncService::Get()) return d.verify.SetError(ErrorCode::OPERATION_CANCELLED);
  WriteJob& w = d.writeJob;
  w.done = &d.writer.done;
  w.job = std::move(d.queue[0]);
  // The last entry fills the freed first place, so A, B, C becomes C, B once A is taken. The order
  // of writes does not matter, as each goes to its own offset.
  if (--d.queued > 0) d.queue[0] = std::move(d.queue[d.queued]);
  CORE_CHECK(w.job.file < d.files.Size() && w.job.chunk < d.files[w.job.file].chunks.Size());
  CuFile& f = d.files[w.job.file];
  w.output = &f.output;
  w.offset = f.chunks[w.job.chunk].offset;
  d.writer.Post(&w, [] { WriteFinished(); });
}

// ---- [SECTION] start ----

void FinishRun(ErrorCode code) {
  CuDownloader& d = D();
  Vector<FilePath> paths;
  // The paths are collected before the loop below clears the names they are built from.
  if (code == ErrorCode::OK)
    for (const CuFile& f : d.files) paths.PushBack(LocalPath(f));
  d.inProgress = false;
  CloseOutputs();
  for (CuFile& f : d.files) {
    f.name.Clear();
    f.size = 0;
    f.chunks.Free();
  }
  // Moved out, with `inProgress` already false, so a continuation of the caller can start a new
  // update that sets `d.result` again.
  PromiseWriter<Vector<FilePath>> result = std::move(d.result);
  if (code == ErrorCode::OK) return result.SetValue(std::move(paths));
  if (code == ErrorCode::OPERATION_CANCELLED) {
    CORE_LOG(LOG_WARNING, "UpdateDownloader_VerifyAndDownload(): verify and download content update cancelled");
    return result.SetValue(Vector<FilePath>());
  }
  result.SetError(code);
}

// The acquisition's or the description's failure: NOT_FOUND and a cancel give an empty list.
void EndEarly(ErrorCode code, const char* cancelled, const char* failed) {
  CuDownloader& d = D();
  d.inProgress = false;
  PromiseWriter<Vector<FilePath>> result = std::move(d.result);
  if (code == ErrorCode::GENERIC_NOT_FOUND) return result.SetValue(Vector<FilePath>());
  if (code == ErrorCode::OPERATION_CANCELLED) {
    CORE_LOG(LOG_WARNING, "%s", cancelled);
    return result.SetValue(Vector<FilePath>());
  }
  CORE_LOG(LOG_ERROR, failed, ErrorCodeName(code));
  result.SetError(ErrorCode::CONTENT_UPDATE_FAILED);
}

// A failure already logged: the run ends with it.
void Fail(ErrorCode code) {
  CuDownloader& d = D();
  d.inProgress = false;
  PromiseWriter<Vector<FilePath>> result = std::move(d.result);
  result.SetError(code);
}

void DescriptionArrived(Result<Vector<u8>>& r) {
  CuDownloader& d = D();
  if (!r.IsOk())
    return EndEarly(r.code, "UpdateDownloader_VerifyAndDownload(): downloading content update desc cancelled",
                    "UpdateDownloader_VerifyAndDownload(): failed to get content update desc! Err: %s");
  // The seeds are not trusted: the description must be the one the patch service vouched for.
  const StringView expected = d.source->DescDigest();
  if (expected.len == 0) {
    if (cv_requireDescDigest.Int() != 0) {
      CORE_LOG(LOG_ERROR,
               "UpdateDownloader_VerifyAndDownload(): the patch service gave no digest of the content "
               "update desc; not used");
      return Fail(ErrorCode::CONTENT_UPDATE_FAILED);
    }
    CORE_LOG(LOG_WARNING,
             "UpdateDownloader_VerifyAndDownload(): content update desc used without a digest "
             "(UpdateDownloader.RequireDescDigest 0)");
  } else {
    char hex[65];
    // The digest is taken over the raw bytes and compared before any of them reach the XML parser.
    Sha256::HashHex(r.value.Data(), i32(r.value.Size()), hex);
    if (!(expected == StringView(hex, 64))) {
      CORE_LOG(LOG_ERROR,
               "UpdateDownloader_VerifyAndDownload(): content update desc has digest '%s', the patch "
               "service gave '%.*s'",
               hex, int(expected.len), expected.ptr);
      return Fail(ErrorCode::CONTENT_UPDATE_FAILED);
    }
  }
  // Only a view of the answer's bytes, which is enough because VerifyCuFile parses it completely
  // before it returns.
  const StringView text(reinterpret_cast<const char*>(r.value.Data()), r.value.Size());
  VerifyCuFile(text).Then([](Result<DictValue>& v) {
    // A run can fail while a chunk is still being written. Stopping the workers first lets that
    // job end before FinishRun closes its output.
    ShutdownWorkers();
    FinishRun(v.IsOk() ? ErrorCode::OK : v.code);
  });
}

}  // namespace

FilePath UpdateDownloader_DownloadFolder() {
  const StringView configured(cv_folder.GetString());
  if (configured.len > 0) return FilePath(configured);
  FilePath p = PathJoin(Platform::ProgramDataPath().View(), StringView("Vesnor"));
  p.AppendPath(Platform::ApplicationName());
  p.AppendPath(StringView("Download"));
  return p;
}

const Vector<CuFile>& UpdateDownloader_Files() { return D().files; }
void UpdateDownloader_SetSource(ContentUpdateSource* source) { D().sourceOverride = source; }
bool UpdateDownloader_IsBusy() { return D().inProgress; }
// The workers stop first because their jobs point into the file list freed below. A run still
// going then loses its promise and fails as it does in VerifyCuFile.
void UpdateDownloader_Shutdown() {
  CuDownloader& d = D();
  ShutdownWorkers();
  d.verify = ResultPromise();
  d.writeJob.job.bytes.Free();
  for (CuWriteJob& j : d.queue) j.bytes.Free();
  d.queued = 0;
  CloseOutputs();
  d.files.Free();
  CdnContentSource::Instance().ReleaseIdleSlots();
}

// Bytes received but not yet written do not count. After FinishRun both values are 0, since it
// clears the sizes and chunks.
void UpdateDownloader_GetProgress(u32& total, u32& downloaded) {
  total = downloaded = 0;
  for (const CuFile& f : D().files) {
    total += f.size;
    for (const CuChunk& c : f.chunks)
      if (c.state == CuChunkState::Done) downloaded += c.length;
  }
}

// Replaces the file list, so no worker may be using it. An empty description is valid and gives no
// files. On an error the files read so far stay in the list.
ErrorCode ParseContentUpdateXml(StringView description) {
  CuDownloader& d = D();
  CloseOutputs();
  d.files.Clear();
  if (description.len == 0) return ErrorCode::OK;
  XmlDocument doc;
  if (!doc.LoadBuffer(description.ptr, description.len)) {
    CORE_LOG(LOG_ERROR, "ParseContentUpdateXml(): failed to read content update xml!");
    return ErrorCode::PARSE_ERROR;
  }
  const XmlNode root = doc.Child("ContentUpdate");
  if (!root) return Unparsable("ParseContentUpdateXml(): invalid format!");
  const StringView baseVersion(root.GetAttribute("base_version"));
  const StringView clientVersion = ContentUpdateClientVersion();
  // The text must match exactly, so a patch made for any other client version is refused.
  if (!(baseVersion == clientVersion)) {
    CORE_LOG(LOG_ERROR, "ParseContentUpdateXml(): Got patch for version %.*s, but client has %.*s",
             int(baseVersion.len), baseVersion.ptr, int(clientVersion.len), clientVersion.ptr);
    return ErrorCode::CONTENT_UPDATE_VERSION_MISMATCH;
  }
  const u32 maxChunk = root.GetUIntAttribute("max_chunk_size", 0);
  if (maxChunk == 0 || maxChunk > kMaxChunkBytes)
    return Unparsable("ParseContentUpdateXml(): invalid max_chunk_size for content update files");
  for (XmlNode node = root.FirstChild(); node; node = node.NextSibling()) {
    if (!node.IsElement() || std::strcmp(node.Name(), "File") != 0)
      return Unparsable("ParseContentUpdateXml(): invalid format!");
    d.files.PushBack(CuFile());
    CuFile& f = d.files.Back();
    f.name = FilePath(StringView(node.GetAttribute("name")));
    if (!NameStaysInside(f.name.View()))
      return Unparsable("ParseContentUpdateXml(): invalid name for content update file!");
    f.size = node.GetUIntAttribute("size", 0);
    if (f.size == 0) {
      CORE_LOG(LOG_ERROR, "ParseContentUpdateXml(): invalid size for content update file %s!", f.name.c_str());
      return ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC;
    }
    // 64 bits wide, so adding a chunk length to an offset near the 32-bit limit cannot wrap round
    // and slip past the check against the size.
    u64 offset = 0;
    for (XmlNode chunk = node.FirstChild(); chunk; chunk = chunk.NextSibling()) {
      if (!chunk.IsElement() || std::strcmp(chunk.Name(), "Chunk") != 0) {
        CORE_LOG(LOG_ERROR, "ParseContentUpdateXml(): invalid format for file %s!", f.name.c_str());
        return ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC;
      }
      // A chunk that starts at or past the end leaves nothing for it: no list longer than the file.
      if (offset >= f.size) {
        CORE_LOG(LOG_ERROR, "ParseContentUpdateXml(): invalid chunks for file %s!", f.name.c_str());
        return ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC;
      }
      CuChunk c;
      c.offset = u32(offset);
      // Provisional for the last chunk, whose real length is set once the number of chunks is
      // known.
      c.length = maxChunk;
      c.hash.Assign(StringView(chunk.GetAttribute("hash")));
      if (c.hash.Length() != 64) {
        CORE_LOG(LOG_ERROR, "ParseContentUpdateXml(): no hash for chunk %u for file %s!", f.chunks.Size() + 1,
                 f.name.c_str());
        return ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC;
      }
      f.chunks.PushBack(std::move(c));
      offset += maxChunk;
    }
    if (f.chunks.Empty()) {
      CORE_LOG(LOG_ERROR, "ParseContentUpdateXml(): invalid chunks for file %s!", f.name.c_str());
      return ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC;
    }
    // The last chunk takes all that remains: for 2500000 bytes in three chunks of 1048576 that is
    // 402848. It cannot go below 1, as each chunk had to start before the end, but too short a
    // list makes it exceed `max_chunk_size`, which is accepted up to kMaxChunkBytes.
    const u64 last = u64(f.size) - u64(f.chunks.Size() - 1) * maxChunk;
    if (last > kMaxChunkBytes) {
      CORE_LOG(LOG_ERROR, "ParseContentUpdateXml(): too few chunks for file %s (last chunk of %llu bytes)!",
               f.name.c_str(), static_cast<unsigned long long>(last));
      return ErrorCode::CONTENT_UPDATE_CANT_PARSE_DESC;
    }
    f.chunks.Back().length = u32(last);
  }
  return ErrorCode::OK;
}

// Starts the file stage. An unusable description gives a future that has already failed; otherwise
// the future settles when the last file is finished or the run fails.
ResultFuture VerifyCuFile(StringView description) {
  CuDownloader& d = D();
  ShutdownWorkers();           // nothing of an earlier run may still write
  d.verify = ResultPromise();  // an earlier run's promise without a result fails with PROMISE_BROKEN
  // Makes answers to requests of an earlier run recognisable, so ChunkArrived drops them.
  ++d.run;
  d.current = 0;
  d.retries = 0;
  for (CuWriteJob& j : d.queue) j.bytes.Free();
  d.queued = 0;
  // Applies when this is called directly before a source was chosen; one already chosen is kept.
  if (!d.source) d.source = d.sourceOverride ? d.sourceOverride : &CdnContentSource::Instance();
  const ErrorCode parsed = ParseContentUpdateXml(description);
  if (parsed != ErrorCode::OK) return MakeResultFuture(parsed);
  ResultFuture future = d.verify.GetFuture();
  if (d.files.Empty())
    d.verify.SetOk();
  else
    Advance(CuStep::Start, ErrorCode::OK);
  return future;
}

// A disabled downloader or an empty tag counts as nothing to install, not as an error. A second
// call during a running update fails with PENDING and leaves that update alone.
PathListFuture UpdateDownloader_VerifyAndDownload(const char* clientTag) {
  CuDownloader& d = D();
  d.source = d.sourceOverride ? d.sourceOverride : &CdnContentSource::Instance();
  if (cv_enabled.Int() == 0 || !clientTag || !clientTag[0]) return MakeReadyValueFuture(Vector<FilePath>());
  if (d.inProgress) return MakeFailedFuture<Vector<FilePath>>(ErrorCode::PENDING);
  HTTPClient* client = HTTPClient::Get();
  if (!client || client->IsStopped()) return MakeFailedFuture<Vector<FilePath>>(ErrorCode::OPERATION_CANCELLED);
  CU_DEBUG("UpdateDownloader_VerifyAndDownload(): acquiring content update desc...");
  d.inProgress = true;
  d.result = PromiseWriter<Vector<FilePath>>();
  // Taken before the request, because an answer that is ready at once can run EndEarly, which
  // moves `d.result` away.
  PathListFuture future = d.result.GetFuture();
  d.source->AcquireDesc(StringView(clientTag)).Then([](Result<DictValue>& r) {
    if (!r.IsOk())
      return EndEarly(r.code, "UpdateDownloader_VerifyAndDownload(): downloading torrent file cancelled",
                      "UpdateDownloader_VerifyAndDownload(): failed to get torrent file! Err: %s");
    D().source->DownloadFile(StringView(kDescName), Vector<String>()).Then([](Result<Vector<u8>>& desc) {
      DescriptionArrived(desc);
    });
  });
  return future;
}

namespace {

// Starts an update by hand and logs just the outcome; the returned paths are not printed.
ConsoleCommand s_start("updatedownloader_start", [](const CmdArgs& args) {
  if (args.Count() < 2) {
    CORE_LOG(LOG_INFO, "updatedownloader_start <client_tag> required");
    return;
  }
  const String tag(args.Arg(1));
  UpdateDownloader_VerifyAndDownload(tag.c_str()).Then([](Result<Vector<FilePath>>& r) {
    if (r.IsOk())
      CORE_LOG(LOG_INFO, "UpdateDownloader_VerifyAndDownload(): succeded");
    else
      CORE_LOG(LOG_ERROR, "UpdateDownloader_VerifyAndDownload(): failed, err '%s'", ErrorCodeName(r.code));
  });
});

}  // namespace
