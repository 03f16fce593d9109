// Reading a host description and the run's host (host.cpp).
#pragma once

#include <string>

#include "model.h"
#include "reading.h"

namespace vmksim {

// Parses and checks a host description; throws HostError.
void loadHost(const std::string &text, Host &host);
extern const char defaultHostJson[];
// The host of this run, read with its state once from the environment; null
// when it is unusable (reported once, on the first call).
Host *runHost();
// The next runHost() returns the host as it was first read, with nothing
// that a run since changed (register writes, VF changes, rule counts).
void restoreHost();

} // namespace vmksim
