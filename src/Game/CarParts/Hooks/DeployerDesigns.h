// The car designs a deployer places as bot cars: whether a design loads with parts, the largest
// "ai_optimal_dist" of its parts' definitions, and the car spawned from it where the deployer puts its
// unit (in the deployer's world, with its layers). Installed with the world's entity services.
#pragma once

void InstallDeployerDesigns();
void RemoveDeployerDesigns();
