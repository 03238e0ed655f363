// The game speed: the target rate the frames run at, and the game time its
// ticks accumulate. Fields are atomic so that other threads may read the
// speed.
#pragma once

#include <atomic>
#include <cstdint>

struct GameSpeed {
    std::atomic<int64_t> total{0};  // µs of game time gathered by ticks
    std::atomic<int64_t> last{0};   // clock at the last tick (0 with no speed set)
    std::atomic<uint8_t> paused{0};
    std::atomic<uint8_t> fixed{1};  // fixed-rate mode
    std::atomic<double> fps{0.0};   // target frames a second; 0 or less: none
    std::atomic<int64_t> delta{0};  // µs of the last tick
    std::atomic<int64_t> pending{0};
};

extern GameSpeed g_GameSpeed;

// The set speed in fixed mode, else 1,000,000 / the last period; 30 before
// any period has been measured.
double GameSpeed_GetFPS(const GameSpeed* speed);
void GameSpeed_Reset(GameSpeed* speed);
void GameSpeed_SetFPS(GameSpeed* speed, double fps);
void GameSpeed_Tick(GameSpeed* speed);
// game_set_speed: type 0 frames a second, 1 microseconds a frame (other
// types do nothing). False, with the error raised, for a negative value.
bool GameSpeed_SetFromScript(GameSpeed* speed, double value, int32_t type);
