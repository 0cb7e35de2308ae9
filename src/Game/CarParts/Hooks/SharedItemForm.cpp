/*
 * Turns the server objects' plain item fields into an `ItemRef` and back, so that writing, reading
 * and text all go through that type's own code; nothing is kept between calls.
 */
#include "Game/CarParts/Hooks/SharedItemForm.h"

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"

namespace {
ItemRef ToShared(const SharedItemFields& item) {
  ItemRef r;
  r.name.AssignText(item.name.View());
  r.qualifier.AssignText(item.qualifier.View());
  r.time = static_cast<i64>(item.value);
  r.absolute = item.flag;
  return r;
}
}  // namespace

void WriteSharedItem(const SharedItemFields& item, BitStream& stream) { ToShared(item).Write(stream); }

void ReadSharedItem(SharedItemFields& item, BitStream& stream) {
  // The item's own reads decide; the stream keeps any earlier failure.
  const bool before = stream.m_allReadOk;
  // Set to true so that after the read it tells of this item alone; `before && ok` then brings
  // back an earlier failure, so false before and a good read still leave false.
  stream.m_allReadOk = true;
  ItemRef r;
  r.Read(stream);
  const bool ok = stream.m_allReadOk;
  stream.m_allReadOk = before && ok;
  // Emptied ahead of both early returns, so neither of them leaves old values behind.
  item = SharedItemFields{};
  if (!ok) return;
  // Nothing can be judged before the definitions have loaded.
  if (!r.name.Empty() && GameDefinitions::IsLoaded() && !GameDefinitions::Get().FindItem(r.name)) {
    CORE_LOG(LOG_ERROR, "ItemRef: the stream names no known item ('%.64s'); read as none", r.name.c_str());
    return;
  }
  item.name.Assign(r.name.View());
  item.qualifier.Assign(r.qualifier.View());
  item.value = static_cast<u64>(r.time);
  item.flag = r.absolute;
}

void SharedItemText(const SharedItemFields& item, String& out) { ToShared(item).ToString(out); }
