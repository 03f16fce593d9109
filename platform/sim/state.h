// The device state kept across runs under VMKSIM_STATE (state.cpp).
#pragma once

#include <cstdint>

#include "model.h"

namespace vmksim {

bool stateEnabled();
void loadState(Host &host); // throws HostError naming the state file
bool storeRegister(const Device &dev, uint32_t address, uint32_t value);
bool storeVf(const Device &dev, uint8_t vf, const Vf &state);

} // namespace vmksim
