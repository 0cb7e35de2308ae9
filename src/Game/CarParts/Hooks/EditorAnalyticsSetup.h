// Routes the garage editor's analytics events through the game services of the current user; while no
// services are installed the events are dropped. Called once at start-up.
#pragma once

void InstallEditorAnalytics();
