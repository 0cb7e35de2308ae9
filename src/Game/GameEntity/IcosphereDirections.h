// Evenly spread unit directions: the 642 vertices of a geodesic sphere made from a regular
// icosahedron (y up), each face cut on the flat into a grid of 8 segments per edge and every grid point
// projected onto the unit sphere. Entries 0-11 are the icosahedron's corners: the lower pole, five at
// y = -1/sqrt(5) (36, 108, 180, 252 and 324 degrees from +x toward +z), five at +1/sqrt(5) (72, 144,
// 216, 288 and 0 degrees) and the upper pole. Components are rounded to six decimals, w is 0. Built
// once on first use; read from any thread afterwards.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

constexpr u32 kIcosphereDirectionCount = 642;

const Vec4* IcosphereDirections642();
