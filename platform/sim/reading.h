// What the host reader (host.cpp) and the state reader (state.cpp) share:
// the error either throws for a file it cannot use, and decimal keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vmksim {

// Why a host description or state file cannot be used.
struct HostError {
   std::string reason;
   std::string path = {}; // the file at fault; empty: the host description
};

// A decimal number of at most 64 bits, digits only.
inline bool parseDecimal(std::string_view text, uint64_t &out) {
   if (text.empty()) return false;
   uint64_t v = 0;
   for (char c : text) {
      if (c < '0' || c > '9') return false;
      const unsigned d = static_cast<unsigned>(c - '0');
      if (v > (UINT64_MAX - d) / 10) return false; // would overflow 64 bits
      v = v * 10 + d;
   }
   out = v;
   return true;
}

} // namespace vmksim
