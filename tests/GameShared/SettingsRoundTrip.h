// Round trips of settings records over random documents: a document is made from a description of the
// record's keys, in the writer's key order and in the forms the writer produces, so a record read from it
// must write it back unchanged, and a record read from that must write the same again.
#pragma once
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "Core/Utils/DurationText/CompactDuration.h"
#include "GameShared/SettingsFields.h"
#include "SettingsTestSupport.h"

namespace roundtrip {

// TIMESTAMP writes 0 as the empty text; DATE is a timestamp always written as a date, 0 as 1970, and
// MINUTES one to the whole minute; SPAN is a count of minutes written as "1h30m". SUBSET is an array of
// some of the names, in their order. RISING is a positive integer that grows from element to element of
// its list, for lists the reader sorts.
enum Kind {
  INT,
  RISING,
  LONG,
  FLAG,
  REAL,
  TEXT,
  NAME,
  TIMESTAMP,
  DATE,
  MINUTES,
  SPAN,
  TIME_OF_DAY,
  ENUM,
  NESTED,
  LIST,
  TEXTS,
  SUBSET,
  RAW
};

struct Field {
  const char* key;
  Kind kind;
  const std::vector<Field>* nested = nullptr;  // NESTED and LIST
  std::vector<const char*> names = {};         // ENUM and SUBSET: the registered names
  u32 count = 0;                               // LIST: a fixed number of elements, or 0 for a few
  bool optional = false;                       // written only when set: absent, or a value that is not none
};
using Record = std::vector<Field>;

// A key the writer leaves out when its value is none (INT, FLAG, TEXT, NAME, TIMESTAMP, MINUTES or SPAN).
inline Field Optional(Field f) {
  f.optional = true;
  return f;
}

class Maker {
 public:
  explicit Maker(u32 seed) : m_rng(seed) {}

  void Fill(Dict& out, const Record& record) {
    for (const Field& f : record)
      if (!f.optional || Below(2)) Value(out.GetOrAdd(SharedStringKey(f.key)), f);
  }

 private:
  u32 Below(u32 n) { return u32(m_rng() % n); }
  std::string Word() {
    std::string s;
    for (u32 i = 0, n = Below(9); i < n; ++i) s += char('a' + Below(26));
    return s;
  }
  void Value(DictValue& v, const Field& f) {
    switch (f.kind) {
      case INT: v.SetInt(i64(Below(2000001)) - 1000000 + (f.optional ? 1000001 : 0)); break;
      case RISING: v.SetInt(m_rising += 1 + Below(5)); break;
      case LONG: v.SetInt((i64(m_rng()) << 20) - (i64(1) << 50)); break;
      case FLAG: v.SetInt(f.optional ? 1 : Below(2)); break;
      case REAL: v.SetFloat(f32(i32(Below(16001)) - 8000) / 8.0f); break;  // exact in three decimals
      case TEXT:
      case NAME: v.SetString(StringView((Word() + (f.optional ? "x" : "")).c_str())); break;
      case TIMESTAMP: {
        // Whole seconds between 1970 and 2100, or none.
        const i64 ms = Below(4) || f.optional ? i64(Below(4102444799u) + 1) * 1000 : 0;
        Dict holder;
        Settings::WriteTimestamp(holder, "t", ms);
        v.Assign(*Settings::Find(holder, "t"));
        break;
      }
      case DATE: {
        StaticString32_t text;
        FormatIsoDateTime(text, Below(4) ? i64(Below(4102444800u)) * 1000 : 0, false);
        v.SetString(StringView(text.c_str()));
        break;
      }
      case MINUTES: {
        StaticString32_t text;
        const i64 minutes = Below(4) || f.optional ? i64(Below(68374080u) + 1) : 0;  // up to 2100
        FormatIsoDateTime(text, minutes * 60000, false);
        v.SetString(StringView(text.c_str()));
        break;
      }
      case SPAN: {
        StaticString512_t text;
        const i64 minutes = Below(4) || f.optional ? i64(Below(525600u) + 1) : 0;  // up to a year
        FormatCompactDuration(text, minutes * 600000000);
        v.SetString(StringView(text.c_str()));
        break;
      }
      case TIME_OF_DAY: {
        TimeOfDay t{i32(Below(24)), i32(Below(60)), Below(2) ? i32(Below(60)) : 0, 0};
        if (t.seconds && Below(2)) t.milliseconds = i32(Below(1000));
        v.SetString(FormatTimeOfDay(t).View());
        break;
      }
      case ENUM: v.SetString(StringView(f.names[Below(u32(f.names.size()))])); break;
      case NESTED: Fill(v.MakeDict(), *f.nested); break;
      case LIST: {
        DictArray& a = v.MakeArray();
        const i64 outer = m_rising;
        m_rising = 0;
        for (u32 i = 0, n = f.count ? f.count : Below(4); i < n; ++i) Fill(a.Append().MakeDict(), *f.nested);
        m_rising = outer;
        break;
      }
      case TEXTS: {
        DictArray& a = v.MakeArray();
        for (u32 i = 0, n = Below(4); i < n; ++i) a.Append().SetString(StringView(Word().c_str()));
        break;
      }
      case SUBSET: {
        DictArray& a = v.MakeArray();
        for (const char* name : f.names)
          if (Below(2)) a.Append().SetString(StringView(name));
        break;
      }
      case RAW: {
        Dict& d = v.MakeDict();
        d.SetInt(SharedStringKey("n"), i32(Below(100)));
        d.SetString(SharedStringKey("s"), StringView(Word().c_str()));
        break;
      }
    }
  }
  std::mt19937 m_rng;
  i64 m_rising = 0;
};

// Reads each random document into a fresh T, writes it back and compares the JSON texts.
template <class T>
void Check(const Record& record, u32 documents = 40) {
  for (u32 seed = 1; seed <= documents; ++seed) {
    Dict doc;
    Maker(seed).Fill(doc, record);
    T first;
    first.ReadFromDict(doc);
    Dict written;
    first.WriteToDict(written);
    ASSERT_EQ(settingstest::Json(written), settingstest::Json(doc)) << "seed " << seed;
    T second;
    second.ReadFromDict(written);
    Dict again;
    second.WriteToDict(again);
    ASSERT_EQ(settingstest::Json(again), settingstest::Json(written)) << "seed " << seed;
  }
}

}  // namespace roundtrip
