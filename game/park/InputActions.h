// The game's input actions: the rows of its key table, as they arrive in input events (negative
// on release) and as the input manager reports their values.
#pragma once

#include <cstdint>

namespace InputAction {
// Building and the park's camera.
constexpr int32_t NextCamera = 7;  // engine debugging only
constexpr int32_t PlaceOrPickUp = 50;
constexpr int32_t RotateOrSelect = 51;
constexpr int32_t Sell = 52;
constexpr int32_t PanLeft = 53;
constexpr int32_t PanRight = 54;
constexpr int32_t PanForward = 55;
constexpr int32_t PanBack = 56;
constexpr int32_t ZoomIn = 57;
constexpr int32_t ZoomOut = 58;
constexpr int32_t TiltDown = 59;  // looks more steeply down
constexpr int32_t TiltUp = 60;
constexpr int32_t TurnClockwise = 61;
constexpr int32_t TurnCounterclockwise = 62;
// The ridden skater.
constexpr int32_t Up = 63;
constexpr int32_t Down = 64;
constexpr int32_t Left = 65;
constexpr int32_t Right = 66;
constexpr int32_t Ollie = 67;
constexpr int32_t Grind = 68;
constexpr int32_t Walk = 69;
constexpr int32_t Run = 70;
constexpr int32_t SpinLeft = 71;
constexpr int32_t SpinRight = 72;
// The in-game layer.
constexpr int32_t Escape = 73;
constexpr int32_t RideSkater = 74;
constexpr int32_t HideLayers = 75;
}  // namespace InputAction
