// Fault rules (faults.cpp): the first rule that matches a call decides how
// it ends.
#pragma once

#include "model.h"

namespace vmksim {

// The first matching rule, or null; counts the call in every rule it matches.
FaultRule *matchFault(Host &host, const Request &req, const Sent &sent);
// Ends the call as an `rc` or `status` rule says; returns the invoke's result.
int failAsRuled(const FaultRule &rule, const Request &req);
// Replaces what an `answer` rule names in the envelope, which already holds
// the usual answer.
void amendAnswer(const Answer &answer, const Request &req);

} // namespace vmksim
