/*
 * Holds the one installed implementation; code that may run before Install asks Installed and
 * tests for null, since Get checks.
 */
#include "Game/WorldEntities/Services/ItemRefServices.h"

#include "Core/Base/Assert.h"

namespace {
ItemRefServices* s_itemRefServices = nullptr;
}

ItemRefServices& ItemRefServices::Get() {
  CORE_CHECK(s_itemRefServices != nullptr);
  return *s_itemRefServices;
}

ItemRefServices* ItemRefServices::Installed() { return s_itemRefServices; }

void ItemRefServices::Install(ItemRefServices* services) { s_itemRefServices = services; }
