/*
 * Decides which platform the client reports and converts platforms and families to and from text.
 * The names come from the enumerations in the type registry, looked up on each call, so the text
 * functions work only once those have been registered. The accepted override texts are a separate
 * table here and do not follow the registered names.
 */
#include "GameShared/ClientPlatform.h"

#include <strings.h>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/Reflection/TypeRegistry.h"

namespace {
CVar fakeClientPlatform("Game.FakeClientPlatform", CVAR_STRING, "");

struct FakePlatformName {
  const char* text;
  EClientPlatform platform;
};
// Short forms stand for the newer device: "ps" gives Ps5 and "xbox" gives XBoxSeries. The whole
// text has to match, so the order of entries does not matter.
constexpr FakePlatformName kFakeNames[] = {
    {"pc", EClientPlatform::Pc},           {"ps4", EClientPlatform::Ps4},
    {"ps5", EClientPlatform::Ps5},         {"ps", EClientPlatform::Ps5},
    {"xboxone", EClientPlatform::XBoxOne}, {"xboxseries", EClientPlatform::XBoxSeries},
    {"xbox", EClientPlatform::XBoxSeries},
};

const EnumInfo& RegisteredEnum(const char* name) {
  TypeInfo* type = TypeRegistry::Global().FindByName(name);
  // The enumerations register from static initialisers; a lookup without them is a broken build.
  CORE_CHECK(type && type->Enum());
  return *type->Enum();
}
}  // namespace

// The variable is read on every call, so a change shows at the next one. Empty text is handled
// before the table, which keeps the default at Pc instead of Unknown.
EClientPlatform GetClientPlatform() {
  const char* text = fakeClientPlatform.GetString();
  if (!text || !*text) return EClientPlatform::Pc;
  for (const FakePlatformName& n : kFakeNames)
    if (strcasecmp(text, n.text) == 0) return n.platform;
  return EClientPlatform::Unknown;
}

EClientPlatformFamily GetPlatformFamily(EClientPlatform platform) { return ClientPlatformFamilyOf(i32(platform)); }

const char* GetClientPlatformName(i32 platform) { return RegisteredEnum("EClientPlatform").NameOf(platform); }

EClientPlatform ParseClientPlatform(StringView text) {
  i32 value = 0;
  // Success is judged by what FromString returns, not by value, so whatever a failed parse left
  // there is not used.
  return RegisteredEnum("EClientPlatform").FromString(text, &value, "|") ? EClientPlatform(value)
                                                                          : EClientPlatform::Unknown;
}

EClientPlatformFamily ParseClientPlatformFamily(StringView text) {
  i32 value = 0;
  return RegisteredEnum("EClientPlatformFamily").FromString(text, &value, "|") ? EClientPlatformFamily(value)
                                                                                : EClientPlatformFamily::Unknown;
}

StaticString512_t FormatClientPlatformFamily(EClientPlatformFamily family) {
  StaticString512_t out;
  RegisteredEnum("EClientPlatformFamily").ToString(i32(family), out, "|");
  return out;
}

// These two pass on the registry's result without the check in RegisteredEnum, so a caller must
// allow for null.
TypeInfo* ClientPlatformType() { return TypeRegistry::Global().FindByName("EClientPlatform"); }
TypeInfo* ClientPlatformFamilyType() { return TypeRegistry::Global().FindByName("EClientPlatformFamily"); }
