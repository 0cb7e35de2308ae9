/*
 * Builds render models from files that share a directory and keeps them in a cache keyed by name
 * id. A request that misses the cache goes to Load, which reads the text description first,
 * because that text may redirect the geometry and physics file names, and then the skin list, the
 * geometry and the collision data. Only the geometry is required; the other files have defaults.
 * The parsers copy or intern what they keep, since each file buffer is freed as soon as its step
 * ends. One manager can be installed as the engine's model manager and later removed, and an
 * animation builder affects only models loaded after it was set.
 */
#include "Engine/Entity/ModelFiles.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Text/String.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/Physics/CollisionModel.h"

namespace {
// Sizes and positions here are in bytes. A chunk file has a 32-byte header and a table of 16-byte
// entries, of which the first 12 bytes are read.
constexpr u32 kChunkHeader = 32;
constexpr u32 kChunkEntry = 16;
constexpr u32 kTypeSkeleton = 1;
constexpr u32 kTypeMarkers = 6;
constexpr u32 kTypeCollision = 9;
constexpr u32 kTypeHeader = 13;
constexpr u32 kSkeletonHeader = 48;
constexpr u32 kBoneRecord = 240;
// The frame is 16 floats, so it covers bytes 112 to 175 of the 240-byte bone record; the name
// field is at the record's start.
constexpr u32 kBoneFrameAt = 112;
// A marker is exactly a name field and a 4x4 float matrix: 32 + 64 = 96.
constexpr u32 kMarkerRecord = 96;
constexpr u32 kNameBytes = 32;
// No model of ours comes near these; a file that claims more is not a model.
constexpr u32 kMaxBones = 256;
constexpr u32 kMaxMarkers = 1024;
// Limit for the absolute value of every matrix element and box corner read from a file; the limit
// itself still passes.
constexpr f32 kMaxCoordinate = 1e6f;
constexpr u32 kMaxModelFilePath = 260;
// Mesh and physics names taken from a description are cut to this many characters.
constexpr u32 kMaxName = 59;

// The next blank-separated token of a model text from `at` (quotes around it dropped), skipping "//" line
// comments where the format has them; false at the end.
bool NextToken(StringView text, u32& at, StringView& token, bool comments) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (;;) {
    while (at < text.len && blank(text.ptr[at])) ++at;
    // A comment counts only where a token would start, so "a//b" is one token. After a comment the
    // loop comes round again, because more blanks or another comment may follow.
    if (!comments || at + 1 >= text.len || text.ptr[at] != '/' || text.ptr[at + 1] != '/') break;
    while (at < text.len && text.ptr[at] != '\n') ++at;
  }
  if (at >= text.len) return false;
  const u32 start = at;
  while (at < text.len && !blank(text.ptr[at])) ++at;
  token = StringView(text.ptr + start, at - start);
  // The split at blanks came first, so quotes cannot hold a name with a space together: "a b" in
  // quotes gives two tokens, each keeping its one quote. A bare pair of quotes gives an empty
  // token and still counts as one.
  if (token.len >= 2 && token.ptr[0] == '"' && token.ptr[token.len - 1] == '"') token = StringView(token.ptr + 1, token.len - 2);
  return true;
}

// Copies the bytes because a file offset need not be aligned for the type; the value is taken in
// the machine's own byte order.
u32 U32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}
f32 F32(const u8* p) {
  f32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// NaN and infinity fail the first test, and huge but finite values fail the second.
bool Finite(f32 v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

// Reads the 16 floats row by row. On failure the matrix is left partly written, so the callers
// give up on the whole chunk.
bool ReadFrame(const u8* p, Matrix4& out) {
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 4; ++c) {
      out.m[r][c] = F32(p + (r * 4 + c) * 4);
      if (!Finite(out.m[r][c])) return false;
    }
  return true;
}

// A name field: its text up to the first zero, which must lie inside the field.
bool ReadName(const u8* p, u32& out) {
  // The field is 32 bytes including its zero, so a name has at most 31 characters. A field that
  // begins with zero is accepted as an empty name.
  const void* end = std::memchr(p, 0, kNameBytes);
  if (!end) return false;
  out = NameTable::Intern(StringView(reinterpret_cast<const char*>(p), u32(static_cast<const u8*>(end) - p)));
  return true;
}

// One entry of the chunk table; the offset counts from the start of the file, not from the end of
// the table.
struct Chunk {
  u32 type, size, offset;
};

// The chunk table of a chunk file; false when the container does not hold together.
bool ReadChunkTable(const u8* bytes, u64 size, std::vector<Chunk>& out, u32* version, const char* label) {
  out.clear();
  // The size test has to come first: the signature and the fields at 16, 20 and 24 all lie inside
  // the 32 bytes it guarantees.
  if (size < kChunkHeader || std::memcmp(bytes, "TCF ", 4) != 0) {
    CORE_LOG(LOG_ERROR, "Input file '%s' is not valid chunk file", label);
    return false;
  }
  const u32 count = U32(bytes + 20), table = U32(bytes + 24);
  if (version) *version = U32(bytes + 16);
  // Computed in 64 bits so that a large count cannot wrap: 0x10000000 entries of 16 bytes would
  // come to 0 in 32 bits and pass. The test also bounds the reserve below by what the file can
  // hold.
  if (u64(table) + u64(count) * kChunkEntry > size) {
    CORE_LOG(LOG_ERROR, "Input file '%s' is not valid chunk file", label);
    return false;
  }
  out.reserve(count);
  for (u32 i = 0; i < count; ++i) {
    const u8* e = bytes + table + u64(i) * kChunkEntry;
    const Chunk c{U32(e), U32(e + 4), U32(e + 8)};
    // Every chunk is checked here, so the readers may rely on its size bytes being present behind
    // its offset and check only their own layout.
    if (u64(c.offset) + c.size > size) {
      CORE_LOG(LOG_ERROR, "'%s': chunk %u (type %u) runs past the end of the file", label, i, c.type);
      return false;
    }
    out.push_back(c);
  }
  return true;
}

bool ReadSkeleton(const u8* body, u32 size, RenderModel& out, const char* label) {
  if (size < kSkeletonHeader) {
    CORE_LOG(LOG_ERROR, "'%s': the skeleton chunk is shorter than its header", label);
    return false;
  }
  const u32 bones = U32(body);
  // The size must match exactly: two bones need 48 + 2 * 240 = 528 bytes, and 529 is refused.
  if (bones > kMaxBones || size != kSkeletonHeader + u64(bones) * kBoneRecord) {
    CORE_LOG(LOG_ERROR, "'%s': the skeleton chunk's %u bones do not match its %u bytes", label, bones, size);
    return false;
  }
  // A later skeleton chunk replaces an earlier one instead of adding to it.
  out.boneNames.Clear();
  out.inverseBind.Clear();
  for (u32 b = 0; b < bones; ++b) {
    const u8* rec = body + kSkeletonHeader + b * kBoneRecord;
    u32 name = 0;
    Matrix4 frame;
    if (!ReadName(rec, name) || !ReadFrame(rec + kBoneFrameAt, frame)) {
      CORE_LOG(LOG_ERROR, "'%s': bone %u has no terminated name or a frame that is not finite", label, b);
      return false;
    }
    out.boneNames.PushBack(name);
    // The file holds the bone's frame while the model keeps its inverse. Both arrays grow
    // together, so one index serves a bone's name and matrix.
    out.inverseBind.PushBack(Matrix4::Inverse(frame));
  }
  return true;
}

bool ReadMarkers(const u8* body, u32 size, RenderModel& out, const char* label) {
  if (size < 4) {
    CORE_LOG(LOG_ERROR, "'%s': the marker chunk has no count", label);
    return false;
  }
  const u32 count = U32(body);
  // Unlike the skeleton, extra bytes after the records are allowed: two markers need 4 + 2 * 96 =
  // 196 bytes, and a chunk of 200 is accepted.
  if (count > kMaxMarkers || size < 4 + u64(count) * kMarkerRecord) {
    CORE_LOG(LOG_ERROR, "'%s': the marker chunk's %u records do not fit its %u bytes", label, count, size);
    return false;
  }
  out.slotMarkers.Clear();
  for (u32 i = 0; i < count; ++i) {
    const u8* rec = body + 4 + i * kMarkerRecord;
    RenderModel::SlotMarker marker;
    if (!ReadName(rec, marker.name) || !ReadFrame(rec + kNameBytes, marker.frame)) {
      CORE_LOG(LOG_ERROR, "'%s': marker %u has no terminated name or a frame that is not finite", label, i);
      return false;
    }
    out.slotMarkers.PushBack(marker);
  }
  return true;
}

// dir of "dir/base" (empty without a separator) and base.
void SplitPath(StringView path, StringView& dir, StringView& base) {
  // Walks back to just behind the last separator of either kind: "a/b/c" gives "a/b" and "c". Both
  // results are views into the given path.
  u32 cut = path.len;
  while (cut > 0 && path.ptr[cut - 1] != '/' && path.ptr[cut - 1] != '\\') --cut;
  dir = StringView(path.ptr, cut ? cut - 1 : 0);
  base = StringView(path.ptr + cut, path.len - cut);
}

// Views carry no terminator, hence the explicit lengths. The formatter returns the length it would
// have needed, so a result above 260 means the path was cut; the buffer then holds the cut text,
// and the result is false.
bool MakePath(char (&out)[kMaxModelFilePath + 1], StringView dir, StringView name, const char* extension) {
  const int n = dir.len ? std::snprintf(out, sizeof out, "%.*s/%.*s%s", int(dir.len), dir.ptr, int(name.len), name.ptr, extension)
                        : std::snprintf(out, sizeof out, "%.*s%s", int(name.len), name.ptr, extension);
  return n > 0 && u32(n) <= kMaxModelFilePath;
}

// Owns a buffer filled by the file system and frees it at the end of the scope. Views into it must
// not outlive it, and it must not be copied, as both copies would free the same buffer.
struct FileBytes {
  u8* data = nullptr;
  u64 size = 0;
  ~FileBytes() {
    if (data) GlobalHeap::Free(data);
  }
};

// The manager that InstallDefault created, or null when it created none.
ModelFileManager* s_default = nullptr;
ModelFileManager::AnimationBuilder s_animationBuilder = nullptr;

// A number token in full (no trailing characters), finite.
bool ParseNumber(StringView token, f32& out) {
  // The conversion needs a terminated string, so the token is copied; at 32 characters or more it
  // is refused. "1.5x" fails because the conversion stops before the x, and "inf" or "nan"
  // converts but fails the finite test. A refused token leaves the output unchanged, which the
  // pose bounds rely on for their zeros.
  char buffer[32];
  if (token.len == 0 || token.len >= sizeof(buffer)) return false;
  std::memcpy(buffer, token.ptr, token.len);
  buffer[token.len] = 0;
  char* end = nullptr;
  const f32 v = std::strtof(buffer, &end);
  if (end != buffer + token.len || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// The pose parameters a sequence may blend along, by their names.
constexpr const char* kPoseParameters[] = {
    "MoveYaw", "MovePitch", "MoveRoll", "MoveSpeed", "MoveShields", "Throttle", "AimYaw", "AimPitch", "HeadYaw",
    "HeadPitch", "Distance", "Height", "Barrels", "Shells", "User1", "User2", "User3", "User4", "WheelSteer",
    "WheelSuspension", "WheelRotation", "WheelRotation2", "SawRotation", "TrackRotation1", "TrackRotation2",
    "TrackRotation3", "TrackRotation4", "TrackRotation5", "TrackRotation6", "TrackRotation7", "TrackRotation8",
    "TrackSuspension1", "TrackSuspension2", "TrackSuspension3", "TrackSuspension4", "TrackSuspension5",
    "TrackSuspension6", "TrackSuspension7", "TrackSuspension8", "HoverRotPitch", "HoverRotRoll", "WindYaw", "LegX",
    "LegY", "LegZ", "WheelSpin", "WheelYawL", "WheelYawL2", "WheelYawR", "WheelYawR2", "AxleVertical",
    "AxleVertical2", "AxleVerticalL", "AxleVerticalL2", "AxleVerticalR", "AxleVerticalR2", "AxleRoll", "AxleRoll2"};

bool KnownPoseParameter(StringView name) {
  for (const char* known : kPoseParameters)
    if (name == StringView(known)) return true;
  return false;
}

// Whether a line ends between two tokens of the same text (a "//" comment between them ends one too).
bool LineBreakBetween(StringView before, StringView after) {
  // Compares positions, so both views must point into the same text. The gap between them includes
  // a skipped comment, whose line end therefore counts.
  const char* from = before.ptr + before.len;
  for (const char* c = from; c < after.ptr; ++c)
    if (*c == '\n') return true;
  return false;
}

// The block after a sequence's "fc": "{", then entries of a time keyword ("time" seconds, "frame" at 24
// a second, "locTime" a cycle position, stored negated), its value, the command type and its
// parameters (the further tokens of the type's line, joined by single spaces), up to "}". A block
// without its "{" is passed over (that token consumed). False when the text ends inside it.
template <class Next>
bool ReadFrameCommands(Next& next, RenderModel::SequenceDesc& out, const char* label) {
  constexpr u32 kMaxParameters = 1024;
  StringView token;
  if (!next(token)) return false;
  if (token != StringView("{")) return true;
  // The parameters end only when a word on a later line has been read. That word belongs to the
  // next entry, so it is held here and used before more text is read.
  StringView pending;
  bool havePending = false;
  for (;;) {
    if (havePending) {
      token = pending;
      havePending = false;
    } else if (!next(token)) {
      return false;
    }
    if (token == StringView("}")) return true;
    const bool seconds = token == StringView("time"), frame = token == StringView("frame"),
               cycle = token == StringView("locTime");
    if (!seconds && !frame && !cycle) {
      CORE_LOG(LOG_ERROR, "Expect 'time' while parse frame commands in '%s'", label);
      // Only this token is skipped; reading picks up again at the next time keyword or closing
      // brace.
      continue;
    }
    StringView value, type;
    f32 number = 0.0f;
    // A value that is no number, or no type after it, ends the block.
    if (!next(value)) return false;
    // A closing brace in place of the value also lands here, and the block ends properly. For
    // other text the rest of the block is left to ReadSequence, which reads it as ordinary keys.
    if (!ParseNumber(value, number)) return true;
    if (!next(type)) return false;
    if (type == StringView("}")) return true;
    if (!(number > 0.0f)) number = 0.0f;
    RenderModel::SequenceDesc::FrameCommandDesc command;
    // "frame 12" gives 0.5 seconds, "time 2" gives 2 and "locTime 0.25" gives -0.25; the clamp
    // above came first, so a negative result can only come from a cycle position.
    command.time = cycle ? -number : frame ? number / 24.0f : number;
    command.type = NameTable::Intern(type);
    String parameters;
    StringView previous = type, word;
    bool ended = false;
    for (;;) {
      if (!next(word)) {
        ended = true;
        break;
      }
      // The line decides, not the word: a closing brace on the type's line is taken as a
      // parameter, so the block's end belongs on a line of its own.
      if (LineBreakBetween(previous, word)) {
        pending = word;
        havePending = true;
        break;
      }
      if (parameters.Length()) parameters.Append(" ", 1);
      parameters.Append(word.ptr, word.len);
      previous = word;
    }
    if (parameters.Length() > kMaxParameters) parameters.Resize(kMaxParameters);
    if (parameters.Length()) command.parameters = NameTable::Intern(parameters.View());
    out.frameCommands.PushBack(command);
    // The text ended while parameters were being read. The command is stored, but false makes
    // ReadSequence refuse the whole sequence.
    if (ended) return false;
  }
}

// One "anim" entry after its keyword: "<name> { <key> <value> ... }". False (reported) when it has no
// name, no opening brace or no end; a bad value keeps the default, an unknown key is passed over.
template <class Next>
bool ReadSequence(Next& next, RenderModel::SequenceDesc& out, const char* label) {
  StringView name, token, value;
  if (!next(name) || name == StringView("{") || name == StringView("}")) {
    CORE_LOG(LOG_ERROR, "'%s': Expected sequence name", label);
    // A nameless block goes whole, so its keys are not taken for the model's.
    if (name == StringView("{"))
      while (next(token) && token != StringView("}")) {
      }
    return false;
  }
  out.name = NameTable::Intern(name);
  if (!next(token) || token != StringView("{")) {
    CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s' without its '{'", label, int(name.len), name.ptr);
    return false;
  }
  // A token read ahead (a pose parameter's missing bound) that is the next key.
  StringView pending;
  bool havePending = false;
  for (;;) {
    if (havePending) {
      token = pending;
      havePending = false;
    } else if (!next(token)) {
      CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s' does not end", label, int(name.len), name.ptr);
      return false;
    }
    if (token == StringView("}")) return true;
    // Handled ahead of the other keys because a block follows it, not a single value.
    if (token == StringView("fc")) {
      if (!ReadFrameCommands(next, out, label)) {
        CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s' does not end", label, int(name.len), name.ptr);
        return false;
      }
      continue;
    }
    if (token == StringView("poseParameter") || token == StringView("poseParameterX") ||
        token == StringView("poseParameterY")) {
      // "<parameter> <minimum> <maximum>": a parameter without both bounds has no range.
      if (!next(value) || value == StringView("}")) {
        CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s': '%.*s' without a value", label, int(name.len), name.ptr,
                 int(token.len), token.ptr);
        if (value == StringView("}")) return true;
        return false;
      }
      // The bounds are not read for an unknown parameter. After "-180 180" the loop takes -180 as
      // an unknown key and 180 as its value, which keeps the following keys in step.
      if (!KnownPoseParameter(value)) {
        CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s': Unknown pose parameter name '%.*s'", label, int(name.len),
                 name.ptr, int(value.len < 256 ? value.len : 256), value.ptr);
        continue;
      }
      // The plain form and the X form fill the same axis, and a repeated key starts that axis
      // afresh, so the last one wins.
      RenderModel::SequenceDesc::PoseAxis& axis = token == StringView("poseParameterY") ? out.poseY : out.poseX;
      axis = RenderModel::SequenceDesc::PoseAxis{};
      axis.name = NameTable::Intern(value);
      f32 bounds[2] = {0.0f, 0.0f};
      u32 read = 0;
      for (; read < 2; ++read) {
        StringView bound;
        if (!next(bound)) break;
        if (!ParseNumber(bound, bounds[read])) {
          // The token is no bound but the next key or the closing brace, so it goes back to the
          // loop. In "poseParameter MoveYaw weight 2", "weight" is held, both bounds stay 0, the
          // axis is unranged, and the weight is still read as 2.
          pending = bound;
          havePending = true;
          break;
        }
      }
      if (read == 0)
        CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s': Expected pose parameter minimum interval", label, int(name.len),
                 name.ptr);
      if (read < 2)
        CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s': Expected pose parameter maximum interval", label, int(name.len),
                 name.ptr);
      axis.min = bounds[0];
      axis.max = bounds[1];
      axis.ranged = read == 2;
      continue;
    }
    // From here each key takes exactly one value. A closing brace in its place is reported but
    // still ends the sequence, which is kept.
    if (!next(value) || value == StringView("}")) {
      CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s': '%.*s' without a value", label, int(name.len), name.ptr,
               int(token.len), token.ptr);
      if (value == StringView("}")) return true;
      return false;
    }
    f32 number = 0.0f;
    if (token == StringView("activity")) {
      out.activity = NameTable::Intern(value);
    } else if (token == StringView("file")) {
      // Repeated "file" keys add up in order, whereas the other keys here keep the last good
      // value.
      out.files.PushBack(NameTable::Intern(value));
    } else if (token == StringView("duration")) {
      if (ParseNumber(value, number) && number > 0.0f)
        out.duration = number;
      else
        CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s': duration '%.*s' is no positive number", label, int(name.len),
                 name.ptr, int(value.len), value.ptr);
    } else if (token == StringView("weight")) {
      if (ParseNumber(value, number) && number >= 0.0f)
        out.weight = number;
      else
        CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s': weight '%.*s' is no number of at least 0", label, int(name.len),
                 name.ptr, int(value.len), value.ptr);
    } else if (token == StringView("frames")) {
      // Comparing with the floor refuses fractions such as 2.5 before the conversion would drop
      // them.
      if (ParseNumber(value, number) && number >= 1.0f && number <= 65536.0f && number == std::floor(number))
        out.frames = static_cast<u32>(number);
      else
        CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s': frames '%.*s' is no count 1-65536", label, int(name.len),
                 name.ptr, int(value.len), value.ptr);
    } else if (token == StringView("control")) {
      // The word is another spelling of the number 12; "control frame" and "control 12" give the
      // same result.
      if (value == StringView("frame"))
        out.controlKind = 12;
      else if (ParseNumber(value, number) && number >= 0.0f && number <= 255.0f && number == std::floor(number))
        out.controlKind = static_cast<u8>(number);
      else
        CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s': control '%.*s' is no kind 0-255", label, int(name.len), name.ptr,
                 int(value.len), value.ptr);
    } else {
      // The unknown key's value has already been read, so the next token is a key again.
      CORE_LOG(LOG_ERROR, "'%s': sequence '%.*s': unknown key '%.*s'", label, int(name.len), name.ptr,
               int(token.len < 256 ? token.len : 256), token.ptr);
    }
  }
}
}  // namespace

ModelFileManager::ModelFileManager() { m_emptyFallback.name = NameTable::Intern(StringView("models/misc/no_model")); }

ModelFileManager::~ModelFileManager() {
  // The collision models are released here, while the entries still hold the pointers. Entries
  // whose load failed have no model. The cast is needed because a model keeps its shape as const.
  for (auto& e : m_entries)
    if (e->model && e->model->collision) CollisionModel::Release(const_cast<CollisionModel*>(e->model->collision));
  // The manager goes after the physics: nothing holds the models' shapes any more.
  CollisionModel::PurgeReleased();
}

// A linear search that also finds entries whose load failed. Entries are allocated one by one, so
// the pointer stays valid when the list grows.
ModelFileManager::Entry* ModelFileManager::Find(u32 nameId) {
  for (auto& e : m_entries)
    if (e->nameId == nameId) return e.get();
  return nullptr;
}

void ModelFileManager::ReadDescription(StringView text, StringView base, std::vector<char>& mesh,
                                       std::vector<char>& physics, const char* label,
                                       Vector<RenderModel::SequenceDesc>* sequences, Vector<u32>* skins) {
  // Copies the name, because the description's buffer is freed before the name is used to open a
  // file.
  auto assign = [](std::vector<char>& to, StringView v) {
    const u32 n = v.len < kMaxName ? v.len : kMaxName;
    to.assign(v.ptr, v.ptr + n);
  };
  // Both names start as the model's own base name, so an empty description is enough. They are
  // independent: with only "mesh x" the geometry comes from x and the physics still from the base
  // name.
  assign(mesh, base);
  assign(physics, base);
  u32 at = 0;
  // Tokens are runs of non-blank characters; "//" starts a comment to the end of the line.
  auto next = [&](StringView& token) { return NextToken(text, at, token, true); };
  StringView token, value;
  while (next(token)) {
    if (token == StringView("mesh") || token == StringView("physics")) {
      if (!next(value)) {
        CORE_LOG(LOG_ERROR, "'%s': '%.*s' without a name", label, int(token.len), token.ptr);
        return;
      }
      assign(token == StringView("mesh") ? mesh : physics, value);
    } else if (token == StringView("anim")) {
      // The entry is parsed even when the caller wants no sequences, so that its tokens are
      // consumed. A second sequence of the same name is reported and still added.
      RenderModel::SequenceDesc sequence;
      if (ReadSequence(next, sequence, label) && sequences) {
        for (const RenderModel::SequenceDesc& other : *sequences)
          if (other.name == sequence.name) {
            CORE_LOG(LOG_ERROR, "model '%s' has multiple anim with name '%s'", label, NameTable::GetText(sequence.name));
            break;
          }
        sequences->PushBack(std::move(sequence));
      }
    } else if (token == StringView("skin")) {
      // The skin's name is what the entities pick a skin by; its material file is the renderer's.
      StringView name, file;
      const bool whole = next(name) && next(file);
      if (!whole) {
        CORE_LOG(LOG_ERROR, "'%s': 'skin' without its name and file", label);
      } else if (skins && skins->Size() >= kMaxSkins) {
        CORE_LOG(LOG_FATAL, "Too many skins in model '%s'", label);
      } else if (skins) {
        skins->PushBack(NameTable::Intern(name));
      }
    } else if (token == StringView("lodsMaxDistance")) {
      // Distances are the renderer's; the operand is passed over.
      next(value);
    } else {
      CORE_LOG(LOG_ERROR, "'%s': Unknown model token '%.*s'", label, int(token.len < 256 ? token.len : 256), token.ptr);
    }
  }
}

// Stricter than the description: comments are not skipped here, so "//" is an unknown token.
void ModelFileManager::ReadSkinList(StringView text, const char* label, Vector<u32>& skins) {
  skins.Clear();
  u32 at = 0;
  auto next = [&](StringView& token) { return NextToken(text, at, token, false); };
  StringView token, name, file;
  while (next(token)) {
    if (token != StringView("skin")) {
      CORE_LOG(LOG_ERROR, "Unknown skin file token '%.*s'", int(token.len < 256 ? token.len : 256), token.ptr);
      // An unknown token discards the skins already read, and Load then falls back to "default".
      // Too many skins or a truncated last entry keeps those read so far.
      skins.Clear();
      return;
    }
    if (skins.Size() >= kMaxSkins) {
      CORE_LOG(LOG_ERROR, "Too many skins (%d max): %s", int(kMaxSkins), label);
      return;
    }
    if (!next(name) || !next(file)) {
      CORE_LOG(LOG_ERROR, "'%s': 'skin' without its name and file", label);
      return;
    }
    skins.PushBack(NameTable::Intern(name));
  }
}

bool ModelFileManager::ReadGeometry(const u8* bytes, u64 size, RenderModel& out, const char* label) {
  std::vector<Chunk> chunks;
  u32 version = 0;
  if (!ReadChunkTable(bytes, size, chunks, &version, label)) return false;
  // Reads the container's bytes directly, so it must follow the chunk table check. Six bytes are
  // compared to include the zero after the word; a longer word with the same beginning is refused.
  if (std::memcmp(bytes + 4, "MODEL", 6) != 0 || (version != 8 && version != 9)) {
    CORE_LOG(LOG_ERROR, "'%s' is no model geometry file of version 8 or 9", label);
    return false;
  }
  if (chunks.empty() || chunks[0].type != kTypeHeader || chunks[0].size < 32) {
    CORE_LOG(LOG_ERROR, "'%s': the first chunk is not the model header", label);
    return false;
  }
  const u8* header = bytes + chunks[0].offset;
  // The corners are at bytes 0 and 16 of the header chunk, with four bytes after each that are not
  // read.
  const Vec3 lo(F32(header), F32(header + 4), F32(header + 8)), hi(F32(header + 16), F32(header + 20), F32(header + 24));
  // Equal corners are allowed, so a flat or empty box passes.
  if (!Finite(lo.x) || !Finite(lo.y) || !Finite(lo.z) || !Finite(hi.x) || !Finite(hi.y) || !Finite(hi.z) ||
      lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) {
    CORE_LOG(LOG_ERROR, "'%s': the model header's box is not a box", label);
    return false;
  }
  out.boundsMin = lo;
  out.boundsMax = hi;
  // Chunks of other types are passed over. A failure here leaves the model partly filled, so the
  // caller must drop it, as Load does.
  for (const Chunk& c : chunks) {
    const u8* body = bytes + c.offset;
    if (c.type == kTypeSkeleton && !ReadSkeleton(body, c.size, out, label)) return false;
    if (c.type == kTypeMarkers && !ReadMarkers(body, c.size, out, label)) return false;
  }
  return true;
}

// The first collision chunk that loads is returned; one that fails is reported and the next is
// tried. A file without such a chunk gives null without a message. The manager's destructor
// releases the result.
const CollisionModel* ModelFileManager::ReadPhysics(const u8* bytes, u64 size, u32 nameId, const char* label) {
  std::vector<Chunk> chunks;
  if (!ReadChunkTable(bytes, size, chunks, nullptr, label)) return nullptr;
  for (const Chunk& c : chunks) {
    if (c.type != kTypeCollision) continue;
    if (CollisionModel* model = CollisionModel::Load(bytes + c.offset, c.size, nameId)) return model;
    CORE_LOG(LOG_ERROR, "Failed to load collision file '%s'", label);
  }
  return nullptr;
}

void ModelFileManager::SetAnimationBuilder(AnimationBuilder builder) { s_animationBuilder = builder; }

// Returns a model the caller owns, or null when the geometry cannot be read. Until the end a
// unique pointer holds it, so an early return destroys the half-built model.
RenderModel* ModelFileManager::Load(u32 nameId, Entry& entry) {
  const char* text = NameTable::GetText(nameId);
  const StringView path(text ? text : "");
  StringView dir, base;
  SplitPath(path, dir, base);
  auto model = std::make_unique<RenderModel>();
  model->name = nameId;
  char file[kMaxModelFilePath + 1];
  std::vector<char> mesh, physics;
  {
    FileBytes d;
    if (MakePath(file, dir, base, ".model") && FileSystem::Exists(StringView(file)))
      FileSystem::ReadWholeFile(StringView(file), &d.data, &d.size);
    // Runs even without a description file, with an empty text, because this call also sets the
    // default mesh and physics names.
    ReadDescription(StringView(reinterpret_cast<const char*>(d.data ? d.data : reinterpret_cast<const u8*>("")), u32(d.size)),
                    base, mesh, physics, file, &model->sequences, &model->skinNames);
  }
  // A description without skins takes them from the model's skin list, and without one the model has
  // the single skin "default".
  if (model->skinNames.Empty()) {
    FileBytes s;
    if (MakePath(file, dir, base, ".skins") && FileSystem::Exists(StringView(file)) &&
        FileSystem::ReadWholeFile(StringView(file), &s.data, &s.size))
      ReadSkinList(StringView(reinterpret_cast<const char*>(s.data), u32(s.size)), file, model->skinNames);
    if (model->skinNames.Empty()) model->skinNames.PushBack(NameTable::Intern(StringView("default")));
  }
  {
    FileBytes g;
    if (!MakePath(file, dir, StringView(mesh.data(), u32(mesh.size())), ".mdl") ||
        !FileSystem::ReadWholeFile(StringView(file), &g.data, &g.size)) {
      CORE_LOG(LOG_ERROR, "Failed to read model file '%s'", file);
      return nullptr;
    }
    if (!ReadGeometry(g.data, g.size, *model, file)) return nullptr;
  }
  {
    // Read after the geometry on purpose of ownership: nothing below returns null, so a collision
    // model that loaded reaches the cache entry and is released with it.
    FileBytes p;
    if (MakePath(file, dir, StringView(physics.data(), u32(physics.size())), ".mdp") && FileSystem::Exists(StringView(file)) &&
        FileSystem::ReadWholeFile(StringView(file), &p.data, &p.size))
      model->collision = ReadPhysics(p.data, p.size, nameId, file);
  }
  model->CollectPoseRanges();
  // The builder sees the model with its sequences, bones and collision in place; a model without
  // sequences is not passed to it.
  if (!model->sequences.Empty() && s_animationBuilder) model->animation = s_animationBuilder(*model, entry.animation);
  model->state = RENDER_MODEL_LOADED;
  return model.release();
}

// Each successful call adds a reference that Release takes back. Id 0 means no model, and the
// second argument is ignored.
RenderModel* ModelFileManager::GetModel(u32 nameId, bool) {
  if (!nameId) return nullptr;
  Entry* e = Find(nameId);
  if (!e) {
    // The entry is kept even when the load gives null, so a missing or bad model is read and
    // reported once, and later requests get null at once.
    m_entries.push_back(std::make_unique<Entry>());
    e = m_entries.back().get();
    e->nameId = nameId;
    e->model.reset(Load(nameId, *e));
  }
  if (!e->model) return nullptr;
  ++e->refs;
  return e->model.get();
}

// Matches by pointer, so a model that is not in the cache, such as the empty fallback, is left
// alone.
void ModelFileManager::AddRef(RenderModel* model) {
  for (auto& e : m_entries)
    if (e->model.get() == model) ++e->refs;
}

// Models stay loaded while the manager lives: the demo data's are few and small.
void ModelFileManager::Release(RenderModel* model) {
  // The count stops at 0, and reaching 0 frees nothing.
  for (auto& e : m_entries)
    if (e->model.get() == model && e->refs > 0) --e->refs;
}

// The reference is given back at once, so the caller owns none. The pointer stays valid because
// Release unloads nothing. Without the file, an empty model that has only its name is returned.
RenderModel* ModelFileManager::Fallback() {
  if (RenderModel* m = GetModel(m_emptyFallback.name, true)) {
    Release(m);
    return m;
  }
  return &m_emptyFallback;
}

void ModelFileManager::InstallDefault() {
  // A manager that is already installed stays, and s_default then remains null, so RemoveDefault
  // does nothing.
  if (ModelManager::Get()) return;
  s_default = new ModelFileManager();
  ModelManager::Set(s_default);
}

void ModelFileManager::RemoveDefault() {
  if (!s_default) return;
  // Unregisters the manager before deleting it, and only if it is still the current one; another
  // that was set meanwhile is left in place.
  if (ModelManager::Get() == s_default) ModelManager::Set(nullptr);
  delete s_default;
  s_default = nullptr;
}
