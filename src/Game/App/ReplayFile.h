// The replay file (".qzreplay"): one recorded battle in one piece, written and read whole.
//
// Layout, all numbers little-endian (docs/replay-format.md has the table):
//   280-byte header {"ZVR\0", version 8, client version[64], game data hash u64, map path[128],
//   gameplay[64], frame count F, data size D}, u32 MurmurHash2 of the header (seed 0x19601FE5),
//   f64 record start time, u32 L + L bytes of JSON (the level's extra parameters), i32 environment
//   preset, u32 N + N u32 festivals, F frame records of 16 bytes {f32 time, u32 size, u32 offset,
//   u32 type}, then the D-byte data blob.
//
// Reading follows a cursor: a field is taken only when all its bytes remain, otherwise it keeps its
// default and the cursor stays. The reader trusts no count: the frame list and the blob are sized by
// the bytes present, and every frame's offset + size must lie inside the blob that was read, or the
// file counts as corrupted. Pure functions; no file access here (ReplayManager opens the files).
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/ErrorCode.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

inline constexpr u32 kReplayHeaderSize = 280;
inline constexpr i32 kReplayFormatVersion = 8;
inline constexpr u32 kReplayChecksumSeed = 0x19601FE5u;
inline constexpr u32 kReplayMaxDataSize = 0x20000000u;  // 512 MiB
inline constexpr const char* kReplaySignature = "ZVR";
inline constexpr const char* kReplayExtension = ".qzreplay";

enum ReplayFrameType : u32 {
  REPLAY_FRAME_RELIABLE = 1,    // a broadcast game message sent reliably
  REPLAY_FRAME_TRANSIENT = 2,   // any other broadcast message; skipped when seeking
  REPLAY_FRAME_PERSISTENT = 3,  // replayed after every seek
  REPLAY_FRAME_DELTA = 4,       // delta snapshot
  REPLAY_FRAME_KEYFRAME = 5,    // keyframe snapshot
};

// One frame record, in memory as in the file.
struct ReplayFrame {
  f32 time = 0;    // seconds since recording started
  u32 size = 0;    // payload bytes
  u32 offset = 0;  // payload position in the blob
  u32 type = 0;    // ReplayFrameType
};
static_assert(sizeof(ReplayFrame) == 16);

// The 280 header bytes as they lie in the file (every unused byte zero).
struct ReplayHeader {
  char signature[4] = {'Z', 'V', 'R', 0};
  i32 version = kReplayFormatVersion;
  char clientVersion[64] = {};
  u64 gameDataHash = 0;
  char mapPath[128] = {};
  char gameplay[64] = {};
  u32 frameCount = 0;
  u32 dataSize = 0;
};
static_assert(sizeof(ReplayHeader) == kReplayHeaderSize);

// Everything a replay file holds.
struct ReplayContent {
  String clientVersion;
  u64 gameDataHash = 0;
  FilePath mapPath;
  String gameplay;
  f64 recordStartTime = 0;  // the recording side's game clock, seconds
  Dict extra;               // the level's extra parameters
  i32 envSettingPreset = -1;
  std::vector<u32> festivals;
  std::vector<ReplayFrame> frames;
  std::vector<u8> blob;
};

// What the reader compares the file with.
struct ReplayCheckContext {
  StringView appVersion;
  u64 gameDataHash = 0;
  bool ignoreVersionCheck = false;  // replay_ignoreVersionCheck
};

inline constexpr u32 kReplayMessageCapacity = 512;

// False when either is empty; versions of fewer than four dot-separated parts must be equal, others
// agree in their first three parts.
bool IsClientVersionCompatible(StringView appVersion, StringView fileVersion);

// Appends the whole file to `out` (reserved once: 16·(F + 64) + D bytes beyond what it holds).
void WriteReplay(const ReplayContent& content, std::vector<u8>& out);

// The header checks in order: checksum and data size, format version, signature, client version,
// game data hash. `message` receives the reason, or the compatibility note on success (else empty).
ErrorCode CheckReplayHeader(const ReplayHeader& header, u32 checksum, const ReplayCheckContext& context,
                            String& message);

// Reads a whole file's bytes into `out` (cleared first). On failure `message` says why and `out`
// holds no part of the file. A success may still carry a note in `message`.
ErrorCode ReadReplay(const u8* data, u64 size, const ReplayCheckContext& context, ReplayContent& out, String& message);
