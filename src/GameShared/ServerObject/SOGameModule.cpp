/*
 * Converts game modules between number and text through one name table, built on first use and
 * shared by both directions.
 */
#include "GameShared/ServerObject/SOGameModule.h"

const EnumInfo& EGameModuleInfo() {
  // The entry count comes from the array's size, so an added row needs no count changed.
  static const EnumValueDecl decls[] = {{"durnvale", nullptr, 0, 0, {}, nullptr, 0},
                                        {"classic", nullptr, 1, 0, {}, nullptr, 0},
                                        {"extraction", nullptr, 2, 0, {}, nullptr, 0},
                                        {"Num", nullptr, 3, 0, {}, nullptr, 0}};
  static const EnumInfo info(decls, u32(sizeof decls / sizeof decls[0]), nullptr);
  return info;
}

const char* EGameModule_ToString(i32 module) {
  const char* name = EGameModuleInfo().NameOf(module);
  return name ? name : "";
}

EGameModule EGameModule_FromString(StringView text, EGameModule fallback) {
  i32 v = 0;
  // v is used only after a successful parse; otherwise the caller's fallback is returned.
  return EGameModuleInfo().FromString(text, &v, "|") ? EGameModule(v) : fallback;
}
