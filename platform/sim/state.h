// The device state kept across runs under VMKSIM_STATE (state.cpp).
#pragma once

#include <cstdint>

#include "model.h"

namespace vmksim {

// VMKSIM_STATE, null when it is unset or empty.
const char *statePath();
bool stateEnabled();
void loadState(Host &host); // throws HostError naming the state file
bool storeRegister(const Device &dev, uint32_t address, uint32_t value);
bool storeVf(const Device &dev, uint8_t vf, const Vf &state);
// VF `vf` of `dev` as the state file holds it now: `state`, the host's on
// entry, becomes the stored value if the file has one. False (with a
// vmksim line) when the file cannot be read.
bool readVf(const Device &dev, uint8_t vf, Vf &state);

} // namespace vmksim
