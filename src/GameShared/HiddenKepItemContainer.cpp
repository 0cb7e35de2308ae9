/*
 * Checks both lists of hidden item names against the item definitions and moves them to and from a
 * settings dictionary, where each list has its own key.
 */
#include "GameShared/HiddenKepItemContainer.h"

#include "GameShared/Durnvale/ItemDefs.h"
#include "GameShared/SettingsFields.h"

namespace {

// Goes on after a bad name, so one pass reports each empty or unknown entry; the key only labels
// the messages.
bool CheckDefs(const Vector<SharedString>& list, const char* key, String& errors) {
  bool ok = true;
  for (const SharedString& def : list) {
    if (def.Empty()) {
      errors.AppendFormat("HiddenKepItem: Empty def ('%s' list).\n", key);
      ok = false;
    } else if (!ItemDefs::Find(def)) {
      errors.AppendFormat("HiddenKepItem: Couldn't find def: `%s` in ZeVuzed ('%s' list).\n", def.c_str(), key);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool HiddenKepItemContainer::Validate(String& errors) const {
  const bool itemsOk = CheckDefs(items, "items", errors);
  // The call stands before itemsOk so that short-circuiting can't skip the second list.
  return CheckDefs(autobuildItems, "autobuildItems", errors) && itemsOk;
}

void HiddenKepItemContainer::ReadFromDict(const Dict& in) {
  Settings::ReadNameList(in, "items", items);
  Settings::ReadNameList(in, "autobuildItems", autobuildItems);
}

void HiddenKepItemContainer::WriteToDict(Dict& out) const {
  Settings::WriteNameList(out, "items", items);
  Settings::WriteNameList(out, "autobuildItems", autobuildItems);
}
