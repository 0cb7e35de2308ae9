// Whether a scene pointer kept past the moment it was taken still names a live scene (its level may
// have gone). Any thread; takes the scene list's lock.
#pragma once

class Scene;

bool SceneIsLive(const Scene* scene);
