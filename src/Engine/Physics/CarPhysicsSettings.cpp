/*
 * Describes the memory layout of the steering settings to the type registry, so that reflection
 * code can reach the floats by name. Static declarations pair a type key with a function; run with
 * a registry, the function lists its type's fields by name, offset and key, then stores them in
 * that type's record. The nesting goes from the settings through their steering blocks to the mass
 * influence, joined by the shared keys. The values themselves live in the instance that Global()
 * returns.
 */
#include "Engine/Physics/CarPhysicsSettings.h"

#include <cstddef>

#include "Core/Reflection/TypeRegistry.h"

namespace {

using Steer = CarPhysicsSettings::SteerSmoothing;
using Mass = CarPhysicsSettings::SteerSmoothing::MassInfluence;

// A key is made of a type's name and its size in bytes. Fields refer to a type through the same
// constant its declaration uses, so both lead to one record.
constexpr TypeKey kFloat = TypeKey::Make("float", 4);
constexpr TypeKey kMassKey = TypeKey::Make("CarPhysicsSettings::SteerSmoothing::MassInfluence", sizeof(Mass));
constexpr TypeKey kSteerKey = TypeKey::Make("CarPhysicsSettings::SteerSmoothing", sizeof(Steer));
constexpr TypeKey kSettingsKey = TypeKey::Make("CarPhysicsSettings", sizeof(CarPhysicsSettings));

TypeInfo* DeclareMassInfluence(TypeRegistry& registry) {
  const FieldDecl fields[] = {
      FieldDecl::Make("targetMass", offsetof(Mass, targetMass), kFloat, kMassKey),
      FieldDecl::Make("value", offsetof(Mass, value), kFloat, kMassKey),
  };
  // Find-or-create, because the record may exist already: the steering type names this key in its
  // massInfluence field and is declared earlier.
  TypeInfo* t = registry.FindOrCreate(kMassKey);
  t->SetFields(fields, 2, registry);
  return t;
}

TypeInfo* DeclareSteerSmoothing(TypeRegistry& registry) {
  const FieldDecl fields[] = {
      FieldDecl::Make("smoothingTime", offsetof(Steer, smoothingTime), kFloat, kSteerKey),
      FieldDecl::Make("speedInfluenceThreshold", offsetof(Steer, speedInfluenceThreshold), kFloat, kSteerKey),
      FieldDecl::Make("returnSmoothingTime", offsetof(Steer, returnSmoothingTime), kFloat, kSteerKey),
      FieldDecl::Make("returnSpeedInfluenceCoef", offsetof(Steer, returnSpeedInfluenceCoef), kFloat, kSteerKey),
      FieldDecl::Make("speedForSlowingCoef", offsetof(Steer, speedForSlowingCoef), kFloat, kSteerKey),
      FieldDecl::Make("slowingCoef", offsetof(Steer, slowingCoef), kFloat, kSteerKey),
      FieldDecl::Make("massInfluence", offsetof(Steer, massInfluence), kMassKey, kSteerKey),
  };
  TypeInfo* t = registry.FindOrCreate(kSteerKey);
  // The count is written by hand and must match the array above: a new member needs its own line
  // there and a higher number here.
  t->SetFields(fields, 7, registry);
  return t;
}

TypeInfo* DeclareCarPhysicsSettings(TypeRegistry& registry) {
  const FieldDecl fields[] = {
      FieldDecl::Make("wheelSteering", offsetof(CarPhysicsSettings, wheelSteering), kSteerKey, kSettingsKey),
      FieldDecl::Make("trackSteering", offsetof(CarPhysicsSettings, trackSteering), kSteerKey, kSettingsKey),
      FieldDecl::Make("hoverSteering", offsetof(CarPhysicsSettings, hoverSteering), kSteerKey, kSettingsKey),
      FieldDecl::Make("legsSteering", offsetof(CarPhysicsSettings, legsSteering), kSteerKey, kSettingsKey),
      FieldDecl::Make("propellerSteering", offsetof(CarPhysicsSettings, propellerSteering), kSteerKey, kSettingsKey),
  };
  TypeInfo* t = registry.FindOrCreate(kSettingsKey);
  t->SetFields(fields, 5, registry);
  return t;
}

// Linked in this order, so the list (newest first) declares the outer type first; a field's type that
// is not declared yet gets its record filled when its own declaration runs.
TypeDeclaration s_massInfluenceType(&DeclareMassInfluence, kMassKey);
TypeDeclaration s_steerSmoothingType(&DeclareSteerSmoothing, kSteerKey);
TypeDeclaration s_carPhysicsSettingsType(&DeclareCarPhysicsSettings, kSettingsKey);

}  // namespace

// Built on the first call with the defaults of the struct: slowingCoef is 1, the other floats are
// 0.
CarPhysicsSettings& CarPhysicsSettings::Global() {
  static CarPhysicsSettings settings;
  return settings;
}
