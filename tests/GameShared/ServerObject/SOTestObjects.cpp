/*
 * Ties the test record's class descriptor to the name "Party".
 */
#include "SOTestObjects.h"

DURN_RTTI_CLASS_NAMED(sotest::TestParty, ServerObject, "Party");
