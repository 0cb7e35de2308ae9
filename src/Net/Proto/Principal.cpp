/*
 * Names a principal for display and converts it to and from a Dict and a bit stream. Both readers
 * reset the object first and check that pt and at lie in 1..3 before using the other fields. Write
 * and Read must keep the same field order, because the stream carries no field names.
 */
#include "Net/Proto/Principal.h"

#include <cstring>

#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace {

bool InRange(i64 v) { return v >= 1 && v <= 3; }

// Folds a failed text read into m_allReadOk, so Read can judge all its fields by that one flag at
// the end.
bool ReadText(BitStream& stream, StaticString<63>& out) {
  char buffer[Principal::kTextLimit];
  const bool ok = stream.ReadCString(buffer, Principal::kTextLimit);
  out.Assign(buffer, static_cast<u32>(std::strlen(buffer)));
  if (!ok) stream.m_allReadOk = false;
  return ok;
}

}  // namespace

StaticString<255> Principal::GetName() const {
  StaticString<255> out;
  if (pt == 1 || pt == 2) {
    if (netObjId.objId.IsServerObject())
      out = netObjId.objId.ToString().View();
    else
      out = netObjId.ToString().View();
  } else if (pt == 3) {
    // A user is named by sub; altName helps only when sub is empty and at is 2.
    if (sub.Length() != 0)
      out = sub.View();
    else if (at == 2 && altName.len != 0)
      out = altName;
    else
      out = "[broken_principal]";
  } else {
    out = "[unknown_principal]";
  }
  return out;
}

void Principal::WriteToDict(Dict& dict) const {
  dict.SetInt("pt", pt);
  dict.SetInt("at", at);
  if (!netObjId.objId.IsZero()) dict.SetString("netObjId", netObjId.ToString().View());
  dict.SetSharedString("role", role);
  if (iss.Length() != 0) dict.SetString("iss", iss.View());
  if (sub.Length() != 0) dict.SetString("sub", sub.View());
}

void Principal::ReadFromDict(const Dict& dict) {
  Reset();
  const i64 p = dict.GetInt64("pt", 0), a = dict.GetInt64("at", 0);
  // The check runs on the 64-bit values, before narrowing: 4294967297 would otherwise become 1 and
  // pass.
  if (!InRange(p) || !InRange(a)) return;
  pt = i32(p);
  at = i32(a);
  const char* text = dict.GetString("netObjId", "");
  netObjId.Parse(StringView(text ? text : ""));
  dict.TryGetSharedString("role", role);
  text = dict.GetString("iss", "");
  iss = text ? text : "";
  text = dict.GetString("sub", "");
  sub = text ? text : "";
}

void Principal::Write(BitStream& stream) const {
  // Only a principal of known kinds has a form; any other goes out as none, a single 0.
  if (!InRange(pt) || !InRange(at)) {
    stream.WriteU8(0);
    return;
  }
  stream.WriteU8(u8(pt));
  stream.WriteU8(u8(at));
  stream.WriteCString(role.c_str(), role.Length());
  // pt 3 sends iss and sub and no netObjId; the other kinds send netObjId, with iss only when at
  // is 2.
  if (pt == 3) {
    stream.WriteCString(iss.c_str(), iss.Length());
    stream.WriteCString(sub.c_str(), sub.Length());
  } else {
    netObjId.Write(stream);
    if (at == 2) stream.WriteCString(iss.c_str(), iss.Length());
  }
}

bool Principal::Read(BitStream& stream) {
  Reset();
  // The flag is raised for the time of this read so that it tells about this principal alone. On
  // the way out it is combined with the earlier value, so an older failure of the stream is not
  // lost.
  const bool startOk = stream.m_allReadOk;
  stream.m_allReadOk = true;
  Principal p;
  p.pt = stream.ReadU8Value();
  // A single 0 is a valid absent principal: the read succeeds and the object stays reset.
  if (stream.m_allReadOk && p.pt == 0) {
    stream.m_allReadOk = startOk;
    return true;
  }
  if (stream.m_allReadOk) p.at = stream.ReadU8Value();
  if (stream.m_allReadOk && (!InRange(p.pt) || !InRange(p.at))) {
    // Nothing tells where the fields after an unknown kind begin: the message cannot be read.
    stream.m_lastReadOK = false;
    stream.m_allReadOk = false;
    return false;
  }
  {
    char buffer[kTextLimit];
    buffer[0] = 0;
    if (!stream.ReadCString(buffer, kTextLimit)) stream.m_allReadOk = false;
    p.role = SharedString::FromText(buffer, static_cast<u32>(std::strlen(buffer)));
  }
  if (p.pt == 3) {
    ReadText(stream, p.iss);
    ReadText(stream, p.sub);
  } else {
    p.netObjId.Read(stream);
    if (p.at == 2) ReadText(stream, p.iss);
  }
  const bool ok = stream.m_allReadOk;
  stream.m_allReadOk = startOk && ok;
  // The fields were gathered in p, so a read that fails halfway leaves nothing of them in this
  // object.
  if (ok) *this = std::move(p);
  return ok;
}
