// The check that a kernel makes of an API signature before it opens a family.
#pragma once

#include <optional>
#include <string>

#include "model.h"

namespace vmksim {

// The signature's name as text (up to its first zero byte).
std::string signatureName(const vmk_MgmtApiSignature &sig);
// The family that a name "<family>_DrvMgmtToKernel" names, if any.
std::optional<Family> familyOfSignature(const std::string &name);
// Why `sig` does not open `family` of `host`, as the trace's error word
// ("not loaded", "closed", "vendor", ..., "callbacks[R].MEMBER"); empty when
// it opens. `handleGiven`: the caller passed somewhere to store the handle.
std::string signatureError(const vmk_MgmtApiSignature &sig, Family family, const Host &host,
                           bool handleGiven);

} // namespace vmksim
