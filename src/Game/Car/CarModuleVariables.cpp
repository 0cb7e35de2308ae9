// The car modules' console variables that no car code has declared yet: effect and sound thresholds,
// suspension hits, the missile alarm, legs and hovers, the lifting jack, the suicide countdown, the
// leviathan focus, wrecks, boosts, repair and the client's advanced physics correction. The code that
// reads one moves its declaration next to itself. User settings are archived and synced with the
// services; `Car.CombineSoundScaleRatio` follows the server.
#include <cfloat>

#include "Core/Console/CVar.h"
#include "Game/Car/Car.h"

CVar cl_missileAlarmDsit("cl_missileAlarmDsit", "200", 20.0f, 1000.0f, 0);
CVar car_missileAlarmNotification("car_missileAlarmNotification", "0", 0, 3, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar car_legRelaxAnim("car_legRelaxAnim", "0", 0, 1, 0);
CVar car_motorSoundMode("car_motorSoundMode", CVAR_INT, "0", 0);
CVar Car_ThresholdSpeed_HeatDec("Car.ThresholdSpeed.HeatDec", CVAR_FLOAT, "30", 0);
CVar Car_ThresholdHealth_WeaponCooldown("Car.ThresholdHealth.WeaponCooldown", "0.65", 0.01f, 1.0f, 0);
CVar Car_AutoDeployQuadrocopter_CheckSpellEnable("Car.AutoDeployQuadrocopter.CheckSpellEnable", "1", 0, 1, 0);
CVar Car_RepairRopeDefName("Car.RepairRopeDefName", CVAR_STRING, "Repair_Rope_Dynamic", 0);
namespace {
// A change of the replica correction's settings reaches the cars at once.
bool ReapplyCorrection(CVar*, void*) {
  Car::ApplyCorrectionSettingsToAll();
  return true;
}
}  // namespace
CVar Client_Correction_Advanced_Enabled("Client.Correction.Advanced.Enabled", CVAR_INT, "0", 0, &ReapplyCorrection);
CVar Client_Correction_Advanced_OnlySpectator("Client.Correction.Advanced.OnlySpectator", CVAR_INT, "0", 0, &ReapplyCorrection);
CVar Client_Correction_Advanced_RotCoef("Client.Correction.Advanced.RotCoef", CVAR_FLOAT, "6", 0, &ReapplyCorrection);
CVar Client_Correction_Advanced_PosCoef("Client.Correction.Advanced.PosCoef", CVAR_FLOAT, "0.6", 0, &ReapplyCorrection);
CVar Client_Correction_Advanced_ConstCoef("Client.Correction.Advanced.ConstCoef", CVAR_FLOAT, "0.6", 0, &ReapplyCorrection);
CVar Client_Correction_Advanced_PreciseCoef("Client.Correction.Advanced.PreciseCoef", CVAR_FLOAT, "3", 0, &ReapplyCorrection);
CVar Client_Correction_Advanced_PreciseDuration("Client.Correction.Advanced.PreciseDuration", CVAR_FLOAT, "0.3", 0);
CVar Client_Correction_Advanced_CollisionSpeedThreshold("Client.Correction.Advanced.CollisionSpeedThreshold", "1.6",
                                                       0.0f, 100.0f, 0);
CVar Client_Correction_Advanced_CollisionAngleThreshold("Client.Correction.Advanced.CollisionAngleThreshold", "0.7",
                                                       0.0f, 1.0f, 0);
