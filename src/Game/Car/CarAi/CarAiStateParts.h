// What the behaviour state files share inside the controller: the small measures and goal builders of
// the states (CarAiStates.cpp) and the callbacks of the movement, objective, area, retreat, sniper
// and deployer states that the state table registers. Internal to src/Game/Car/CarAi.
#pragma once
#include "Core/Math/Vector.h"
#include "Game/Car/CarAi/CarAi.h"

class EngineEntity;

namespace caraistates {
Vec3 BoxCentreOf(const EngineEntity& e);
f32 DiagonalOf(const EngineEntity& e);
f32 HorizontalDist(const Vec3& a, const Vec3& b);
Vec3 HorizontalUnit(const Vec3& v);
CarAi& Ai(void* owner);
EngineEntity* Enemy(const CarAi& ai);
bool CommonGuard(const CarAi& ai);
i32 ReturnToRoot(CarAi& ai);
bool GoalActive(const CarAi& ai);
CarAiGoal PursueGoal(const CarAi& ai, const EngineEntity& enemy);
CarAiGoal FaceGoal(const CarAi& ai, const EngineEntity& enemy);

// Movement and objective states.
i32 Patrol(void* owner, i32* sub);
i32 PatrolBase(void* owner, i32* sub);
i32 Evade(void* owner, i32* sub);
i32 FollowChief(void* owner, i32* sub);
i32 ReturnToChief(void* owner, i32* sub);
i32 CaptureControlPoint(void* owner, i32* sub);
i32 Conquer(void* owner, i32* sub);
i32 CaptureDominationPoint(void* owner, i32* sub);
i32 Roam(void* owner, i32* sub);
i32 Explore(void* owner, i32* sub);
i32 CaravanPath(void* owner, i32* sub);
i32 LiftJackTeammate(void* owner, i32* sub);
// Area escape and retreat.
i32 LeaveArea(void* owner, i32* sub);
i32 LeaveWarningVolume(void* owner, i32* sub);
i32 LeaveDamagingArea(void* owner, i32* sub);
i32 Retreat(void* owner, i32* sub);
// Sniper and deployer.
i32 SniperAttack(void* owner, i32* sub);
i32 Deployer(void* owner, i32* sub);
}  // namespace caraistates
