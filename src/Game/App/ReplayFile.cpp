/*
 * Packs a replay's content into one run of bytes and unpacks it again. WriteReplay fills the fixed
 * header, hashes it and appends the sections in file order; ReadReplay walks the same order with a
 * ByteCursor, so a change to the order in one needs the same change in the other. Before it takes
 * a section, ReadReplay hands the header to CheckReplayHeader, which decides whether this program
 * can play the file. The functions keep no state between calls.
 */
#include "Game/App/ReplayFile.h"

#include <cstring>

#include "Core/Base/ByteCursor.h"
#include "Core/Containers/Hash.h"
#include "Core/GameIdentity.h"
#include "Core/Types/Json.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file's numbers are stored as they lie in memory");
// The header is hashed and stored as raw memory, so its layout is the file format: 4 + 4 + 64 puts
// the hash at 72, 80 + 128 the gameplay at 208, and 208 + 64 the frame count at 272.
static_assert(offsetof(ReplayHeader, gameDataHash) == 72 && offsetof(ReplayHeader, mapPath) == 80 &&
              offsetof(ReplayHeader, gameplay) == 208 && offsetof(ReplayHeader, frameCount) == 272 &&
              offsetof(ReplayHeader, dataSize) == 276);

namespace {

// Cuts text that does not fit: a version of 70 characters keeps its first 63 in the 64-byte field.
// Bytes after the terminator are left alone, so the field must come in zeroed, or equal content
// would give different checksums.
template <u32 N>
void CopyField(char (&field)[N], StringView text) {
  const u32 n = text.len < N - 1 ? text.len : N - 1;
  if (n) std::memcpy(field, text.ptr, n);
  field[n] = 0;
}

// strnlen stops at the field's end, so a field filled to its last byte without a terminator gives
// N characters instead of a read into the next field.
template <u32 N>
StringView FieldText(const char (&field)[N]) {
  return StringView(field, static_cast<u32>(strnlen(field, N)));
}

void Append(std::vector<u8>& out, const void* data, size_t n) {
  const u8* p = static_cast<const u8*>(data);
  out.insert(out.end(), p, p + n);
}

template <class T>
void AppendValue(std::vector<u8>& out, const T& v) {
  Append(out, &v, sizeof(v));
}

}  // namespace

bool IsClientVersionCompatible(StringView appVersion, StringView fileVersion) {
  return IsBuildCompatible(appVersion, fileVersion);
}

void WriteReplay(const ReplayContent& content, std::vector<u8>& out) {
  ReplayHeader header;
  CopyField(header.clientVersion, content.clientVersion.View());
  header.gameDataHash = content.gameDataHash;
  CopyField(header.mapPath, content.mapPath.View());
  CopyField(header.gameplay, content.gameplay.View());
  header.frameCount = static_cast<u32>(content.frames.size());
  header.dataSize = static_cast<u32>(content.blob.size());

  // The 64 extra records are 1024 bytes for the header and the small sections: 1000 frames and a
  // blob of 50000 bytes reserve 16 * 1064 + 50000 = 67024.
  out.reserve(out.size() + 16 * (content.frames.size() + 64) + content.blob.size());
  AppendValue(out, header);
  AppendValue(out, MurmurHash2(&header, kReplayHeaderSize, kReplayChecksumSeed));
  AppendValue(out, content.recordStartTime);
  String params;
  content.extra.WriteJson(params, false);
  AppendValue(out, params.Length());
  Append(out, params.c_str(), params.Length());
  AppendValue(out, content.envSettingPreset);
  AppendValue(out, static_cast<u32>(content.festivals.size()));
  for (u32 f : content.festivals) AppendValue(out, f);
  if (!content.frames.empty()) Append(out, content.frames.data(), content.frames.size() * sizeof(ReplayFrame));
  if (!content.blob.empty()) Append(out, content.blob.data(), content.blob.size());
}

ErrorCode CheckReplayHeader(const ReplayHeader& header, u32 checksum, const ReplayCheckContext& context,
                            String& message) {
  message.Clear();
  // The hash is compared first because the later checks read fields that mean nothing in a damaged
  // header.
  if (MurmurHash2(&header, kReplayHeaderSize, kReplayChecksumSeed) != checksum ||
      header.dataSize > kReplayMaxDataSize) {
    message = "File corrupted";
    return ErrorCode::REPLAY_FILE_CORRUPTED;
  }
  if (header.version != kReplayFormatVersion) {
    message.Format("Format mismatch. Replay format version '%d', expected '%d'", header.version, kReplayFormatVersion);
    return ErrorCode::REPLAY_FORMAT_MISMATCH;
  }
  if (FieldText(header.signature) != StringView(kReplaySignature)) {
    message.Format("Invalid signature. Expected signature '%s'", kReplaySignature);
    return ErrorCode::REPLAY_FILE_CORRUPTED;
  }
  const StringView fileVersion = FieldText(header.clientVersion);
  const String app(context.appVersion);
  const String file(fileVersion);
  // A file recorded as "local" and the ignore flag pass this check alone; the game data hash below
  // is still compared.
  if (!IsClientVersionCompatible(context.appVersion, fileVersion) && fileVersion != StringView("local") &&
      !context.ignoreVersionCheck) {
    message.Format("Version mismatch. Replay version '%s', app version '%s'", file.c_str(), app.c_str());
    return ErrorCode::REPLAY_BUILD_MISMATCH;
  }
  if (fileVersion != context.appVersion)
    message.Format("Version mismatch, but compatible. Replay version '%s', app version '%s'", file.c_str(),
                   app.c_str());
  if (header.gameDataHash != context.gameDataHash) {
    message = "Game data mismatch. Def files was changed.";
    return ErrorCode::REPLAY_GAMEDATA_MISMATCH;
  }
  if (message.Length() >= kReplayMessageCapacity) message.SetLength(kReplayMessageCapacity - 1);
  return ErrorCode::OK;
}

ErrorCode ReadReplay(const u8* data, u64 size, const ReplayCheckContext& context, ReplayContent& out, String& message) {
  out = ReplayContent();
  ByteCursor cur{data, size};
  ReplayHeader header;
  cur.Value(header);
  u32 checksum = 0;
  cur.Value(checksum);
  const ErrorCode headerCode = CheckReplayHeader(header, checksum, context, message);
  if (headerCode != ErrorCode::OK) return headerCode;

  out.clientVersion = FieldText(header.clientVersion);
  out.gameDataHash = header.gameDataHash;
  out.mapPath = FieldText(header.mapPath);
  out.gameplay = FieldText(header.gameplay);
  cur.Value(out.recordStartTime);

  u32 paramLength = 0;
  if (cur.Value(paramLength)) {
    if (paramLength <= cur.Remaining()) {
      const char* text = reinterpret_cast<const char*>(data + cur.at);
      cur.at += paramLength;
      // A text that is not a JSON object leaves the parameters empty.
      if (!ParseJSONToDict(text, paramLength, out.extra)) out.extra.Clear();
    }
  }
  cur.Value(out.envSettingPreset);
  u32 festivalCount = 0;
  if (cur.Value(festivalCount)) {
    // Each index that is present is taken; the count alone reserves nothing.
    for (u32 i = 0; i < festivalCount && cur.Remaining() >= 4; ++i) {
      u32 festival = 0;
      cur.Value(festival);
      out.festivals.push_back(festival);
    }
  }

  // The product is taken in 64 bits: a damaged count near 2^32 times 16 would wrap in 32 bits and
  // look small enough to fit.
  const u64 frameBytes = u64(header.frameCount) * sizeof(ReplayFrame);
  const bool framesRead = frameBytes <= cur.Remaining();
  if (framesRead) {
    out.frames.resize(header.frameCount);
    cur.Take(out.frames.data(), frameBytes);
  } else {
    // Records that are not all present stay zero, but never more of them than the rest of the file
    // could hold: the count in the header is not trusted for the allocation.
    out.frames.resize(cur.Remaining() / sizeof(ReplayFrame));
  }
  // The blob follows the frame records: when they were not there, the bytes at the cursor are not it.
  if (framesRead && header.dataSize <= cur.Remaining()) {
    out.blob.assign(data + cur.at, data + cur.at + header.dataSize);
    cur.at += header.dataSize;
  }

  for (u32 i = 0; i < out.frames.size(); ++i) {
    const ReplayFrame& f = out.frames[i];
    // The 64-bit sum keeps a huge offset from wrapping: 4294967290 + 10 would be 4 in 32 bits and
    // pass.
    if (u64(f.offset) + f.size > out.blob.size()) {
      // The message is built before the content is cleared, since f refers into out.frames.
      message.Format("Frame %u lies outside the data (offset %u, size %u, data %u bytes)", i, f.offset, f.size,
                     static_cast<u32>(out.blob.size()));
      out = ReplayContent();
      return ErrorCode::REPLAY_FILE_CORRUPTED;
    }
  }
  return ErrorCode::OK;
}
