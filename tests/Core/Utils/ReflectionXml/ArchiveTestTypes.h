// A reflected record with every kind of leaf the XML archives know (integers of each width, floats,
// bool, char, String, AssetName, SharedString, vectors, Guid, colour, Dict, enums by name, by value
// and as flags), nested records, arrays of both, two bases, defaults and skipped fields: shared by the
// archive tests and the archive's fuzz target.
#pragma once
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Guid.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "Core/Utils/ReflectionXml/XmlArchive.h"
#include "Core/Xml/XmlDocument.h"

namespace ArchiveTestTypes {

// The underlying types have three different widths, 4, 1 and 2 bytes, and the sizes in the
// registry keys must agree with them.
enum class Mode : i32 { Idle = 0, Drive = 1, Reverse = 2 };
enum Flags : u8 { FLAG_A = 1, FLAG_B = 2, FLAG_C = 4 };
enum Plain : u16 { PLAIN_X = 7, PLAIN_Y = 300 };

struct F2 {
  f32 x, y;
};
// Registered under three type names, "Vec3", "Quat" and "Color4f", all with size 16. A Vec3
// therefore has a fourth lane in memory that its three-number text does not carry.
struct F4 {
  f32 x, y, z, w;
};

struct Inner {
  i32 a = 0;
  f32 b = 0;
  String s;
};

// With two bases that both hold data, the second cannot start at offset 0 of Outer, so a wrong
// base offset shows up as a wrong `small`.
struct BaseA {
  u64 id = 0;
};
struct BaseB {
  i16 small = 0;
};

// The initial values differ from the registered defaults: `values` starts at 0 against -9, `mode`
// at Idle against Reverse, `withDefault` at 0 against 42. A test can thus tell a default that was
// applied from a field that was left alone.
struct Outer : BaseA, BaseB {
  i32 values[3] = {};
  Inner inner;
  Inner pair[2];
  F4 pos{};
  F4 rot{};
  F2 uv{};
  F4 color{};
  f32 f = 0;
  f64 d = 0;
  bool flag = false;
  Mode mode = Mode::Idle;
  Flags flags = Flags(0);
  Plain plain = PLAIN_X;
  char c = 0;
  i8 i8v = 0;
  u8 u8v = 0;
  u16 u16v = 0;
  u32 u32v = 0;
  i64 i64v = 0;
  u64 u64v = 0;
  Guid guid;
  Dict dict;
  SharedString shared;
  u32 asset = 0;
  i32 skipped = 0;  // never serialised
  i32 pointer = 0;  // reports false, skipped
  i32 withDefault = 0;
};

// Measures the offset on a real object, because offsetof is only conditionally supported for a
// type such as Outer, whose bases and own part both hold data. For Inner::b it gives 4, the size
// of the i32 before it.
template <class C, class M>
u64 Off(M C::*member) {
  static C probe;
  return static_cast<u64>(reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe));
}

// The field declarations take the addresses of these constants. Static storage keeps those
// addresses valid for as long as a registry may read them.
const i32 kValuesDefault = -9;
const i32 kWithDefault = 42;
const Mode kModeDefault = Mode::Reverse;

// Declares Mode, Flags, Plain, Inner, BaseA, BaseB and Outer in the registry.
inline void Declare(TypeRegistry& reg, TypeInfo*& inner, TypeInfo*& outer) {
  // The value tables are static too, so their entries outlive this call. The third member of an
  // entry is the enum value.
  static const EnumValueDecl modes[] = {{"Idle", nullptr, 0, 0, {}, nullptr, 0},
                                        {"Drive", nullptr, 1, 0, {}, nullptr, 0},
                                        {"Reverse", nullptr, 2, 0, {}, nullptr, 0}};
  static const EnumValueDecl flags[] = {
      {"A", nullptr, 1, 0, {}, nullptr, 0}, {"B", nullptr, 2, 0, {}, nullptr, 0}, {"C", nullptr, 4, 0, {}, nullptr, 0}};
  static const EnumValueDecl plains[] = {{"X", nullptr, 7, 0, {}, nullptr, 0}, {"Y", nullptr, 300, 0, {}, nullptr, 0}};
  // The last argument goes with the written form that the layout tests expect: Mode with 1 is
  // written as a name (Drive), Flags with 1 | 2 as names joined by a bar (A|C), and Plain with 0
  // as its number (300), although that value has a name.
  reg.DeclareEnum(TypeKey::Make("Mode", 4), modes, 3, reg.FindOrCreate("int32_t", 4), 1);
  reg.DeclareEnum(TypeKey::Make("Flags", 1), flags, 3, reg.FindOrCreate("uint8_t", 1), 1 | 2);
  reg.DeclareEnum(TypeKey::Make("Plain", 2), plains, 2, reg.FindOrCreate("uint16_t", 2), 0);

  const TypeKey innerKey = TypeKey::Make("Inner", sizeof(Inner));
  const FieldDecl innerFields[] = {
      FieldDecl::Make("a", Off(&Inner::a), TypeKey::Make("int32_t", 4), innerKey),
      FieldDecl::Make("b", Off(&Inner::b), TypeKey::Make("float", 4), innerKey),
      FieldDecl::Make("s", Off(&Inner::s), TypeKey::Make("String", sizeof(String)), innerKey),
  };
  // The caller gets this pointer as well, so a test can use Inner on its own, for instance as an
  // additional base.
  inner = reg.FindOrCreate(innerKey);
  inner->SetFields(innerFields, 3, reg);

  const TypeKey baseAKey = TypeKey::Make("BaseA", sizeof(BaseA)), baseBKey = TypeKey::Make("BaseB", sizeof(BaseB));
  // The offset is relative to BaseA, not to Outer; the place of the base inside Outer is added
  // through AddBase below.
  const FieldDecl aFields[] = {FieldDecl::Make("id", 0, TypeKey::Make("uint64_t", 8), baseAKey)};
  const FieldDecl bFields[] = {FieldDecl::Make("small", 0, TypeKey::Make("int16_t", 2), baseBKey)};
  TypeInfo* baseA = reg.FindOrCreate(baseAKey);
  baseA->SetFields(aFields, 1, reg);
  TypeInfo* baseB = reg.FindOrCreate(baseBKey);
  baseB->SetFields(bFields, 1, reg);

  const TypeKey k = TypeKey::Make("Outer", sizeof(Outer));
  // The order of this table is the order of the values in the written XML, and the layout tests
  // search for runs of neighbours such as f, d, flag. The type name picks the text form, so fields
  // of the same C++ type can be written differently: `pos` as three numbers, `color` as bytes.
  FieldDecl f[] = {
      FieldDecl::Make("values", Off(&Outer::values), TypeKey::Make("int32_t", 4), k, 0, &kValuesDefault),
      FieldDecl::Make("inner", Off(&Outer::inner), innerKey, k),
      FieldDecl::Make("pair", Off(&Outer::pair), innerKey, k),
      FieldDecl::Make("pos", Off(&Outer::pos), TypeKey::Make("Vec3", 16), k),
      FieldDecl::Make("rot", Off(&Outer::rot), TypeKey::Make("Quat", 16), k),
      FieldDecl::Make("uv", Off(&Outer::uv), TypeKey::Make("Vec2", 8), k),
      FieldDecl::Make("color", Off(&Outer::color), TypeKey::Make("Color4f", 16), k),
      FieldDecl::Make("f", Off(&Outer::f), TypeKey::Make("float", 4), k),
      FieldDecl::Make("d", Off(&Outer::d), TypeKey::Make("double", 8), k),
      FieldDecl::Make("flag", Off(&Outer::flag), TypeKey::Make("bool", 1), k),
      FieldDecl::Make("mode", Off(&Outer::mode), TypeKey::Make("Mode", 4), k, 0, &kModeDefault),
      FieldDecl::Make("flags", Off(&Outer::flags), TypeKey::Make("Flags", 1), k),
      FieldDecl::Make("plain", Off(&Outer::plain), TypeKey::Make("Plain", 2), k),
      FieldDecl::Make("c", Off(&Outer::c), TypeKey::Make("char", 1), k),
      FieldDecl::Make("i8v", Off(&Outer::i8v), TypeKey::Make("int8_t", 1), k),
      FieldDecl::Make("u8v", Off(&Outer::u8v), TypeKey::Make("uint8_t", 1), k),
      FieldDecl::Make("u16v", Off(&Outer::u16v), TypeKey::Make("uint16_t", 2), k),
      FieldDecl::Make("u32v", Off(&Outer::u32v), TypeKey::Make("uint32_t", 4), k),
      FieldDecl::Make("i64v", Off(&Outer::i64v), TypeKey::Make("int64_t", 8), k),
      FieldDecl::Make("u64v", Off(&Outer::u64v), TypeKey::Make("uint64_t", 8), k),
      FieldDecl::Make("guid", Off(&Outer::guid), TypeKey::Make("Guid", 16), k),
      FieldDecl::Make("dict", Off(&Outer::dict), TypeKey::Make("Dict", sizeof(Dict)), k),
      FieldDecl::Make("shared", Off(&Outer::shared), TypeKey::Make("SharedString", sizeof(SharedString)), k),
      FieldDecl::Make("asset", Off(&Outer::asset), TypeKey::Make("AssetName", 4), k),
      FieldDecl::Make("skipped", Off(&Outer::skipped), TypeKey::Make("int32_t", 4), k, kFieldNotSerialized),
      FieldDecl::Make("pointer", Off(&Outer::pointer), TypeKey::Make("int32_t", 4), k, kFieldPointer),
      FieldDecl::Make("withDefault", Off(&Outer::withDefault), TypeKey::Make("int32_t", 4), k, 0, &kWithDefault),
  };
  // These indexes mean `values` and `pair`; a field inserted ahead of them shifts both. The type
  // key describes a single element, so `values` is size 4 with count 3.
  f[0].count = 3;
  f[2].count = 2;
  outer = reg.FindOrCreate(k);
  outer->SetFields(f, sizeof(f) / sizeof(f[0]), reg);
  // The casts let the compiler give the base offsets. With the usual layout BaseA lies at 0 and
  // BaseB at 8, right after the u64.
  Outer probe;
  outer->AddBase(
      baseA, static_cast<u32>(reinterpret_cast<char*>(static_cast<BaseA*>(&probe)) - reinterpret_cast<char*>(&probe)));
  outer->AddBase(
      baseB, static_cast<u32>(reinterpret_cast<char*>(static_cast<BaseB*>(&probe)) - reinterpret_cast<char*>(&probe)));
}

// Every field of `o` away from its default.
inline void Fill(Outer& o) {
  // Above the largest i64, so it survives only if it is written and read as unsigned:
  // 18446744073709551600.
  o.id = 0xFFFFFFFFFFFFFFF0ull;
  o.small = -1234;
  o.values[0] = 1, o.values[1] = -2, o.values[2] = 2147483647;
  // 0.1f has no exact binary form and needs nine digits to come back bit for bit. The string holds
  // the characters that XML must escape.
  o.inner.a = 5, o.inner.b = 0.1f, o.inner.s = "inner <text> & \"q\"";
  o.pair[0].a = 10, o.pair[1].a = 11, o.pair[1].s = "second";
  o.pos = {1.5f, -2.25f, 1e-3f, 0};
  o.rot = {0, 0.70710677f, 0, 0.70710677f};
  o.uv = {0.25f, 0.75f};
  // 0.5 does not survive, since channels are stored as bytes: 127.5 is cut to 127.
  o.color = {1.0f, 0.5f, 0.0f, 1.0f};
  o.f = 0.1f;
  o.d = 0.1;
  o.flag = true;
  o.mode = Mode::Drive;
  o.flags = Flags(FLAG_A | FLAG_C);
  o.plain = PLAIN_Y;
  // Mostly the limits of each width; 4000000000 is beyond i32, and the u64 on the next line is
  // beyond i64, so a signed or narrower conversion would show.
  o.c = -5, o.i8v = -128, o.u8v = 255, o.u16v = 65535, o.u32v = 4000000000u;
  o.i64v = -9000000000000000000ll, o.u64v = 18000000000000000000ull;
  o.guid = Guid::FromString("00112233-4455-6677-8899-AABBCCDDEEFF");
  o.dict.SetInt("a", 1);
  // The quote inside the value needs escaping in the Dict's JSON text, and again when that text
  // stands in an attribute.
  o.dict.SetString("name", "x\"y");
  o.dict.GetOrAddDict("nested").SetBool("on", true);
  o.shared = SharedString::FromText("shared text");
  // The field holds the number of an interned name, while the XML carries the text. Interning the
  // same text on reading must give the same number.
  o.asset = NameTable::Intern(StringView("textures/tank.dds"));
  // Both unserialised fields get non-zero values, so a 0 after a round trip shows that they were
  // not carried over.
  o.skipped = 77, o.pointer = 88, o.withDefault = 3;
}

// The document as one line of text, without declaration.
inline std::string SaveRaw(const XmlDocument& doc) {
  // Appends each piece, so the result does not depend on how many writes the document is saved in.
  struct Writer : IXmlWriter {
    std::string text;
    void Write(const void* p, size_t n) override { text.append(static_cast<const char*>(p), n); }
  } w;
  // Raw output has no indentation or line breaks, which lets tests look for adjacent elements as
  // one string.
  doc.Save(w, "", kXmlFormatRaw | kXmlFormatNoDeclaration);
  return w.text;
}

// `o` written by an archive of the given form into a new element "Outer", as text.
template <class Archive>
std::string WriteOuter(const TypeInfo* outer, Outer& o) {
  XmlDocument doc;
  // The archive stands on the new element itself, so Outer's fields land directly inside it,
  // without a further level.
  Archive w(kXmlArchiveWrite, XmlNode(doc.Root()).AppendChild("Outer"));
  ReflectionArchive::Visit(w, outer, &o);
  return SaveRaw(doc);
}

// Values missing from the element leave `o` as it was unless the field has a default, so what the
// caller puts into `o` beforehand is part of a test.
template <class Archive>
void ReadOuter(XmlNode element, const TypeInfo* outer, Outer& o) {
  Archive r(kXmlArchiveRead, element);
  ReflectionArchive::Visit(r, outer, &o);
}

}  // namespace ArchiveTestTypes
