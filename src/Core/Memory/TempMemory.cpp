#include "Core/Memory/TempMemory.h"

// Minimal version so that the core links; the paged implementation replaces it.
TempMemoryScope::TempMemoryScope() : m_mark{} {}
TempMemoryScope::~TempMemoryScope() {}
IAllocator* TempMemoryScope::Allocator() { return DefaultAllocator::Get(); }
void TempMemoryScope::ReleaseThreadMemory() {}
