// Addresses of service traffic: `PeerID` (which process), `ObjID` (which object or service) and
// `NetObjID` (both), with their text, bit-stream and Dict forms.
//
// Text: an ObjID prints as "0x%hx:%llu" unless the application installed a formatter hook; text turns
// back into an ObjID only through the parser hook (without one it stays all zero). A NetObjID prints as
// "<objId>@<peerId>" into a 256-byte fixed string, so at most 255 characters are kept.
// Bit stream: peer text, u16 idType, a mask byte with bit i set for each non-zero byte i of id64
// (little-endian), then those bytes in order; a failed read marks the stream failed and leaves zeros.
// Hooks are process-wide and installed once at start-up on the main thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/SharedString.h"

class BitStream;
class Dict;
class DictValue;

// A 256-byte fixed string: 255 characters and the terminator.
using ProtoIdText = StaticString<255>;

struct PeerID {
  SharedString id;

  PeerID() = default;
  explicit PeerID(const char* text) : id(text) {}
  explicit PeerID(StringView text) : id(text) {}
  explicit PeerID(SharedString s) : id(std::move(s)) {}

  bool IsValid() const { return !id.Empty(); }
  const char* c_str() const { return id.c_str(); }
  u32 Hash() const { return id.Hash(); }
  void Reset() { id.Reset(); }
  friend bool operator==(const PeerID& a, const PeerID& b) { return a.id == b.id; }

  // The text part alone, read into a 2048-byte buffer and interned.
  static PeerID Read(BitStream& stream);
  static PeerID FromDict(const Dict& dict, const char* key);
};

struct PeerIDHasher {
  u64 operator()(const PeerID& p) const { return p.Hash(); }
};

#pragma pack(push, 1)
struct ObjID {
  u16 idType = 0;
  u64 id64 = 0;

  static constexpr u16 kServiceLimit = 0x4000;  // below: a service id
  static constexpr u16 kTypeHashMask = 0x3FFF;
  static constexpr u16 kMaxRoutableType = 0xBFFF;

  bool IsZero() const { return idType == 0 && id64 == 0; }
  // Bit 14 set and bit 15 clear: a server-object class.
  bool IsServerObject() const { return (idType & 0xC000) == 0x4000; }
  friend bool operator==(const ObjID& a, const ObjID& b) { return a.idType == b.idType && a.id64 == b.id64; }

  ProtoIdText ToString() const;
  void Write(BitStream& stream) const;
  void Read(BitStream& stream);
  void WriteToDict(Dict& dict, const char* key) const;
  void ReadFromDict(const Dict& dict, const char* key);
  void ToDictValue(DictValue& out) const;
  // The text through the parser hook: false, out all zero, without a hook or for a text it refuses.
  static bool ParseText(StringView text, ObjID& out);
};
#pragma pack(pop)
static_assert(sizeof(ObjID) == 10);

// The full address of an object: which peer holds it and which object it is.
struct NetObjID {
  PeerID peerId;
  ObjID objId;

  bool IsPresent() const { return peerId.IsValid() || !objId.IsZero(); }
  void Reset() {
    peerId.Reset();
    objId = ObjID();
  }
  friend bool operator==(const NetObjID& a, const NetObjID& b) { return a.peerId == b.peerId && a.objId == b.objId; }

  ProtoIdText ToString() const;
  // Exactly one "@": object text before it (through the parser hook; the zero id when the hook refuses
  // it, kept as it was without a hook), peer after it. False, target unchanged, for any other text.
  bool Parse(StringView text);
  void Write(BitStream& stream) const;
  void Read(BitStream& stream);
};

// Hooks of the ObjID text form. The formatter writes the text into out (cut at its capacity); the
// parser returns false for a text it does not take.
using ObjIDFormatter = void (*)(const ObjID& id, ProtoIdText& out);
using ObjIDParser = bool (*)(StringView text, ObjID& out);
void SetObjIDTextHooks(ObjIDFormatter formatter, ObjIDParser parser);
// The text of an ObjID without the formatter hook: "0x%hx:%llu".
void FormatObjIDDefault(const ObjID& id, ProtoIdText& out);
bool HasObjIDFormatter();
