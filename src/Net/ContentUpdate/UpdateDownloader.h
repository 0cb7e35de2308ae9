// The content update downloader: brings the files of a content update that the patch service offers
// for a client tag up to date in the download folder, and returns their local paths.
//
// Road: the content source (ContentUpdateSource.h) acquires the patch for the tag, then serves the
// description "content_update.xml", which must match the SHA-256 the patch service gave for it; the
// description lists the files, each cut into chunks of `max_chunk_size` bytes with the SHA-256 of every
// chunk:
//   <ContentUpdate base_version="2.36.10.344899" max_chunk_size="1048576">
//     <File name="packs/a.pak" size="2500000"><Chunk hash="<64 hex>"/><Chunk .../><Chunk .../></File>
//   </ContentUpdate>
// For each file in order the chunks already on disk are checked from the start; the leading run of good
// ones is kept and the rest is fetched with HTTP range requests, at most four at a time, each checked
// for length and hash and written at its offset. An interrupted download therefore resumes from the
// first missing or damaged chunk; a chunk that fails (transport, length, hash or write) is fetched again
// at once, and the eleventh failed attempt of a run fails it.
//
// Input rules beyond the format: a file name must stay inside the download folder (no absolute path,
// no ".." part); no chunk may be longer than kMaxChunkBytes (a description never makes the client hold
// more than that per chunk), and the chunk list must leave bytes for its last chunk.
//
// Threads: everything runs on the main thread but the two jobs: verification on
// "UpdDwnldr_VerifyCuFile" and writing on "UpdDwnldr_WriteChunkToFile", whose completions are picked up
// by a 33 ms timer of the socket service's loop. While a job runs the main thread does not change the
// file list or the file's output. No locks.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/FileSystem/FileHandle.h"
#include "Core/Futures/Future.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/String.h"

class ContentUpdateSource;

enum class CuChunkState : u32 {
  Pending = 0,      // not on disk yet
  Downloading = 1,  // requested, or downloaded and waiting for or in its write
  Done = 2,         // written, or found good on disk
};

struct CuChunk {
  u32 offset = 0;  // bytes into the file
  u32 length = 0;  // bytes
  String hash;     // the 64 expected hexadecimal characters
  CuChunkState state = CuChunkState::Pending;
};

struct CuFile {
  FilePath name;  // relative to the download folder, and the name at the content source
  u32 size = 0;   // bytes
  Vector<CuChunk> chunks;
  FileHandle output;  // open while the file's chunks are downloaded
};

using PathListFuture = Future<Vector<FilePath>>;

constexpr u32 kMaxChunkBytes = 64u << 20;
constexpr u32 kCuMaxInFlight = 4;
constexpr u32 kCuMaxRetries = 10;

// The local paths of every file of the update in description order; an empty list: nothing to install.
PathListFuture UpdateDownloader_VerifyAndDownload(const char* clientTag);
// Reads the description and brings every listed file up to date.
ResultFuture VerifyCuFile(StringView description);
ErrorCode ParseContentUpdateXml(StringView description);
bool UpdateDownloader_IsBusy();
// The sum of every file's size and of the lengths of the chunks done.
void UpdateDownloader_GetProgress(u32& total, u32& downloaded);

// `UpdateDownloader.DownloadFolder` when set, else <program data>/Vesnor/<application>/Download.
FilePath UpdateDownloader_DownloadFolder();
const Vector<CuFile>& UpdateDownloader_Files();
// The source in use from the next start (null: the patch and CDN source). Tests.
void UpdateDownloader_SetSource(ContentUpdateSource* source);
// Stops both workers and lets go of the last run's state (application shutdown, tests).
void UpdateDownloader_Shutdown();
