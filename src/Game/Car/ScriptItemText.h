// An item as scripts and equipping write it: the definition name, then optionally the qualifier, the relative
// time and the absolute time, separated by ';' or ':' ("gun", "gun:gold", "gun:gold:60",
// "gun:::1700000000000"). The time goes into the item's value, the absolute flag into its flag.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/String.h"

namespace DamageItems {
struct ItemRef;
}

namespace GameScript {
// False (logged) for a text of more than 256 characters, with a zero byte, more than four parts or a
// time that is no number; the item is then empty.
bool ParseScriptItemText(StringView text, DamageItems::ItemRef& out);
// The same text from an item, as the log lines show it ("gun", "gun:gold", "gun::60", "gun:::1700000000000");
// the empty text for an empty item.
void FormatScriptItemText(const DamageItems::ItemRef& item, String& out);
}  // namespace GameScript
