// The car parts' systems that live while the world systems exist: the cracking model asset manager
// (the broken-part models kept loaded). The detach-velocity settings live with the car
// (Game/Car/CarPartDetach.h), whose part detachment reads them.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Types/SharedString.h"

class CrackingModelAssetManager : public GlobalSystem<CrackingModelAssetManager> {
 public:
  Vector<SharedString>& Models() { return m_models; }

 private:
  Vector<SharedString> m_models;
};
