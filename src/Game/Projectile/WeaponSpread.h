// The random cone a shot's pellets scatter in: a Gaussian pair of the shared generator turned into a
// sideways and an upward turn of the launch frame. Main thread (it draws from the shared generator).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

// Two independent normal values of deviation `sigma` from the shared generator (the polar method).
void SampleGaussianPair(f32 sigma, f32* x, f32* y);

// The frame turned at random within the cone of full angle `angle` (radians): a Gaussian pair of
// deviation `sigma` (held to unit length), each value through atan(tan(angle / 2) x value), the
// sideways turn scaled by `scaleX` and the upward one by `scaleY`. Position and scale are kept; an
// angle of 0 or less (or one that is not finite) returns the frame as it is, drawing nothing.

Transform SampleSpreadCone(const Transform& frame, f32 angle, f32 sigma, f32 scaleX, f32 scaleY);
