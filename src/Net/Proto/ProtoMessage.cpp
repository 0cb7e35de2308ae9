/*
 * Moves a message's routing header into and out of a bit stream or a dictionary. The stream
 * carries no field names, so Write and Read must keep the same order and flag bits.
 */
#include "Net/Proto/ProtoMessage.h"

#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"

void ProtoMessage::Write(BitStream& stream) const {
  const bool hasSrc = src.IsPresent();
  stream.WriteU8(u8((hasSrc ? 1 : 0) | (rid != 0 ? 2 : 0)));
  dest.Write(stream);
  if (hasSrc) src.Write(stream);
  if (rid != 0) stream.WriteUInt32(rid);
}

void ProtoMessage::Read(BitStream& stream) {
  const u8 flags = stream.ReadU8Value();
  dest.Read(stream);
  // Without the flag src is cleared, so a message object that is read into again doesn't keep an
  // earlier sender.
  if (flags & 1)
    src.Read(stream);
  else
    src.Reset();
  rid = (flags & 2) ? stream.ReadUInt32Value() : 0;
}

void ProtoMessage::WriteToDict(Dict& dict) const {
  dict.SetString("_dest", dest.ToString().View());
  if (src.IsPresent()) dict.SetString("_src", src.ToString().View());
  // The 32-bit value sign-extended: an answer's id (bit 31 set) reads as a negative number.
  if (rid != 0) dict.SetInt64("_rid", i64(i32(rid)));
}

void ProtoMessage::ReadFromDict(const Dict& dict) {
  const char* text = dict.GetString("_dest", nullptr);
  if (text)
    dest.Parse(StringView(text));
  else
    dest.Reset();
  text = dict.GetString("_src", nullptr);
  if (text)
    src.Parse(StringView(text));
  else
    src.Reset();
  // The cast undoes the sign extension: -2147483643 becomes 0x80000005 again, the answer to
  // request 5.
  rid = u32(dict.GetInt64("_rid", 0));
}
