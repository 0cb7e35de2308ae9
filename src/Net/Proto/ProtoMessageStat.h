// `ProtoMessageStat`: per message name, how many messages a proto server sent, received or looped back,
// how large they were and how well compression did. Printed to the log at shutdown.
// Names are interned and compared by identity; records live in insertion order. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashMap.h"
#include "Core/Types/SharedString.h"

struct ProtoMessageStatRecord {
  SharedString name;
  u32 count = 0;
  u32 bytesMax = 0;
  u64 bytesTotal = 0;
  u64 wireTotal = 0;
  u64 packedWire = 0;  // wire sizes of the messages whose wire size differed from their size
  u64 packedRaw = 0;   // sizes of those messages
  u32 packedCount = 0;
};

struct SharedStringIdentityHasher {
  u64 operator()(const SharedString& s) const { return s.Hash(); }
};

class ProtoMessageStat {
 public:
  void Init();
  void Add(StringView name, u32 size, u32 wireSize);
  // The header line and one line per record, largest bytesTotal first; nothing for an empty table.
  // nowMs and startMs give the minutes of the count-per-minute column.
  void Print(i64 nowMs, i64 startMs) const;
  u32 Count() const { return m_records.Size(); }
  bool Empty() const { return m_records.Empty(); }
  const ProtoMessageStatRecord* Find(StringView name) const;
  void Free() { m_records.Free(); }

 private:
  HashMap<SharedString, ProtoMessageStatRecord, SharedStringIdentityHasher> m_records;
};
