/*
 * The platform as tarvex_cli sees it: the vmkapi base types, the management
 * API records, the three calls of the management user library, and the
 * program's own platform binding (tarvex_VfLockPath).
 *
 * On a development machine this header is backed by the simulated library
 * (platform/sim). A build for ESXi points the include path at a header of
 * the same name that wraps the driver kit instead; the program includes
 * nothing else of the platform.
 */
#ifndef TARVEX_PLATFORM_H
#define TARVEX_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t vmk_uint8;
typedef uint16_t vmk_uint16;
typedef uint32_t vmk_uint32;
typedef uint64_t vmk_uint64;
typedef int8_t vmk_int8;
typedef int16_t vmk_int16;
typedef int32_t vmk_int32;
typedef int64_t vmk_int64;

/* One byte on the wire: the contract's records embed it. */
typedef vmk_uint8 vmk_Bool;

/* Revision number: major in the top byte, build in the low byte. */
typedef vmk_uint32 vmk_revnum;

#define VMK_MISC_NAME_MAX 32
typedef struct vmk_Name {
   char string[VMK_MISC_NAME_MAX];
} vmk_Name;

/* Opaque handle of one open management session with a driver. */
typedef struct vmk_MgmtUserHandleOpaque *vmk_MgmtUserHandle;

typedef enum vmk_MgmtCallbackLocation {
   VMK_MGMT_CALLBACK_KERNEL = 1,
   VMK_MGMT_CALLBACK_USER = 2
} vmk_MgmtCallbackLocation;

typedef enum vmk_MgmtParmType {
   VMK_MGMT_PARMTYPE_IN = 0,
   VMK_MGMT_PARMTYPE_OUT = 1,
   VMK_MGMT_PARMTYPE_INOUT = 2,
   VMK_MGMT_PARMTYPE_VECTOR_IN = 3,
   VMK_MGMT_PARMTYPE_VECTOR_OUT = 4,
   VMK_MGMT_PARMTYPE_VECTOR_INOUT = 5
} vmk_MgmtParmType;

#define VMK_MGMT_MAX_CALLBACK_PARMS 4

/* Laid out by the target ABI (not packed): sizes differ between builds. */
typedef struct vmk_MgmtCallbackInfo {
   vmk_MgmtCallbackLocation location;
   void *callback;
   vmk_Bool synchronous;
   vmk_uint8 numParms;
   vmk_uint32 parmSizes[VMK_MGMT_MAX_CALLBACK_PARMS];
   vmk_MgmtParmType parmTypes[VMK_MGMT_MAX_CALLBACK_PARMS];
   vmk_uint64 callbackId;
} vmk_MgmtCallbackInfo;

typedef struct vmk_MgmtApiSignature {
   vmk_revnum version;
   vmk_Name name;
   vmk_Name vendor;
   int numCallbacks;
   vmk_MgmtCallbackInfo *callbacks;
} vmk_MgmtApiSignature;

/* Opens a session with the driver that registered `sig`; 0 on success. */
int vmk_MgmtUserInit(vmk_MgmtApiSignature *sig, vmk_uint64 cookie,
                     vmk_MgmtUserHandle *handle);

/*
 * Runs kernel callback `callbackId` synchronously; the variadic arguments
 * are `numParams` parameter addresses. 0 on success.
 */
int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle,
                                  vmk_uint64 instanceId,
                                  vmk_uint64 callbackId,
                                  vmk_uint32 numParams, ...);

/* Ends a session; accepts any handle, including null. */
int vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle);

/* Where changes of one device's VF privileges take their lock: writes
 * into `path` (`size` bytes with the NUL) the path of the lock file for
 * device `deviceHandle` of the driver family named `family`. 0: written.
 * TARVEX_NO_LOCK (-1): this platform keeps no such lock. Otherwise an
 * errno value (ENAMETOOLONG: it does not fit). */
#define TARVEX_NO_LOCK (-1)
int tarvex_VfLockPath(const char *family, vmk_uint64 deviceHandle, char *path, size_t size);

#ifdef __cplusplus
}
#endif

#endif
