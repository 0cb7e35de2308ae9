// The kind of device a client plays on (`EClientPlatform`) and its family (`EClientPlatformFamily`),
// both reflected enumerations so that settings, records and payloads carry them as text.
//
// This build always runs on a PC. `Game.FakeClientPlatform` (text, default empty) makes the client
// report another platform, compared without regard to case: "pc", "ps4", "ps5" or "ps", "xboxone",
// "xboxseries" or "xbox"; any other text reports Unknown.
//
// Main thread (the console variable is read unlocked).
#pragma once
#include "Core/Reflection/TypeInfo.h"
#include "GameShared/ServerObject/SOUserRecordOps.h"

// The platform this client reports.
EClientPlatform GetClientPlatform();
// 1 → Pc; 2, 3 → Xbox; 4, 5 → Playstation; anything else → Unknown.
EClientPlatformFamily GetPlatformFamily(EClientPlatform platform);
// The registered name of the value, or null when the value has none.
const char* GetClientPlatformName(i32 platform);
// Names separated by "|"; 0 when the text cannot be parsed.
EClientPlatform ParseClientPlatform(StringView text);
EClientPlatformFamily ParseClientPlatformFamily(StringView text);
// The family's text ("|" between several names); empty when the value has no name.
StaticString512_t FormatClientPlatformFamily(EClientPlatformFamily family);
// The registry's records of the two enumerations.
TypeInfo* ClientPlatformType();
TypeInfo* ClientPlatformFamilyType();
