/*
 * Converts peer and object addresses to and from text, bit streams and Dict values, and declares
 * their layouts to the type registry. Object text goes through two process-wide hooks: formatting
 * has a built-in fallback, parsing has none. NetObjID builds its forms from those of PeerID and
 * ObjID, so a change to either one's encoding changes NetObjID's as well. The hooks are plain
 * globals without locking, so they must be set before other threads use them.
 */
#include "Net/Proto/ProtoIds.h"

#include <cstring>

#include <cstddef>

#include "Core/Reflection/TypeRegistry.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace {
ObjIDFormatter g_formatter = nullptr;

// The three address types by name, for record readers elsewhere. NetObjID is 24 bytes here (the
// peer handle is not packed against the object id), so its field offsets are its own.
TypeInfo* DeclarePeerID(TypeRegistry& reg) {
  const TypeKey self = TypeKey::Make("PeerID", sizeof(PeerID));
  const FieldDecl fields[] = {FieldDecl::Make("id", offsetof(PeerID, id), TypeKey::Make("SharedString", 8), self)};
  TypeInfo* t = reg.FindOrCreate(self);
  t->SetFields(fields, 1, reg);
  return t;
}
TypeInfo* DeclareObjID(TypeRegistry& reg) {
  const TypeKey self = TypeKey::Make("ObjID", sizeof(ObjID));
  // The literal offsets hold because ObjID is packed: id64 directly follows the two bytes of
  // idType.
  const FieldDecl fields[] = {FieldDecl::Make("idType", 0, TypeKey::Make("uint16_t", 2), self),
                              FieldDecl::Make("id64", 2, TypeKey::Make("uint64_t", 8), self)};
  TypeInfo* t = reg.FindOrCreate(self);
  t->SetFields(fields, 2, reg);
  return t;
}
TypeInfo* DeclareNetObjID(TypeRegistry& reg) {
  const TypeKey self = TypeKey::Make("NetObjID", sizeof(NetObjID));
  const FieldDecl fields[] = {
      FieldDecl::Make("peerId", offsetof(NetObjID, peerId), TypeKey::Make("PeerID", sizeof(PeerID)), self),
      FieldDecl::Make("objId", offsetof(NetObjID, objId), TypeKey::Make("ObjID", sizeof(ObjID)), self)};
  TypeInfo* t = reg.FindOrCreate(self);
  t->SetFields(fields, 2, reg);
  return t;
}
// Each key must match the one its declare function builds, in both name and size.
TypeDeclaration s_peerIdType(&DeclarePeerID, TypeKey::Make("PeerID", sizeof(PeerID)));
TypeDeclaration s_objIdType(&DeclareObjID, TypeKey::Make("ObjID", sizeof(ObjID)));
TypeDeclaration s_netObjIdType(&DeclareNetObjID, TypeKey::Make("NetObjID", sizeof(NetObjID)));

ObjIDParser g_parser = nullptr;
constexpr u32 kPeerTextLimit = 2048;
}  // namespace

// Sets both hooks together; a null formatter brings back the default text, and a null parser makes
// ParseText fail.
void SetObjIDTextHooks(ObjIDFormatter formatter, ObjIDParser parser) {
  g_formatter = formatter;
  g_parser = parser;
}

bool HasObjIDFormatter() { return g_formatter != nullptr; }

void FormatObjIDDefault(const ObjID& id, ProtoIdText& out) {
  // The type prints in hex without padding and the id in decimal: type 0x4001 with id 12 gives
  // "0x4001:12". The cast matches %llu where u64 is a different type.
  out.Format("0x%hx:%llu", id.idType, static_cast<unsigned long long>(id.id64));
}

// ---- PeerID

PeerID PeerID::Read(BitStream& stream) {
  char buffer[kPeerTextLimit];
  // Both stream flags are set here so that the caller can tell a failed read from a peer whose
  // text is empty.
  if (!stream.ReadCString(buffer, kPeerTextLimit)) {
    stream.m_lastReadOK = false;
    stream.m_allReadOk = false;
    return PeerID();
  }
  return PeerID(SharedString::FromText(buffer, static_cast<u32>(std::strlen(buffer))));
}

PeerID PeerID::FromDict(const Dict& dict, const char* key) {
  PeerID p;
  dict.TryGetSharedString(SharedStringKey(key), p.id);
  return p;
}

// ---- ObjID

ProtoIdText ObjID::ToString() const {
  ProtoIdText out;
  if (g_formatter)
    g_formatter(*this, out);
  else
    FormatObjIDDefault(*this, out);
  return out;
}

// Zero bytes of id64 are left out. For 0x10005 the bytes are 05 00 01, so the mask is 5 and 05 and
// 01 follow, five bytes in all with idType. A zero id takes three bytes.
void ObjID::Write(BitStream& stream) const {
  stream.WriteU16(idType);
  const u64 v = id64;
  u8 mask = 0;
  for (u32 i = 0; i < 8; ++i)
    if ((v >> (8 * i)) & 0xFF) mask |= u8(1u << i);
  stream.WriteU8(mask);
  for (u32 i = 0; i < 8; ++i)
    if (mask & (1u << i)) stream.WriteU8(u8(v >> (8 * i)));
}

void ObjID::Read(BitStream& stream) {
  idType = stream.ReadU16Value();
  const u8 mask = stream.ReadU8Value();
  u64 v = 0;
  // Must walk the bits in the same low-to-high order as Write; bytes whose bit is clear stay zero.
  for (u32 i = 0; i < 8; ++i)
    if (mask & (1u << i)) v |= u64(stream.ReadU8Value()) << (8 * i);
  id64 = v;
}

// Stores the ToString text, so reading it back needs a parser hook that accepts the formatter's
// output.
void ObjID::WriteToDict(Dict& dict, const char* key) const { dict.SetString(SharedStringKey(key), ToString().View()); }

void ObjID::ReadFromDict(const Dict& dict, const char* key) {
  const char* text = dict.GetString(SharedStringKey(key), "");
  // The result is ignored: a missing or refused text leaves this id zero, not at its former value.
  ParseText(StringView(text ? text : ""), *this);
}

bool ObjID::ParseText(StringView text, ObjID& out) {
  out = ObjID();
  // The parser fills a separate object, so anything it wrote before refusing the text does not
  // reach out.
  ObjID parsed;
  if (!g_parser || !g_parser(text, parsed)) return false;
  out = parsed;
  return true;
}

void ObjID::ToDictValue(DictValue& out) const { out.SetString(ToString().View()); }

// ---- NetObjID

ProtoIdText NetObjID::ToString() const {
  ProtoIdText out = objId.ToString();
  out.Append('@');
  out.Append(peerId.id.View());
  return out;
}

bool NetObjID::Parse(StringView text) {
  const char* at = nullptr;
  // Scans the whole text before assigning anything, so "a@b@c" fails with the target unchanged.
  for (u32 i = 0; i < text.len; ++i) {
    if (text.ptr[i] != '@') continue;
    if (at) return false;  // a second separator
    at = text.ptr + i;
  }
  if (!at) return false;
  const StringView objText(text.ptr, static_cast<u32>(at - text.ptr));
  // For "0x1:2@p1" the separator is at index 5 of 8 characters, leaving 8 - 5 - 1 = 2 for the
  // peer. Either part may be empty.
  const StringView peerText(at + 1, static_cast<u32>(text.ptr + text.len - at - 1));
  if (g_parser) {
    // A text the parser refuses names no object: the zero id, never the one held before.
    ObjID parsed;
    objId = g_parser(objText, parsed) ? parsed : ObjID();
  }
  peerId = PeerID(peerText);
  return true;
}

// The peer goes first, and Read depends on that order.
void NetObjID::Write(BitStream& stream) const {
  stream.WriteCString(peerId.id.c_str(), peerId.id.Length());
  objId.Write(stream);
}

void NetObjID::Read(BitStream& stream) {
  peerId = PeerID::Read(stream);
  objId.Read(stream);
}
