// The speed pipeline: how the trainer box's speed reading becomes the rider's motion, stage by
// stage in the order a frame runs them. The stages live where their owners are (the link in
// src/trainer, the run in src/game); this header only writes them down in one place and holds the
// constant more than one of them shares. It declares no behaviour and must not grow any: change a
// rule where its stage lives, then here.
#pragma once

#include <cstdint>

namespace Tarnivo {

// Raw units are what the box reports (its own speed unit, whole numbers); the game's world unit is
// the metre.
//
// 0. The box notifies its speed characteristic (BLEServices::kSpeedUuid) as it pedals; the virtual
//    box does so ten times a second by default (TrainerBox, its ride-script "notify_hz"). The
//    Bluetooth package queues each notification and raises it on the main thread at the frame's
//    Bluetooth dispatch (BluetoothLink::Tick, engine step 2), before any per-frame step, so a
//    reading reaches the rider in the frame it is dispatched.
//
// 1. Decoding: BLEServices::OnCharacteristicChanged -> BLEServices::DecodeSpeed ->
//    DecodeTrainerSpeed (trainer/TrainerValues.h).
//    In:  the notified bytes, from the speed characteristic only (the characteristic decides, not
//         which one was selected last: a battery value is never read as a speed).
//    Out: BLEServices::speedGet, raw units (int32), and BLEServices::speed, the same as text.
//    Rule: bytes 0 to 3 as a signed 32-bit little-endian integer; further bytes are ignored; a
//         value of fewer than 4 bytes is logged as a warning and leaves speedGet as it was.
//
// 2. Smoothing: BLEServices::Update, once per frame (the link's object is in the persistent scene,
//    whose behaviours step before the game scene's).
//    In:  speedGet, raw units. Out: BLEServices::SmoothSpeed() (smoothSpeed), raw units (float).
//    Rule: a reading of 0 sets it to 0 at once; otherwise it moves toward the reading by at most
//         10 raw units per second of game time (10 * dt a frame) and lands on it when within a
//         step. The same whatever the frame rate.
//
// 3. Limiting: BikeManager::Update -> BikeManager::UpSpeed, once per frame, only while the link
//    is connected (BLEServices::connectedOn); when it is not, deviceSpeed keeps its last value.
//    In:  SmoothSpeed(), raw units. Out: BikeManager::deviceSpeed, the ride speed, raw units
//         (int32), read by the game.
//    Rule: deviceSpeed = the smoothed speed truncated toward zero. A non-zero one is limited
//         against the previous limited speed (smOldSpeed): a change of more than 30
//         (smIntervaSpeed) becomes a step of 6 (BikeManager::kLimitStep) toward it, and the
//         result becomes the new previous speed. A 0 passes unlimited and leaves the previous
//         speed as it was.
//
// 4. Rider speed: GameController::onGame, once per frame while a run is in progress (`game`);
//    BikeManager steps before GameController (it is added to the scene first).
//    In:  btspeed = deviceSpeed, raw units.
//    Out: GameController::speed, metres per second.
//    Rule: nothing moves until the first positive ride speed since the controller started
//         (bspeedStarted). The target is btspeed / kRideSpeedDivisor in integer division
//         (truncated toward zero: 7 raw units is 0 m/s); speed moves toward the target by at most
//         0.1 m/s per frame (a step per frame, not per second) and lands on it when within 0.1; a
//         ride speed of 0 stops it at once. Two other writers: 0.5 s of game time after each run
//         start GameController::sf sets it to 0, and the keyboard steering
//         (GameController::rotationInput, while an arrow key is held) sets it to 5.
//
// 5. Motion: GameController::onGame, right after stage 4.
//    In:  speed (m/s), the riding camera's forward (level, unit length), the phone's tilt.
//    Out: the rider's position and heading.
//    Rule: position += camera forward * speed * dt (metres); heading turns by
//         (speed * 5 + 15) * wheel * dt degrees, wheel being the tilt's wheel axis
//         (RotationUtils::GetWheelAxisFromAttitude) clamped to [-1, 1]. Then physics steps (the
//         rider is a dynamic body during a run), RiderBalance keeps it upright on the road and
//         takes out horizontal sliding, and RidingCamera follows it.
//
// The run's distance (GameController::score, metres) does not come from this pipeline: it grows by
// the course's "speedfilter" (metres per second of run time) times dt every run frame, whatever the
// speed.
//
// What the trace records of each stage: link.speedGet (1), link.smoothSpeed (2),
// bridge.deviceSpeed (3), run.btspeed and run.speed (4), run.pos and run.euler (5).

// Raw units of ride speed per metre per second of rider speed (stage 4).
inline constexpr std::int32_t kRideSpeedDivisor = 8;

}  // namespace Tarnivo
