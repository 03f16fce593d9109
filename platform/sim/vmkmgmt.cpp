// The three entry points of the simulated management library. They unpack
// their arguments and hand over; no exception leaves them.
#include <cstdarg>
#include <exception>

#include "io.h"
#include "session.h"

using namespace vmksim;

extern "C" int vmk_MgmtUserInit(vmk_MgmtApiSignature *sig, vmk_uint64 cookie,
                                vmk_MgmtUserHandle *handle) {
   (void)cookie;
   try {
      return openFamily(sig, handle);
   } catch (const std::exception &e) {
      report("vmk_MgmtUserInit", e.what());
      return 1;
   }
}

namespace {

// Out of line, so that the entry point stays a leaf for a register read.
// The arguments come one by one: a Call whose address left the entry point
// would be written to its stack before every read.
[[gnu::noinline]] int invokeGuarded(vmk_MgmtUserHandle handle, uint64_t instanceId,
                                    uint64_t callbackId, uint32_t numParams,
                                    void *deviceHandle, void *envelope) {
   try {
      return invokeRequest({handle, instanceId, callbackId, numParams, deviceHandle, envelope});
   } catch (...) {
      return 1;
   }
}

} // namespace

extern "C" int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, vmk_uint64 instanceId,
                                             vmk_uint64 callbackId, vmk_uint32 numParams,
                                             ...) {
   void *deviceHandle = nullptr, *envelope = nullptr;
   if (numParams == 2) {
      va_list ap;
      va_start(ap, numParams);
      deviceHandle = va_arg(ap, void *);
      envelope = va_arg(ap, void *);
      va_end(ap);
      if (answeredOnPlainPath({handle, instanceId, callbackId, numParams, deviceHandle, envelope}))
         return 0;
   }
   return invokeGuarded(handle, instanceId, callbackId, numParams, deviceHandle, envelope);
}

extern "C" int vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle) {
   try {
      closeFamily(handle);
   } catch (...) {
   }
   return 0;
}
