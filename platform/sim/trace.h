// The request trace (trace.cpp): one JSON line per library call, appended
// before it returns.
#pragma once

#include <cstdint>
#include <string>

#include "model.h"

namespace vmksim {

bool traceEnabled();
void traceInit(const char *family, const std::string &name, int rc, const char *error);
// `handle`, `req` and `sent` are null where the call carried none that could
// be read. A call that returned 0 also gets `reply`, read from the envelope
// after it.
void traceInvoke(const char *family, uint64_t callback, const uint64_t *handle,
                 const Request *req, const Sent *sent, int rc);
void traceDestroy(const char *family);

} // namespace vmksim
