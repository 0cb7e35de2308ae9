// Steering smoothing of the five kinds of vehicle locomotion, reflected so that the vehicle solver
// loads them from "gamedata/car_physics_settings.xml" through the reflection reader. Plain floats; the
// three types are declared with the type registry by static initialisation.
#pragma once
#include "Core/Base/Types.h"

struct CarPhysicsSettings {
  struct SteerSmoothing {
    struct MassInfluence {
      f32 targetMass = 0.0f;
      f32 value = 0.0f;
    };
    f32 smoothingTime = 0.0f;
    f32 speedInfluenceThreshold = 0.0f;
    f32 returnSmoothingTime = 0.0f;
    f32 returnSpeedInfluenceCoef = 0.0f;
    f32 speedForSlowingCoef = 0.0f;
    f32 slowingCoef = 1.0f;
    MassInfluence massInfluence;
  };
  SteerSmoothing wheelSteering;
  SteerSmoothing trackSteering;
  SteerSmoothing hoverSteering;
  SteerSmoothing legsSteering;
  SteerSmoothing propellerSteering;

  // The one instance the vehicle solver reads; it keeps these values until the file is loaded.
  static CarPhysicsSettings& Global();

  // The file's reading and writing belong to the vehicle solver (Engine/VehiclePhysics/
  // CarPhysicsSettingsFile.cpp), which links the reflection's XML archive.
  static constexpr const char* kPath = "gamedata/car_physics_settings.xml";
  // Reads the file into Global(): an unreadable file is a WARNING and changes nothing; a value that is
  // not finite, or a negative time, is refused with an ERROR naming it and keeps its old value.
  static void Load();
  static bool LoadFrom(const char* path);
  // The first top-level "CarPhysicsSettings" element of a parsed document; `path` names it in messages.
  static void LoadFromDocument(const class XmlDocument& doc, const char* path);
  static void Save();
  static bool SaveTo(const char* path);
};
