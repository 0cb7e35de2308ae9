// Service messages described as data: each body is a plain struct with a table of field rows (key and
// coders), each message class is `SOTableMessage<Def>` over such a body, and each message set is a table
// of message rows served by `SOMessageSet`. Adding a set is adding rows: the names, the id and name
// lookups, the create switch, the pools and both coders come from the tables.
//
// Field coders by member type: i32 (32 bits), ErrorCode (32 bits, GENERIC when a Dict lacks it), i64 (64 bits), u8 (8
// bits), u16 (16 bits), bool (1 bit, Dict integer 0/1), f32, String (text), SharedString (interned text), Dict
// (dictionary writer), DictValue (one tagged value), Vector<i64>, Vector<u8>, Vector<u16>, Vector<SharedString>
// (compact count, then the elements), ObjID and NetObjID (their own bit forms; in a Dict their text forms, read
// back only through the installed id parser), Vector<ObjID> (compact count, then the ids; a Dict array of
// texts), Principal, SOEnumText (an enumeration carried as its names), any record with
// `static SOFieldTable Fields()` and Vector of such records.
//
// A count read from the wire is refused, and the stream marked failed, when the bits still unread could
// not hold that many of the smallest element; so no list is sized beyond what the input holds.
// Main thread only, like the messages themselves.
#pragma once
#include <new>
#include <type_traits>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/ErrorCode.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "Net/Proto/Principal.h"
#include "Net/Proto/ProtoMessage.h"
#include "Net/Proto/ProtoServer.h"

class BitStream;

enum class SOFieldKind : u8 {
  I32,
  ERROR_CODE,
  I64,
  U8,
  U16,
  BOOL,
  F32,
  TEXT,
  SHARED_TEXT,
  DICT,
  VALUE,
  LIST_I64,
  LIST_U8,
  LIST_SHARED_TEXT,
  LIST_U16,
  OBJ_ID,
  ADDRESS,
  LIST_OBJ_ID,
  PRINCIPAL,
  ENUM_TEXT,
  RECORD,
  RECORD_LIST,
  // Kinds of the per-field wrappers (SOFieldCodecs.h).
  COMPACT,      // an unsigned integer in the compact count form
  FLAT_RECORD,  // a record whose Dict keys sit beside the message's own
  FIXED_ARRAY,  // exactly `count` elements, no count on the wire
  CAPPED_LIST,  // a counted list that keeps at most `count` elements
  ID_TEXT,      // a 64-bit id, also read from the digits before "@" of a text
  ITEM_TEXT,    // an item reference: its own bits, its text in a Dict
};

struct SOFieldTable;

// One body field: its Dict key and its coders over the body's address.
struct SOFieldRow {
  const char* key;
  SOFieldKind kind;
  const SOFieldTable* (*record)();  // the record's table for RECORD and RECORD_LIST, else null
  void (*write)(const void* body, BitStream& stream);
  void (*read)(void* body, BitStream& stream);
  void (*toDict)(const void* body, Dict& dict, const char* key);
  void (*fromDict)(void* body, const Dict& dict, const char* key);
  // Wrapper rows: the fixed or kept element count, the row of one element (over the element's address),
  // the fewest wire bits when the kind alone does not tell them, and the coder's identity (equal for
  // fields coded alike, so equal types give equal bits).
  u32 count = 0;
  const SOFieldRow* (*element)() = nullptr;
  u32 (*minBits)() = nullptr;
  const void* codec = nullptr;
};

struct SOFieldTable {
  const SOFieldRow* rows = nullptr;
  u32 count = 0;
  // Fewest bits the fields can take on the wire; the cap of record list counts.
  u32 minBits = 0;
};

void SOWriteFields(const SOFieldTable& table, const void* body, BitStream& stream);
void SOReadFields(const SOFieldTable& table, void* body, BitStream& stream);
void SOWriteFieldsToDict(const SOFieldTable& table, const void* body, Dict& dict);
void SOReadFieldsFromDict(const SOFieldTable& table, void* body, const Dict& dict);
u32 SOMinBits(const SOFieldRow* rows, u32 count);

// A list count from the stream, 0 with the stream marked failed when it cannot be read or exceeds
// what the unread bits could hold at minElementBits each.
u32 SOReadListCount(BitStream& stream, u32 minElementBits);

// Coders per member type.
template <class T, class = void>
struct SOCodec;

#define SO_DECLARE_CODEC(Type, Kind)                               \
  template <>                                                      \
  struct SOCodec<Type> {                                           \
    static constexpr SOFieldKind kKind = SOFieldKind::Kind;        \
    static void Write(const Type& v, BitStream& s);                \
    static void Read(Type& v, BitStream& s);                       \
    static void ToDict(const Type& v, Dict& d, const char* key);   \
    static void FromDict(Type& v, const Dict& d, const char* key); \
    static const SOFieldTable* Record() { return nullptr; }        \
  }
SO_DECLARE_CODEC(i32, I32);
SO_DECLARE_CODEC(ErrorCode, ERROR_CODE);
SO_DECLARE_CODEC(i64, I64);
SO_DECLARE_CODEC(u8, U8);
SO_DECLARE_CODEC(u16, U16);
SO_DECLARE_CODEC(bool, BOOL);
SO_DECLARE_CODEC(f32, F32);
SO_DECLARE_CODEC(String, TEXT);
SO_DECLARE_CODEC(SharedString, SHARED_TEXT);
SO_DECLARE_CODEC(Dict, DICT);
SO_DECLARE_CODEC(DictValue, VALUE);
SO_DECLARE_CODEC(Vector<i64>, LIST_I64);
SO_DECLARE_CODEC(Vector<u8>, LIST_U8);
SO_DECLARE_CODEC(Vector<SharedString>, LIST_SHARED_TEXT);
SO_DECLARE_CODEC(Vector<u16>, LIST_U16);
SO_DECLARE_CODEC(ObjID, OBJ_ID);
SO_DECLARE_CODEC(NetObjID, ADDRESS);
SO_DECLARE_CODEC(Vector<ObjID>, LIST_OBJ_ID);
SO_DECLARE_CODEC(Principal, PRINCIPAL);
#undef SO_DECLARE_CODEC

// A text of at most N characters: longer texts are cut at N in both forms.
void SOWriteFixedText(const char* text, u32 length, BitStream& s);
void SOReadFixedText(char* buffer, u32 capacity, BitStream& s);
const char* SOFixedTextFromDict(const Dict& d, const char* key);

template <u32 N>
struct SOCodec<StaticString<N>> {
  static constexpr SOFieldKind kKind = SOFieldKind::TEXT;
  static void Write(const StaticString<N>& v, BitStream& s) { SOWriteFixedText(v.c_str(), v.Length(), s); }
  static void Read(StaticString<N>& v, BitStream& s) {
    char buffer[N + 1];
    buffer[0] = 0;
    SOReadFixedText(buffer, N + 1, s);
    v = buffer;
  }
  static void ToDict(const StaticString<N>& v, Dict& d, const char* key) {
    d.SetString(SharedStringKey(key), StringView(v.c_str(), v.Length()));
  }
  static void FromDict(StaticString<N>& v, const Dict& d, const char* key) { v = SOFixedTextFromDict(d, key); }
  static const SOFieldTable* Record() { return nullptr; }
};

// An enumeration carried as text: the names of the value (of the set flags, joined by "|") in both
// forms; a text that names nothing reads as 0. Info is a function returning the enumeration's EnumInfo.
template <const EnumInfo& (*Info)()>
struct SOEnumText {
  i32 value = 0;
};

void SOWriteEnumText(const EnumInfo& info, i32 value, BitStream& s);
void SOReadEnumText(const EnumInfo& info, i32& value, BitStream& s);
void SOEnumTextToDict(const EnumInfo& info, i32 value, Dict& d, const char* key);
void SOEnumTextFromDict(const EnumInfo& info, i32& value, const Dict& d, const char* key);

template <const EnumInfo& (*Info)()>
struct SOCodec<SOEnumText<Info>> {
  static constexpr SOFieldKind kKind = SOFieldKind::ENUM_TEXT;
  static void Write(const SOEnumText<Info>& v, BitStream& s) { SOWriteEnumText(Info(), v.value, s); }
  static void Read(SOEnumText<Info>& v, BitStream& s) { SOReadEnumText(Info(), v.value, s); }
  static void ToDict(const SOEnumText<Info>& v, Dict& d, const char* key) { SOEnumTextToDict(Info(), v.value, d, key); }
  static void FromDict(SOEnumText<Info>& v, const Dict& d, const char* key) {
    SOEnumTextFromDict(Info(), v.value, d, key);
  }
  static const SOFieldTable* Record() { return nullptr; }
};

// A record: its own fields in order; in a Dict a nested object (read from an empty one when the key
// holds no object, so every field takes its default).
template <class R>
struct SOCodec<R, std::void_t<decltype(R::Fields())>> {
  static constexpr SOFieldKind kKind = SOFieldKind::RECORD;
  static void Write(const R& v, BitStream& s) { SOWriteFields(R::Fields(), &v, s); }
  static void Read(R& v, BitStream& s) { SOReadFields(R::Fields(), &v, s); }
  static void ToDict(const R& v, Dict& d, const char* key) {
    SOWriteFieldsToDict(R::Fields(), &v, d.GetOrAddDict(SharedStringKey(key)));
  }
  static void FromDict(R& v, const Dict& d, const char* key) {
    const Dict* nested = d.FindDict(SharedStringKey(key));
    const Dict empty;
    SOReadFieldsFromDict(R::Fields(), &v, nested ? *nested : empty);
  }
  static const SOFieldTable* Record() { return &R::Fields(); }
};

void SOWriteListCount(BitStream& s, u32 count);
void SOReleasePoolIfUnused(ObjectPool& pool, const char* messageName);

// A counted list of records: the count, then each record, on the wire; in a Dict an array of objects
// (an element that is no object reads as an empty one, so it takes every default). L is a list of R
// with Size, [], Clear, Reserve and EmplaceBack.
template <class L, class R>
struct SORecordListCodec {
  static constexpr SOFieldKind kKind = SOFieldKind::RECORD_LIST;
  static void Write(const L& v, BitStream& s) {
    SOWriteListCount(s, v.Size());
    for (u32 i = 0; i < v.Size(); ++i) SOWriteFields(R::Fields(), &v[i], s);
  }
  static void Read(L& v, BitStream& s) {
    v.Clear();
    const SOFieldTable& table = R::Fields();
    const u32 n = SOReadListCount(s, table.minBits ? table.minBits : 1);
    v.Reserve(n);
    for (u32 i = 0; i < n; ++i) SOReadFields(table, &v.EmplaceBack(), s);
  }
  static void ToDict(const L& v, Dict& d, const char* key) {
    DictArray& out = d.GetOrAddArray(SharedStringKey(key));
    out.Clear();
    for (u32 i = 0; i < v.Size(); ++i) SOWriteFieldsToDict(R::Fields(), &v[i], out.Append().MakeDict());
  }
  static void FromDict(L& v, const Dict& d, const char* key) {
    v.Clear();
    const DictArray* in = d.FindArray(SharedStringKey(key));
    if (!in) return;
    v.Reserve(in->Size());
    const Dict empty;
    for (const DictValue& e : *in) {
      const Dict* obj = e.AsDict();
      SOReadFieldsFromDict(R::Fields(), &v.EmplaceBack(), obj ? *obj : empty);
    }
  }
  static const SOFieldTable* Record() { return &R::Fields(); }
};

template <class R>
struct SOCodec<Vector<R>, std::void_t<decltype(R::Fields())>> : SORecordListCodec<Vector<R>, R> {};

template <class C>
struct SOCodecId {
  static constexpr char kId = 0;
};

// The coder that decides a coder's bits: a wrapper that only changes the Dict form names it as
// `WireCodec`, so its rows share the identity of the plain coder.
template <class C>
struct SOWireCodecOf {
  using Type = C;
};
template <class C>
requires requires { typename C::WireCodec; }
struct SOWireCodecOf<C> {
  using Type = typename SOWireCodecOf<typename C::WireCodec>::Type;
};

// What a coder tells a row beyond its four functions; wrappers may add kCount, Element() and MinBits().
template <class C>
constexpr u32 SOCodecCount() {
  if constexpr (requires { C::kCount; })
    return C::kCount;
  else
    return 0;
}
template <class C>
constexpr auto SOCodecElement() -> const SOFieldRow* (*)() {
  if constexpr (requires { C::Element(); })
    return &C::Element;
  else
    return nullptr;
}
template <class C>
constexpr auto SOCodecMinBits() -> u32 (*)() {
  if constexpr (requires { C::MinBits(); })
    return &C::MinBits;
  else
    return nullptr;
}

template <class T>
struct SOMemberType;
template <class B, class T>
struct SOMemberType<T B::*> {
  using Body = B;
  using Type = T;
};

// Whether the Dict has the key.
bool SODictHas(const Dict& d, const char* key);

// The values a new body holds.
template <class B>
const B& SONewBody() {
  static const B body{};
  return body;
}

// The accessors of a member P through the coder C. An error code whose key is missing takes the value
// of a new body: GENERIC in answers (a missing outcome is never a success), OK where the body says so.
template <auto P, class C = SOCodec<typename SOMemberType<decltype(P)>::Type>>
struct SOMember {
  using B = typename SOMemberType<decltype(P)>::Body;
  static void Write(const void* b, BitStream& s) { C::Write(static_cast<const B*>(b)->*P, s); }
  static void Read(void* b, BitStream& s) { C::Read(static_cast<B*>(b)->*P, s); }
  static void ToDict(const void* b, Dict& d, const char* k) { C::ToDict(static_cast<const B*>(b)->*P, d, k); }
  static void FromDict(void* b, const Dict& d, const char* k) {
    if constexpr (std::is_same_v<C, SOCodec<ErrorCode>>) {
      if (!SODictHas(d, k)) {
        static_cast<B*>(b)->*P = SONewBody<B>().*P;
        return;
      }
    }
    C::FromDict(static_cast<B*>(b)->*P, d, k);
  }
  static const SOFieldTable* Record() { return C::Record(); }
};

template <class C>
constexpr SOFieldRow SOCodecRow(const char* key, void (*write)(const void*, BitStream&),
                                void (*read)(void*, BitStream&), void (*toDict)(const void*, Dict&, const char*),
                                void (*fromDict)(void*, const Dict&, const char*), const SOFieldTable* (*record)()) {
  return SOFieldRow{key,
                    C::kKind,
                    record,
                    write,
                    read,
                    toDict,
                    fromDict,
                    SOCodecCount<C>(),
                    SOCodecElement<C>(),
                    SOCodecMinBits<C>(),
                    &SOCodecId<typename SOWireCodecOf<C>::Type>::kId};
}

// A row for the member P under the Dict key, coded by the coder of its type or by the wrapper C.
template <auto P, class C = SOCodec<typename SOMemberType<decltype(P)>::Type>>
constexpr SOFieldRow SOField(const char* key) {
  using M = SOMember<P, C>;
  return SOCodecRow<C>(key, &M::Write, &M::Read, &M::ToDict, &M::FromDict, &M::Record);
}

// A body without fields.
struct SOEmptyBody {
  static const SOFieldTable& Fields();
};

// A message class over a body. Def gives `Body`, `kId` (in its set), `kName` ("Set::Message") and
// `kSetId`. Pooled instances come from Create; the creator holds one reference.
template <class Def>
class SOTableMessage final : public ProtoMessage, public Def::Body {
 public:
  using Body = typename Def::Body;
  static constexpr u16 kId = Def::kId;
  static constexpr u32 kSetId = Def::kSetId;

  SOTableMessage() = default;
  SOTableMessage(const SOTableMessage& o) : ProtoMessage(o), Body(o) {}

  static constexpr const char* GetStaticName() { return Def::kName; }
  u16 GetCode() const override { return Def::kId; }
  const char* GetName() const override { return Def::kName; }
  u32 GetSetId() const override { return Def::kSetId; }
  void Write(BitStream& s) const override {
    ProtoMessage::Write(s);
    SOWriteFields(Body::Fields(), static_cast<const Body*>(this), s);
  }
  void Read(BitStream& s) override {
    ProtoMessage::Read(s);
    SOReadFields(Body::Fields(), static_cast<Body*>(this), s);
  }
  void WriteToDict(Dict& d) const override {
    ProtoMessage::WriteToDict(d);
    SOWriteFieldsToDict(Body::Fields(), static_cast<const Body*>(this), d);
  }
  void ReadFromDict(const Dict& d) override {
    ProtoMessage::ReadFromDict(d);
    SOReadFieldsFromDict(Body::Fields(), static_cast<Body*>(this), d);
  }
  void ReleaseToPool() override {
    if (m_pooled)
      Pool().Delete(this);
    else
      delete this;
  }
  ProtoMessage* Clone() const override {
    SOTableMessage* copy = Pool().template New<SOTableMessage>(*this);
    copy->m_pooled = true;
    return copy;
  }

  static SOTableMessage* Create() {
    SOTableMessage* m = Pool().template New<SOTableMessage>();
    m->m_pooled = true;
    return m;
  }
  static ProtoMessage* CreateBase() { return Create(); }
  static ObjectPool& Pool() {
    static ObjectPool pool("UnnamedObjPool", sizeof(SOTableMessage) < 16 ? 16 : sizeof(SOTableMessage),
                           128 * sizeof(SOTableMessage), 0xFFFF, 16, nullptr);
    return pool;
  }
  // Returns the pool's blocks only while none of its messages lives: a queue or a container that
  // still holds one keeps it valid (logged, the blocks stay until exit).
  static void ReleasePool() { SOReleasePoolIfUnused(Pool(), Def::kName); }

 private:
  bool m_pooled = false;
};

// One message of a set, by id. A row without create stands for an id the set counts but does not
// describe: it has no name and creates nothing.
struct SOMsgRow {
  u16 id;
  const char* name;
  ProtoMessage* (*create)();
  void (*releasePool)();
  const SOFieldTable& (*fields)();
};

template <class M>
constexpr SOMsgRow SOMsg() {
  return SOMsgRow{M::kId, M::GetStaticName(), &M::CreateBase, &M::ReleasePool, &M::Body::Fields};
}
constexpr SOMsgRow SOMsgUndescribed(u16 id) { return SOMsgRow{id, "", nullptr, nullptr, nullptr}; }

struct SOMsgSetDef {
  const char* name;
  u32 setId;
  u32 signature;
  const SOMsgRow* rows;  // row i holds id i + 1
  u16 count;
  ProtoMessageFactory factory;  // the create switch over the rows, as the proto server stores it
};

// A message set served from its table; links itself into the process-wide set list when constructed.
class SOMessageSet final : public ProtoModule {
 public:
  explicit SOMessageSet(const SOMsgSetDef& def);
  // Adds the set; the same set again does nothing, another set under the id traps.
  void RegisterInto(ProtoChannelTable& channels) override;
  void ReleasePools() override;
  const char* GetName() const override { return m_def.name; }
  u32 GetSetId() const override { return m_def.setId; }
  u32 GetVersion() const override { return m_def.signature; }
  u32 GetSignature() const { return m_def.signature; }
  u32 GetMessageCount() const override { return m_def.count; }
  // The full name for an id 1..count, else "".
  const char* GetMessageName(u16 code) const override;
  // The id whose short name equals the text exactly; 0 otherwise.
  u16 GetMessageCode(const char* shortName) const override;
  u16 GetMessageId(StringView shortName) const;
  // A new pooled message (one reference, the caller's), or null for an id the set cannot make.
  ProtoMessage* CreateMessage(u32 id) const;
  const SOMsgRow* Row(u32 id) const;
  const SOMsgSetDef& Def() const { return m_def; }

  // The create switch of a set definition, as a plain factory.
  static ProtoMessage* CreateFrom(const SOMsgSetDef& def, u32 id);

 private:
  const SOMsgSetDef& m_def;
};

template <const SOMsgSetDef* D>
ProtoMessage* SOSetFactory(u16 code) {
  return SOMessageSet::CreateFrom(*D, code);
}

// A body's field table, made once: SO_FIELDS(Body, SOField<&Body::a>("a"), ...) in the body's .cpp.
#define SO_FIELDS(Body, ...)                                                        \
  const SOFieldTable& Body::Fields() {                                              \
    static const SOFieldRow rows[] = {__VA_ARGS__};                                 \
    static const SOFieldTable table{rows, u32(sizeof rows / sizeof rows[0]),        \
                                    SOMinBits(rows, sizeof rows / sizeof rows[0])}; \
    return table;                                                                   \
  }

// A message class of a set: its Def (body, id in the set, full name, set id) and the class name.
#define SO_MESSAGE_DEF(SetName, SetIdValue, Name, Id, BodyType) \
  struct Name##Def {                                            \
    using Body = BodyType;                                      \
    static constexpr u16 kId = Id;                              \
    static constexpr u32 kSetId = SetIdValue;                   \
    static constexpr const char* kName = #SetName "::" #Name;   \
  };                                                            \
  using Name = SOTableMessage<Name##Def>
