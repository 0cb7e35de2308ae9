#include "Engine/Entity/EngineUtils.h"

#include "Core/Base/Log.h"

bool ReplicationSettings::SetChannelValue(i32 index, u32 value) {
  if (index < 0 || index >= channelCount) {
    CORE_LOG(LOG_ERROR, "ReplicationSettings. Channel index out of range: index=%d, count=%d", index, channelCount);
    return false;
  }
  const u32 i = static_cast<u32>(index);
  if (i >= channels.Size()) {
    if (value == 0) return false;
    while (channels.Size() <= i) channels.PushBack(0);
  } else if (channels[i] == value) {
    return false;
  }
  channels[i] = value;
  return true;
}

void FormatRenderMask(u32 mask, StaticString512_t& text) {
  struct Row {
    u32 value;
    const char* name;
  };
  static const Row kRows[] = {{3, "All"}, {1, "Dynamic"}, {2, "Cinematic"}};
  text.Clear();
  for (const Row& r : kRows) {
    if (r.value == mask) {
      text.Assign(StringView(r.name));
      return;
    }
    if (r.value & mask) {
      if (!text.Empty()) text.Append('|');
      text.Append(StringView(r.name));
    }
  }
}

void CallbackList::Destroy() {
  for (Entry& e : entries) {
    if (!e.userData) continue;
    CORE_CHECK(context && e.callback);
    e.callback(e.userData, context);
    e = Entry{nullptr, nullptr, -1};
  }
  entries.Free();
}
