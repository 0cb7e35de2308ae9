// Log fields from a Dict value: the tree is flattened into one text field per scalar.
#include <fmt/format.h>

#include <cstring>

#include "Core/Logging/Logger.h"
#include "Core/Types/Dict.h"

namespace {

constexpr u32 kMaxFieldName = 256;

void AddValue(KeyValueBuffer& fields, StringView name, const DictValue& value) {
  switch (value.Kind()) {
    case DICT_BOOL:
    case DICT_INT:
    case DICT_FLOAT:
    case DICT_STRING: {
      // Strings keep their length (ToCString would stop at an embedded zero byte).
      const StringView text = value.IsString() ? value.AsStringView() : StringView(value.ToCString());
      fields.Add(name, text);
      break;
    }
    case DICT_OBJECT: {
      char buffer[kMaxFieldName];
      const u32 base = name.len < kMaxFieldName ? name.len : kMaxFieldName;
      if (base) std::memcpy(buffer, name.ptr, base);
      for (const DictEntry& e : *value.AsDict()) {
        u32 n = base;
        if (n < kMaxFieldName) buffer[n++] = '.';
        const u32 room = kMaxFieldName - n;
        const u32 key = e.key.Length() < room ? e.key.Length() : room;
        if (key) std::memcpy(buffer + n, e.key.Text(), key);
        AddValue(fields, StringView(buffer, n + key), e.value);
      }
      break;
    }
    case DICT_ARRAY: {
      const DictArray& items = *value.AsArray();
      char buffer[kMaxFieldName];
      for (u32 i = 0; i < items.Count(); ++i) {
        const auto r = fmt::format_to_n(buffer, kMaxFieldName, "{}.{}", name.sv(), i);
        const u32 n = r.size < kMaxFieldName ? static_cast<u32>(r.size) : kMaxFieldName;
        AddValue(fields, StringView(buffer, n), items[i]);
      }
      break;
    }
    default: break;  // null and unknown kinds add nothing
  }
}

}  // namespace

void KeyValueBuffer::AddDictValue(StringView name, const DictValue& value) { AddValue(*this, name, value); }
