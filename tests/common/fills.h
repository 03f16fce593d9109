// What a simulated driver answers for a register or EEPROM byte that the
// host does not give, for tests that predict answers.
#pragma once

#include <cstdint>

namespace tarvex_test {

inline uint32_t registerFill(uint64_t handle, uint32_t address) {
   return 0x9E3779B9u * (address + 1u) + static_cast<uint32_t>(handle);
}
inline uint8_t eepromFill(uint64_t handle, uint64_t k) {
   return static_cast<uint8_t>(31 * k + handle);
}

} // namespace tarvex_test
