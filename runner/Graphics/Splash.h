// The splash image shown before the game loads ("splash.png" in the bundle).
#pragma once

bool Splash_Exists();
// Draws the splash for pass 0, 1, ... (from the second pass on it waits
// 500 ms); pass -1 frees the file data and the texture.
void Splash_Draw(int pass);
