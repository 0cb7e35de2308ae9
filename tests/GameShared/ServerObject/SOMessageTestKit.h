// Helpers of the message-set tests: both forms of a message as bytes and JSON, seeded random contents
// shaped by a field table, and a walk over every class of a list of sets.
#pragma once
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOObjId.h"

namespace so_test_kit {

inline std::vector<u8> Bytes(const BitStream& s) { return std::vector<u8>(s.data, s.data + s.BytesUsed()); }

inline std::vector<u8> WireOf(const ProtoMessage& m, u32* bits = nullptr) {
  BitStream s;
  m.Write(s);
  if (bits) *bits = s.bitsUsed;
  return Bytes(s);
}

inline std::string JsonOf(const ProtoMessage& m) {
  Dict d;
  m.WriteToDict(d);
  String out;
  d.WriteJson(out);
  return std::string(out.c_str(), out.Length());
}

inline Dict ParseDict(const std::string& json) {
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(json.c_str(), u32(json.size())), d)) << json;
  return d;
}

// A record read from / written to its Dict form through its field table.
template <class R>
R RecordFrom(const std::string& json) {
  R r;
  SOReadFieldsFromDict(R::Fields(), &r, ParseDict(json));
  return r;
}

template <class R>
std::string RecordJson(const R& r) {
  Dict d;
  SOWriteFieldsToDict(R::Fields(), &r, d);
  String out;
  d.WriteJson(out);
  return std::string(out.c_str(), out.Length());
}

struct HooksScope {
  HooksScope() {
    SOClassNameHash(StringView("Party"));
    SOInstallIdTextHooks();
  }
  ~HooksScope() { SetObjIDTextHooks(nullptr, nullptr); }
};

// Random contents shaped by a field table, in the Dict form that the message reads.
class Filler {
 public:
  explicit Filler(u32 seed) : m_rng(seed) {}

  void Fill(const SOFieldTable& table, Dict& out) {
    for (u32 i = 0; i < table.count; ++i) FillField(table.rows[i], out);
  }

 private:
  u64 Next() { return m_rng(); }
  u32 Below(u32 n) { return u32(Next() % n); }
  std::string Text() {
    static const char kChars[] = "abcXYZ019 _-:@/\\\"\t";
    std::string s(Below(12), ' ');
    for (char& c : s) c = kChars[Below(sizeof kChars - 1)];
    return s;
  }
  // An id of a known class or of a service, in its text form.
  std::string IdText() {
    const std::string n = std::to_string(Below(2) ? Next() : Below(300));
    return Below(2) ? ":so:Party:" + n : ":svc:SOService:" + n;
  }
  void SetText(DictValue& v, const std::string& t) { v.SetString(StringView(t.c_str(), u32(t.size()))); }
  void SetText(DictValue& v) {
    const std::string t = Text();
    v.SetString(StringView(t.c_str(), u32(t.size())));
  }
  void RandomValue(DictValue& v, u32 depth) {
    switch (Below(depth ? 6 : 4)) {
      case 0: v.SetNull(); break;
      case 1: v.SetInt(i64(Next()) >> Below(64)); break;
      case 2: v.SetBool(Below(2) != 0); break;
      case 3: SetText(v); break;
      case 4: RandomDict(v.MakeDict(), depth - 1); break;
      default: {
        DictArray& a = v.MakeArray();
        for (u32 n = Below(4); n; --n) RandomValue(a.Append(), depth - 1);
      }
    }
  }
  void RandomDict(Dict& d, u32 depth) {
    for (u32 n = Below(5); n; --n) {
      const std::string key = "k" + std::to_string(Below(1000));
      RandomValue(d.GetOrAdd(SharedStringKey(key.c_str())), depth);
    }
  }
  void FillField(const SOFieldRow& row, Dict& out) {
    DictValue& v = out.GetOrAdd(SharedStringKey(row.key));
    switch (row.kind) {
      case SOFieldKind::I32:
      case SOFieldKind::ERROR_CODE: v.SetInt(i32(Next())); break;
      case SOFieldKind::I64: v.SetInt(i64(Next())); break;
      case SOFieldKind::U8: v.SetInt(Below(256)); break;
      case SOFieldKind::U16: v.SetInt(Below(65536)); break;
      case SOFieldKind::OBJ_ID: SetText(v, IdText()); break;
      case SOFieldKind::ADDRESS: {
        // Drawn one after the other: the operands of + have no order, and the committed seeds must
        // come out the same from every compiler.
        const std::string node = std::to_string(Below(9));
        const std::string id = IdText();
        SetText(v, id + "@node-" + node);
        break;
      }
      case SOFieldKind::LIST_U16:
      case SOFieldKind::LIST_OBJ_ID: {
        DictArray& a = v.MakeArray();
        for (u32 n = Below(7); n; --n) {
          if (row.kind == SOFieldKind::LIST_OBJ_ID)
            SetText(a.Append(), IdText());
          else
            a.Append().SetInt(Below(0x4000));
        }
        break;
      }
      case SOFieldKind::BOOL: v.SetInt(Below(2)); break;
      case SOFieldKind::F32: v.SetFloat(f32(i32(Below(2000)) - 1000) / 4.0f); break;
      case SOFieldKind::ENUM_TEXT:
      case SOFieldKind::ITEM_TEXT:
      case SOFieldKind::TEXT:
      case SOFieldKind::SHARED_TEXT: SetText(v); break;
      case SOFieldKind::DICT: RandomDict(v.MakeDict(), 2); break;
      case SOFieldKind::VALUE: RandomValue(v, 2); break;
      case SOFieldKind::LIST_I64:
      case SOFieldKind::LIST_U8:
      case SOFieldKind::LIST_SHARED_TEXT: {
        DictArray& a = v.MakeArray();
        for (u32 n = Below(7); n; --n) {
          if (row.kind == SOFieldKind::LIST_SHARED_TEXT)
            SetText(a.Append());
          else
            a.Append().SetInt(row.kind == SOFieldKind::LIST_U8 ? i64(Below(256)) : i64(Next()));
        }
        break;
      }
      case SOFieldKind::PRINCIPAL: {
        Dict& p = v.MakeDict();
        p.SetInt("pt", 3);
        p.SetInt("at", 1 + Below(3));
        p.SetString("role", Below(2) ? "admin" : "user");
        p.SetString("iss", "issuer");
        const std::string sub = "user-" + std::to_string(Below(100000));
        p.SetString("sub", StringView(sub.c_str(), u32(sub.size())));
        break;
      }
      case SOFieldKind::RECORD: Fill(*row.record(), v.MakeDict()); break;
      case SOFieldKind::COMPACT: v.SetInt(Below(2) ? i64(Below(300)) : i64(u32(Next()))); break;
      case SOFieldKind::ID_TEXT: v.SetInt(i64(Next())); break;
      case SOFieldKind::FLAT_RECORD:
        out.Remove(SharedStringKey(row.key));
        Fill(*row.record(), out);
        break;
      case SOFieldKind::FIXED_ARRAY:
      case SOFieldKind::CAPPED_LIST: {
        DictArray& a = v.MakeArray();
        const u32 n = row.kind == SOFieldKind::FIXED_ARRAY ? row.count : Below((row.count < 6 ? row.count : 6) + 1);
        for (u32 i = 0; i < n; ++i) {
          Dict scratch;
          FillField(*row.element(), scratch);
          a.Append() = std::move(*scratch.Find(SharedStringKey(row.element()->key)));
        }
        break;
      }
      case SOFieldKind::RECORD_LIST: {
        DictArray& a = v.MakeArray();
        for (u32 n = Below(4); n; --n) Fill(*row.record(), a.Append().MakeDict());
        break;
      }
    }
  }

  std::mt19937_64 m_rng;
};

// A message of the row's class with a random header and body.
inline ProtoMsgPtr RandomMessage(const SOMessageSet& set, const SOMsgRow& row, u32 seed) {
  ProtoMsgPtr m(set.CreateMessage(row.id));
  Dict d;
  Filler(seed).Fill(row.fields(), d);
  std::mt19937_64 rng(seed);
  // One draw after the other (the operands of + have no order): the node's first, as the committed
  // seeds were made.
  const u64 node = rng() % 9;
  const u64 party = rng();
  const std::string dest = ":so:Party:" + std::to_string(party) + "@node-" + std::to_string(node);
  d.SetString("_dest", StringView(dest.c_str(), u32(dest.size())));
  if (seed & 1) d.SetString("_src", ":svc:SOService:0@peer");
  if (seed & 2) d.SetInt64("_rid", i64(1 + rng() % 0x7ffffffd));
  m->ReadFromDict(d);
  return m;
}

// Every describable class of the given sets.
template <class F>
void ForEachMessageClassOf(const SOMessageSet* const* sets, u32 n, F f) {
  for (u32 s = 0; s < n; ++s)
    for (u32 id = 1; id <= sets[s]->GetMessageCount(); ++id) {
      const SOMsgRow* row = sets[s]->Row(id);
      if (row->create) f(*sets[s], *row);
    }
}

// Random contents of the class through bits and through JSON (each form read back gives both forms
// again), and Clone.
inline void ExpectRoundTrip(const SOMessageSet& set, const SOMsgRow& row, u32 seed) {
  ProtoMsgPtr m = RandomMessage(set, row, seed);
  const std::string json = JsonOf(*m);
  u32 bits = 0;
  const std::vector<u8> wire = WireOf(*m, &bits);

  BitStream in(wire.data(), u32(wire.size()));
  ProtoMsgPtr fromBits(set.CreateMessage(row.id));
  fromBits->Read(in);
  ASSERT_TRUE(in.m_allReadOk) << row.name;
  EXPECT_EQ(in.readOffset, bits) << row.name;
  EXPECT_EQ(WireOf(*fromBits), wire) << row.name;
  EXPECT_EQ(JsonOf(*fromBits), json) << row.name;

  Dict parsed;
  ASSERT_TRUE(ParseJSONToDict(StringView(json.c_str(), u32(json.size())), parsed)) << json;
  ProtoMsgPtr fromJson(set.CreateMessage(row.id));
  fromJson->ReadFromDict(parsed);
  EXPECT_EQ(JsonOf(*fromJson), json) << row.name;
  EXPECT_EQ(WireOf(*fromJson), wire) << row.name;

  ProtoMsgPtr clone = m.Clone();
  EXPECT_EQ(WireOf(*clone), wire) << row.name;
  EXPECT_EQ(clone->refs, 1);
}

// The class's bits cut at every length read as failed, and nothing past the cut is read.
inline void ExpectEveryCutFails(const SOMessageSet& set, const SOMsgRow& row, u32 seed) {
  ProtoMsgPtr m = RandomMessage(set, row, seed);
  u32 bits = 0;
  const std::vector<u8> wire = WireOf(*m, &bits);
  for (u32 cut = 0; cut < bits; ++cut) {
    // An exact-size copy, so a read past the cut shows under the sanitizers.
    std::vector<u8> bytes(wire.begin(), wire.begin() + (cut + 7) / 8);
    BitStream in(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
    in.bitsUsed = cut;
    ProtoMsgPtr back(set.CreateMessage(row.id));
    back->Read(in);
    ASSERT_FALSE(in.m_allReadOk) << row.name << " cut at " << cut << " of " << bits;
    EXPECT_LE(in.readOffset, cut) << row.name;
  }
}

}  // namespace so_test_kit
