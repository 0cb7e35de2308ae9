// Codes one record against the previous copy of the same record (its baseline).
//
// For every field the coder reads the old value from baselineStream in step, sends a 0 bit when it
// is unchanged or a 1 bit and the new value (for fixed-width integers the difference new - old), and
// copies the value in plain form into copyStream, which becomes the next baseline. The reader repeats
// the same steps and must build a copy identical bit for bit to the writer's (for script tables: the
// same entries and length, in the order each side's interpreter walks them). Without a baseline (no
// baselineStream, or noBaseline set by the owner or by a changed sticky field) fields travel in plain
// form. Booleans always travel as their bit.
//
// The owner sets the streams, clears the flags for each record and checks `changed` and `failed`
// after it. The coder owns none of the streams. One thread per record.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Math/Transform.h"

class ScriptTable;
class String;

class BitStreamDelta {
 public:
  BitStreamDelta() = default;
  BitStreamDelta(BitStream* baseline, BitStream* copy, BitStream* out, BitStream* in)
      : baselineStream(baseline), copyStream(copy), outStream(out), inStream(in) {}

  // ---- Writers (outStream must be set).
  void WriteBits(u32 v, u32 n);
  void WriteBool(bool v);
  void WriteU8(u8 v);
  // A change also switches the rest of the record to plain form.
  void WriteU8Sticky(u8 v);
  void WriteU16(u16 v);
  void WriteUInt32(u32 v);
  void WriteDelta64(u64 v);
  void Write48(u64 v);
  void WriteVarUInt32(u32 v);
  void WriteFloat(f32 v);
  void WriteVec3(const Vec3& v);
  void WriteBytes(const void* p, u32 length);
  void WriteCString(const char* text, u32 length);
  // x in [-1, 1] as 0..254; 0.0 is 127.
  void WriteUnitFloatU8(f32 x);
  // A script table (an empty handle or a value that is not a table stands for an empty table):
  // with a baseline a changed bit and, when set, the difference from `sys.GetTableDiff` in the
  // script-table form; without one the whole table. The table is taken as it arrives (numbers as
  // 32-bit floats, texts cut to 255 bytes), so that both copies hold the same table and a value the
  // form cannot carry exactly does not count as a change on every record. A difference the script
  // cannot compute is logged there and sent as no change; so is one that removes a number key the
  // float form cannot carry exactly (past 2^24), with an ERROR. Needs the script system.
  void WriteScriptTable(const ScriptTable& table);
  // The quick way of a whole record that did not change. `plain` holds its plain form, `bits` long,
  // laid out as a stream's bytes (the bits the record takes without a baseline). When the baseline's
  // next bits are the same they are consumed, the copy takes them and the answer is true: every
  // field equals its baseline, and the owner then writes to outStream what the fields write against
  // an equal baseline (a 0 bit each, a boolean its own bit). Otherwise, also without a baseline or a
  // copy, nothing moved and the owner writes the fields one by one.
  bool TakeUnchangedRecord(const u8* plain, u32 bits);

  // ---- Readers (the rebuilt value; on failure what was read, with `failed` set).
  u32 ReadBits(u32 n);
  bool ReadBool();
  u8 ReadU8();
  u8 ReadU8Sticky();
  u16 ReadU16();
  u32 ReadUInt32();
  u64 Read64();
  u64 Read48();
  u32 ReadVarUInt32();
  f32 ReadFloat();
  Vec3 ReadVec3();
  // False when this field failed.
  bool ReadBytes(void* p, u32 length);
  // dst keeps at most maxLen - 1 characters and is always zero-terminated.
  bool ReadCString(char* dst, u32 maxLen);
  // The whole string into out, sized to the text this field delivers; false when the field failed
  // (out then keeps what was read).
  bool ReadString(String& out);

  // out becomes the rebuilt table, a new table of the script system's state (an unchanged one is
  // the baseline's). False when this field failed, also when `sys.ApplyTableDiff` could not apply a
  // difference: out then holds the baseline's table and the record must be thrown away.
  bool ReadScriptTable(ScriptTable& out);

  // Decoding readers over the kinds above.
  f32 ReadUnitFloatU8();
  f32 ReadScaledU8(f32 max);
  f32 ReadRangeU8(f32 min, f32 max);
  f32 ReadScaledU16(f32 max);
  f32 ReadRangeU16(f32 min, f32 max);
  Vec3 ReadNormalizedVec();
  Vec3 ReadShortVec3ex();
  Quat ReadQuaternion32();
  Vec3 ReadDirectionSpherical();

  // The shared failure step of the readers: logs at FATAL and sets `failed`.
  void OnReadFailed();
  void OnWriteFailed();

  bool UsesBaseline() const { return baselineStream && !noBaseline; }

  BitStream* baselineStream = nullptr;
  BitStream* copyStream = nullptr;
  BitStream* outStream = nullptr;
  BitStream* inStream = nullptr;
  bool changed = false;
  bool noBaseline = false;
  bool failed = false;

 private:
  // Copies the bits a string read consumed from `from`, so both sides copy the same bytes.
  void CopyRange(const BitStream& from, u32 start);
};
