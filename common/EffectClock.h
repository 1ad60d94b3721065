#pragma once

#include <QtGlobal>

namespace velka {

// The time source of the screen effects. In production it is a monotonic clock and a ~60 Hz timer
// on the user-interface thread advances the running effects. Tests switch it to manual: time then
// stands still, no timer fires, and AdvanceEffectClock moves time and runs one tick.
qint64 EffectClockNow();

void SetEffectClockManual(bool manual);
bool EffectClockIsManual();
// Manual mode only: moves the clock forward by ms and runs one tick of every running effect.
void AdvanceEffectClock(qint64 ms);
// Runs one tick of every running effect at the current time (either mode).
void TickEffects();

} // namespace velka
