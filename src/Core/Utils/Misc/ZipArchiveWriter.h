// Writes a zip archive entry by entry over the zip library (log-upload archives). The owner opens the
// archive with the library (or `Open`) and hands the handle over; entries are opened, written and closed
// one at a time. Misuse (no archive, an entry already open or none open) is fatal; library failures are
// fatal unless the owner turns `fatalErrors` off, in which case the failing call answers false (a
// background writer reports its own failure). One owner thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class ZipArchiveWriter {
 public:
  enum LevelKind : u32 { kStore = 0, kFastest = 1, kBest = 2, kDefault = 3 };

  ~ZipArchiveWriter();

  // Creates the archive file (truncating an existing one); false when it cannot be created.
  bool Open(const char* path);
  // Takes over an archive handle the owner opened with the library (a `zipFile`).
  void Adopt(void* zipHandle);

  // fileName names the entry and the file whose last-write time it carries.
  bool OpenEntry(const char* fileName, u32 levelKind);
  bool Write(const void* data, u32 length);
  bool CloseEntry();
  bool Close(const char* comment);

  // The entry date and time in MS-DOS form for a file (0 when the file is not found).
  static u32 DosDateOfFile(const char* path);
  // The library's compression level of a level kind.
  static int CompressionLevel(u32 levelKind);

  void* handle = nullptr;
  u8 entryOpen = 0;
  bool fatalErrors = true;
};
