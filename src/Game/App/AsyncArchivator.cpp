/*
 * Runs one archive job from its in-memory bytes to a closed zip file, and carries any failed step
 * forward to a single verdict in `done`.
 */
#include "Game/App/AsyncArchivator.h"

#include <string>

#include "Core/Base/Log.h"
#include "Core/Utils/Misc/ZipArchiveWriter.h"

StringView AsyncArchivator::EntryName(StringView replayPath) {
  u32 start = 0;
  for (u32 i = 0; i < replayPath.size(); ++i)
    if (replayPath[i] == '/' || replayPath[i] == '\\') start = i + 1;
  // For "a/b\c.rep" the last separator is at 3, so `start` is 4 and the name is "c.rep".
  return replayPath.Sub(start);
}

void AsyncArchivator::ArchiveTask::Run() {
  done = false;
  ZipArchiveWriter zip;
  // A background failure is reported through `done`, never by ending the process.
  zip.fatalErrors = false;
  if (!zip.Open(archivePath.c_str())) {
    CORE_LOG(LOG_ERROR, "AsyncArchivator::ArchiveTask::Run(): failed to create archive for replay '%s'",
             archivePath.c_str());
    // The early exit must raise the flag too, or the polling owner would wait forever; the release
    // order publishes `done` before it.
    finished.store(true, std::memory_order_release);
    return;
  }
  const StringView name = EntryName(replayPath.View());
  const std::string entry(name.data(), name.size());
  bool ok = zip.OpenEntry(entry.c_str(), ZipArchiveWriter::kBest);
  // Written in pieces: the library takes 32-bit lengths.
  constexpr size_t kPiece = size_t{1} << 30;
  for (size_t at = 0; ok && at < data.size(); at += kPiece) {
    const size_t n = data.size() - at < kPiece ? data.size() - at : kPiece;
    ok = zip.Write(data.data() + at, static_cast<u32>(n));
  }
  if (ok) ok = zip.CloseEntry();
  // Close runs even after a failed write, and its own failure also clears `ok`.
  if (!zip.Close(nullptr)) ok = false;
  if (ok) {
    done = true;
  } else {
    CORE_LOG(LOG_ERROR, "AsyncArchivator::ArchiveTask::Run(): failed to write archive for replay '%s'",
             archivePath.c_str());
  }
  finished.store(true, std::memory_order_release);
}
