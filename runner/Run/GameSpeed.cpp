#include "runner/Run/GameSpeed.h"

#include <cmath>

#include "runner/Code/Error.h"
#include "runner/Support/Timing.h"

GameSpeed g_GameSpeed;

double GameSpeed_GetFPS(const GameSpeed* speed) {
    const double fps = speed->fps.load();
    if (speed->fixed.load() != 0 && fps > 0.0) return fps;
    const int64_t delta = speed->delta.load();
    if (delta < 1) return 30.0;
    return 1000000.0 / static_cast<double>(delta);
}

void GameSpeed_Reset(GameSpeed* speed) {
    speed->total.store(0);
    speed->last.store(speed->fps.load() > 0.0 ? Timing_GetMicroseconds() : 0);
    speed->delta.store(0);
    speed->paused.store(0);
}

void GameSpeed_SetFPS(GameSpeed* speed, double fps) {
    speed->fps.store(fps);
    GameSpeed_Reset(speed);
}

void GameSpeed_Tick(GameSpeed* speed) {
    const double fps = speed->fps.load();
    int64_t delta;
    if (speed->fixed.load() != 0 && fps > 0.0) {
        // Fixed steps: the game clock advances by whole periods, not by the
        // wall clock, so that game time never drifts from the frame count.
        // A speed far below a frame a second (a script's tiny value) is held
        // at a step the clock can count.
        const double step = 1000000.0 / fps;
        delta = step < 4.0e15 ? static_cast<int64_t>(step) : int64_t(4000000000000000);
        speed->last.fetch_add(delta);
    } else {
        const int64_t now = Timing_GetMicroseconds();
        delta = now - speed->last.load();
        speed->last.store(now);
    }
    speed->delta.store(delta);
    if (speed->paused.load() == 0) speed->total.fetch_add(delta);
}

bool GameSpeed_SetFromScript(GameSpeed* speed, double value, int32_t type) {
    // NaN and the infinities would poison the frame timing: refused like a
    // negative value.
    if (!(value >= 0.0) || std::isinf(value)) {
        Error_Raise("game_set_speed() - game time can't run backwards");
        return false;
    }
    if (type == 0) {
        GameSpeed_SetFPS(speed, value);
    } else if (type == 1) {
        GameSpeed_SetFPS(speed, value == 0.0 ? 0.0 : 1000000.0 / value);
    }
    return true;
}
