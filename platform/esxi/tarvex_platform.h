/*
 * The platform as tarvex_cli sees it, on ESXi: the driver kit's umbrella
 * header <vmkapi.h>. The API set it declares is chosen by the devkit macros
 * that the build (cmake/esxi.cmake, TARVEX_ESXI=ON) puts on the command
 * line, and the kit's include directory is on the include path; nothing of
 * the kit is kept in this project.
 *
 * What the program and the interface contract use of it:
 *   types      vmk_uint8, vmk_uint16, vmk_uint32, vmk_uint64, vmk_int8,
 *              vmk_int32, vmk_int64, vmk_Bool, vmk_Name, vmk_MgmtUserHandle,
 *              vmk_MgmtCallbackInfo, vmk_MgmtApiSignature
 *   constants  VMK_MGMT_CALLBACK_KERNEL, VMK_MGMT_PARMTYPE_IN,
 *              VMK_MGMT_PARMTYPE_INOUT
 *   calls      vmk_MgmtUserInit, vmk_MgmtUserCallbackInvokeInt,
 *              vmk_MgmtUserDestroy (libvmkmgmt)
 * The simulated platform's header of the same name (platform/sim)
 * declares exactly these, for builds without the kit.
 *
 * Below the kit's header, the one call of the program's own platform
 * binding, the same declaration as the simulated platform's: on a host it
 * is platform/esxi/vf_lock.c, compiled into the program.
 *
 * The guard is this header's own: a kit header that reuses the simulated
 * platform's declarations must not find them already "included".
 */
#ifndef TARVEX_PLATFORM_ESXI_H
#define TARVEX_PLATFORM_ESXI_H

#include <stddef.h>

#include <vmkapi.h>

#ifdef __cplusplus
extern "C" {
#endif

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
