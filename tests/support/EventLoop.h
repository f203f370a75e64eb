#pragma once

#include <functional>

// Runs the event loop until `condition` holds; false after `timeoutMs`, which is a guard against
// a hang, never a measurement.
[[nodiscard]] bool spinEventLoopUntil(const std::function<bool()>& condition,
                                      int timeoutMs = 20'000);
