/*
 * Flies a missile that has no target entity along a cubic curve from its launch point to a ground
 * point, with seeded noise pushing it off the curve; with a target entity it behaves as a
 * HomingMissile. Spawn reads the shape parameters, Launch sets the seed, and SetGroundTarget
 * freezes start, heading and time before the trajectory derives its control points, length and
 * noise phases. PredictTransform then turns elapsed game time into a place on that curve. In path
 * mode the network state carries the inputs of the path rather than positions, and the receiver
 * runs the same Init on them.
 */
#include "Game/Weapons/ChaoticMissile.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/CarNetState.h"
#include "Game/Entity/SnapshotContext.h"

DURN_RTTI_CLASS_RECYCLED(ChaoticMissile, HomingMissile, "ChaoticMissile");

namespace {
constexpr u8 kPerm[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

constexpr u64 kModulus = 4294967291ull, kMultiplier = 279470273ull;
const Vec3 kUp(0.0f, 1.0f, 0.0f);

// The low three bits give a slope of 1 to 8 and bit 3 its sign: h = 11 gives 3 + 1 = 4, negated,
// so the result is -4 * d.
f32 Grad(u32 h, f32 d) {
  const f32 g = static_cast<f32>((h & 7u) + 1u);
  return (h & 8u) ? -g * d : g * d;
}
// Zero for a vector too short to have a direction (the normalisation's own cut-off, one pass).
Vec3 Unit(const Vec3& v) { return v.Normalized(); }
f32 Float(const ScriptTable* d, const char* key, f32 fallback) {
  f32 v = fallback;
  if (d) d->GetFloat(key, v);
  return v;
}
// The rotation whose local -Z is `forward` and whose local +Y leans toward `up`.
Quat FrameRotation(const Vec3& x, const Vec3& y, const Vec3& back) {
  Matrix4 m = Matrix4::Identity();
  m.SetAxis(0, x, 0.0f);
  m.SetAxis(1, y, 0.0f);
  m.SetAxis(2, back, 0.0f);
  return Quat::FromMatrix(m).Normalized();
}
// The smallest rotation taking unit a onto unit b.
Quat Arc(const Vec3& a, const Vec3& b) {
  // Rounding can push the dot product of two unit vectors just past 1, where acos would return
  // NaN.
  const f32 c = std::clamp(Dot(a, b), -1.0f, 1.0f);
  const Vec3 axis = Cross(a, b);
  // Parallel vectors leave no usable axis. Same direction needs no turn; opposite ones need a half
  // turn about some perpendicular, built from the x axis unless a lies close to it, since that
  // cross product would nearly vanish.
  if (axis.LengthSq() < 1e-14f) {
    if (c > 0.0f) return Quat();
    const Vec3 any = std::fabs(a.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 0, 1);
    return Quat::FromAxisAngle(Unit(Cross(a, any)), 3.14159265f);
  }
  return Quat::FromAxisAngle(axis.Normalized(), std::acos(c));
}
}  // namespace

// Sums two sloped lines, one from each neighbouring integer, each faded by (1 - d * d)^4. The
// result is 0 at every integer x. The factor 0.395 brings the peak to about 1: slopes 8 and -8 at
// f = 0.5 give 2 * 4 * 0.316 = 2.53, times 0.395.
f32 SimplexNoise1D(f32 x) {
  const f32 fi = std::floor(x);
  const i32 i = static_cast<i32>(fi);
  const f32 f = x - fi;
  // The mask also maps negative cells into the table, which matters because the phases go down to
  // -1000; the noise repeats every 256 units.
  const u32 h0 = kPerm[static_cast<u32>(i) & 0xFFu], h1 = kPerm[static_cast<u32>(i + 1) & 0xFFu];
  f32 t0 = 1.0f - f * f;
  t0 *= t0;
  t0 *= t0;
  const f32 f1 = f - 1.0f;
  f32 t1 = 1.0f - f1 * f1;
  t1 *= t1;
  t1 *= t1;
  return 0.395f * (Grad(h0, f) * t0 + Grad(h1, f1) * t1);
}

// Two successive steps of a multiplicative generator, each scaled from its 32-bit range to about
// -1000..1000. The same n gives the same pair on every machine, which the network path relies on.
// For n = 1 the first step is 279470273, so the lateral phase is about -869.9.
void ChaoticPhases(u32 n, f32* lateral, f32* vertical) {
  u64 s = n % kModulus;
  // Zero would stay zero under multiplication, so it is replaced; n = 0 and n = 1 therefore share
  // their phases.
  if (s == 0) s = 1;
  const u64 s1 = s * kMultiplier % kModulus, s2 = s1 * kMultiplier % kModulus;
  *lateral = static_cast<f32>(static_cast<f64>(s1 - 1) * 4.656613e-7 - 1000.0);
  *vertical = static_cast<f32>(static_cast<f64>(s2 - 1) * 4.656613e-7 - 1000.0);
}

void ChaoticTrajectory::Init(ChaoticMissile* m, u32 n) {
  ChaoticTrajectory& t = m->trajectory;
  t.missile = m;
  // The length is sampled from P0 to P3, so the control points have to exist first.
  t.BuildControlPoints();
  t.length = t.MeasureLength();
  ChaoticPhases(n, &t.phaseLateral, &t.phaseVertical);
}

void ChaoticTrajectory::BuildControlPoints() {
  const Vec3 S = missile->startPosition, T = missile->groundTarget, F = missile->startForward;
  const f32 dist = (T - S).Length();
  const Vec3 D = dist > 1e-6f ? (T - S) * (1.0f / dist) : Vec3();
  // Angle in radians between the launch heading and the straight line to the target. With start
  // and target in one place D is zero and the angle comes out as a quarter turn.
  const f32 theta = std::acos(std::clamp(Dot(Unit(F), D), -1.0f, 1.0f));
  const f32 v = missile->params.projectile_speed;
  // With the default coefficients, speed 100, distance 200 and a heading straight at the target,
  // apex is 5 + 40 + 0 = 45 and guide is 20. P1 lies on the launch heading, so the curve leaves
  // along it; P2 is the midpoint raised by apex.
  const f32 apex = v * missile->apexSpeedCoef + dist * missile->apexDistanceCoef + theta * missile->apexAngleCoef;
  const f32 guide = dist * missile->guideDistanceCoef + theta * missile->guideAngleCoef;
  P0 = S;
  P1 = S + F * guide;
  P2 = S + (T - S) * 0.5f + kUp * apex;
  P3 = T;
}

// Equals 4 * u * u * (1 - u) times the route strength: zero at both ends and largest at u = 2/3,
// about 0.59, so the weaving peaks in the later part of the flight.
f32 ChaoticTrajectory::Envelope(f32 u) const {
  const f32 a = 1.0f - 2.0f * u;
  return (1.0f - a * a) * u * RouteStrength();
}

// The cube keeps short shots nearly straight: at the default 0.005 a distance of 100 gives 0.125,
// and 200 or more gives the full 1.
f32 ChaoticTrajectory::RouteStrength() const {
  const f32 k = (P3 - P0).Length() * missile->noiseDistanceCoef;
  return std::clamp(k * k * k, 0.0f, 1.0f);
}

Vec3 ChaoticTrajectory::RouteSide() const { return Unit(Cross(kUp, Unit(P3 - P0))); }

Vec3 ChaoticTrajectory::EvaluatePosition(f32 u) const { return PositionAt(u, RouteSide(), RouteStrength()); }

// Takes side and strength as arguments because they are constant for a route and MeasureLength
// calls this in a loop. The offsets lie across the curve's tangent and are weighted as in
// Envelope, so the path still starts at P0 and ends at P3.
Vec3 ChaoticTrajectory::PositionAt(f32 u, const Vec3& side, f32 strength) const {
  const f32 v = 1.0f - u;
  const Vec3 B = P0 * (v * v * v) + P1 * (3.0f * u * v * v) + P2 * (3.0f * u * u * v) + P3 * (u * u * u);
  const Vec3 dB = (P0 * -(v * v) + P1 * (3.0f * u * u - 4.0f * u + 1.0f) + P2 * (2.0f * u - 3.0f * u * u) +
                   P3 * (u * u)) * 3.0f;
  const Vec3 t = Unit(dB);
  const f32 a0 = 1.0f - 2.0f * u;
  const f32 w = (1.0f - a0 * a0) * u * strength;
  const f32 a = SimplexNoise1D(u * missile->noiseDensity + phaseLateral) * missile->noiseAmplitude * w * 1.75f;
  const f32 b = SimplexNoise1D(u * missile->noiseDensity + phaseVertical) * missile->noiseAmplitude * w;
  Vec3 n = Unit(Cross(side, t));
  // The cross product vanishes when the route is vertical or the tangent runs along side; another
  // reference axis then keeps the frame defined, and x replaces up when the tangent itself is
  // vertical.
  if (std::fabs(Dot(n, t)) > 0.99f || n.LengthSq() == 0.0f)
    n = std::fabs(Dot(kUp, t)) > 0.99999f ? Vec3(1.0f, 0.0f, 0.0f) : kUp;
  const Vec3 back = t * -1.0f;
  const Vec3 X = Unit(Cross(n, back));
  const Vec3 Y = Cross(back, X);
  return B + X * a + Y * b;
}

Transform ChaoticTrajectory::Evaluate(f32 u, const Vec3& previous) const {
  const Vec3 P = EvaluatePosition(u);
  Transform out;
  // Without movement there is no direction to face, so the missile keeps its position and present
  // heading.
  if (P.x == previous.x && P.y == previous.y && P.z == previous.z) {
    const Transform& cur = missile->GetTransform();
    out.Set(cur.position, Quat::FromMatrix(Matrix4::FromDirection(missile->Forward())).Normalized(),
            Vec3(1.0f, 1.0f, 1.0f, 0.0f));
    return out;
  }
  const f32 v = 1.0f - u;
  const Vec3 dB = (P0 * -(v * v) + P1 * (3.0f * u * u - 4.0f * u + 1.0f) + P2 * (2.0f * u - 3.0f * u * u) +
                   P3 * (u * u)) * 3.0f;
  const Vec3 t = Unit(dB);
  const Vec3 m = Unit(P - previous);
  const Vec3 side = RouteSide();
  Vec3 n = Unit(Cross(side, t));
  if (std::fabs(Dot(n, t)) > 0.99f || n.LengthSq() == 0.0f)
    n = std::fabs(Dot(kUp, t)) > 0.99999f ? Vec3(1.0f, 0.0f, 0.0f) : kUp;
  const Vec3 back = t * -1.0f;
  const Vec3 X = Unit(Cross(n, back));
  const Vec3 Y = Cross(back, X);
  const Quat frame = t.LengthSq() > 0.0f ? FrameRotation(X, Y, back) : Quat();
  // The frame follows the smooth curve and supplies the roll; Arc then swings the nose from the
  // tangent to the step really taken, noise included.
  const Quat q = t.LengthSq() > 0.0f ? (Arc(t, m) * frame).Normalized() : frame;
  out.Set(P, q, Vec3(1.0f, 1.0f, 1.0f, 0.0f));
  return out;
}

// Adds up straight chords at steps of 0.01 in u, an approximation that runs slightly short of the
// sampled curve. PredictTransform divides by it.
f32 ChaoticTrajectory::MeasureLength() const {
  Vec3 prev = P0;
  f32 sum = 0.0f;
  const Vec3 side = RouteSide();
  const f32 strength = RouteStrength();
  for (f32 u = 0.01f; u < 1.0f; u += 0.01f) {
    const Vec3 p = PositionAt(u, side, strength);
    sum += (p - prev).Length();
    prev = p;
  }
  return sum;
}

ChaoticMissile::ChaoticMissile() {
  SetClass(&s_class);
  trajectory.missile = this;
}

ChaoticMissile* AsChaoticMissile(EngineEntity* entity) {
  return entity && entity->IsA(ChaoticMissile::s_class) ? static_cast<ChaoticMissile*>(entity) : nullptr;
}

void ChaoticMissile::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  HomingMissile::Spawn(transform, d, xmlNode);
  // These values shape the path when SetGroundTarget runs, so changing them later has no effect
  // until Init is repeated. A null table leaves the defaults.
  apexSpeedCoef = Float(d, "trajectory_curve_apex_speed_coef", 0.05f);
  apexDistanceCoef = Float(d, "trajectory_curve_apex_distance_coef", 0.2f);
  apexAngleCoef = Float(d, "trajectory_curve_apex_angle_coef", 0.2f);
  guideDistanceCoef = Float(d, "trajectory_curve_guide_distance_coef", 0.1f);
  guideAngleCoef = Float(d, "trajectory_curve_guide_angle_coef", 6.0f);
  noiseAmplitude = Float(d, "trajectory_noise_amplitude", 30.0f);
  noiseDensity = Float(d, "trajectory_noise_density", 5.0f);
  noiseDistanceCoef = Float(d, "trajectory_noise_distance_coef", 0.005f);
  rndAimOffset = Float(d, "rnd_aim_offset", 0.0f);
}

void ChaoticMissile::Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot,
                            i32 burstSize) {
  HomingMissile::Launch(launcher, shot, laterShot, burstSize);
  const f32 m = launcher.rnd_aim_offset_mul;
  const f32 r = std::max(0.0f, rndAimOffset);
  // Neither branch can go negative or divide by zero: an offset of 4 becomes 6 with a multiplier
  // of 0.5 and 2 with a multiplier of -1.
  SetRandomAimOffset(m >= 0.0f ? r * (1.0f + m) : r / (1.0f - m));
  // The wobble's seed is the pellet's: each missile of a salvo weaves its own way, and the clients take
  // the number with the path.
  SetLaunchNumber(shot.randomSeed);
}

void ChaoticMissile::SetGroundTarget(const Vec3& point) {
  const Transform& t = GetTransform();
  startPosition = t.position;
  // Rounded to f32 here, so the float sent by WriteNetState is exactly the start time used
  // locally.
  startTime = static_cast<f32>(g_FrameTimer.gameTime);
  startForward = t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  groundTarget = point;
  ChaoticTrajectory::Init(this, launchNumber);
}

// On the curve the place comes from the game clock and dt is not used; dt counts only for homing
// and straight flight.
Transform ChaoticMissile::PredictTransform(f32 dt) const {
  if (Target()) return HomingMissile::PredictTransform(dt);
  const f32 speed = params.projectile_speed;
  if (trajectory.length > 0.0f) {
    // At speed 100 on a length of 250, one second after the start gives u = 0.4. Equal times are
    // equal steps of u, not of distance, so the real speed varies along the curve.
    const f32 u = static_cast<f32>(g_FrameTimer.gameTime - startTime) * speed / trajectory.length;
    // Before the start time or past the end of the curve the missile flies straight along its
    // heading.
    if (u >= 0.0f && u <= 1.0f) return trajectory.Evaluate(u, GetTransform().position);
  }
  Transform t = GetTransform();
  t.position = t.position + Forward() * (speed * dt);
  return t;
}

void ChaoticMissile::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  const EngineEntity* e = Target();
  // The mode comes first because it decides the layout of the rest; ReadNetState has to read the
  // fields in the same order and widths.
  s.WriteU8Sticky(e ? 1 : 0);
  if (e) {
    HomingMissile::WriteNetState(context, s);
    return;
  }
  s.WriteVarUInt32(launchNumber);
  s.WriteFloat(static_cast<f32>(startTime));
  s.WriteDelta64(ShortVec3::Pack(startPosition));
  s.Write48(ShortVec3ex::Pack(startForward));
  s.WriteDelta64(ShortVec3::Pack(groundTarget));
}

bool ChaoticMissile::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  const u8 mode = s.ReadU8Sticky();
  if (s.failed) return false;
  if (mode == 1) return HomingMissile::ReadNetState(context, s);
  if (mode != 0) return true;  // an unknown mode ends the record
  const u32 n = s.ReadVarUInt32();
  const f32 start = s.ReadFloat();
  const Vec3 from = ShortVec3::Unpack(s.Read64());
  const Vec3 forward = ShortVec3ex::Unpack(s.Read48());
  const Vec3 ground = ShortVec3::Unpack(s.Read64());
  // All fields are read into locals and checked first, so a refused path leaves the missile's
  // present one untouched.
  if (s.failed) return false;
  if (!std::isfinite(start) || !from.IsValid() || !forward.IsValid() || !ground.IsValid()) {
    CORE_LOG(LOG_WARNING, "ChaoticMissile: path state with a non-finite value refused.");
    s.failed = true;
    return false;
  }
  launchNumber = n;
  // Moves the start from the server's clock to the local one by keeping the age: start 100 at
  // server time 100.2 with local time 50 becomes 49.8.
  startTime = static_cast<f64>(start) - context.serverTime + g_FrameTimer.gameTime;
  startPosition = from;
  startForward = forward;
  groundTarget = ground;
  // A remaining target would send PredictTransform down the homing branch instead of the curve.
  target = Game::kNoEntityReference;
  ChaoticTrajectory::Init(this, launchNumber);
  return true;
}
