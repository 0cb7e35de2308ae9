// Packs a finished replay into a zip archive on a worker thread. The replay manager builds a task with
// the replay's bytes and two paths, posts it and polls `finished`; the task touches only its own data.
// The archive holds one entry named after the replay file (its last path component), deflated at
// level 9 and dated by the last-write time of a file of that bare name (1980-01-00 when none is found).
#pragma once
#include <atomic>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Text/FilePath.h"
#include "Core/Threading/WorkerPool.h"

class AsyncArchivator {
 public:
  class ArchiveTask final : public WorkerJob {
   public:
    // Writes the archive; `done` tells whether every step succeeded. `finished` is raised last, so
    // the owner may read the rest once it sees it.
    void Run() override;

    FilePath replayPath;
    FilePath archivePath;
    std::vector<u8> data;
    bool done = false;
    std::atomic<bool> finished{false};
  };

  // The text after the last "/" or "\" (the whole path when it has neither).
  static StringView EntryName(StringView replayPath);
};
