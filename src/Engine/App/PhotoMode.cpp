/*
 * Holds a global pointer without owning it; Set deletes nothing.
 */
#include "Engine/App/PhotoMode.h"

namespace {
PhotoMode* s_photoMode = nullptr;
}  // namespace

PhotoMode* PhotoMode::Get() { return s_photoMode; }
void PhotoMode::Set(PhotoMode* photoMode) { s_photoMode = photoMode; }
