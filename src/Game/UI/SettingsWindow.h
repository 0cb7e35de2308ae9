// The settings window's requests to the application. The window itself (its pages and lines) is not
// built yet; what it asks of the application is, so that a restart the player confirms goes through
// the one quit path the main loop watches.
#pragma once

// Posts the application's quit event with the restart exit code: the main loop ends after the frame in
// which it arrives and the program starts itself again with the same arguments. Dropped, like every
// post, when 256 events already wait.
void RequestGameRestart();
