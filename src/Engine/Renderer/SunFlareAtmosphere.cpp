/*
 * Ties an object to its scene and counts live instances in a process-wide atomic.
 */
#include "Engine/Renderer/SunFlareAtmosphere.h"

#include <atomic>

namespace {
std::atomic<u32> s_live{0};
}

SunFlareAtmosphere::SunFlareAtmosphere(Scene& scene) : m_scene(&scene) { ++s_live; }

SunFlareAtmosphere::~SunFlareAtmosphere() { --s_live; }

u32 SunFlareAtmosphere::LiveCount() { return s_live.load(); }
