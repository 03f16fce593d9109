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
 * The guard is this header's own: a kit header that reuses the simulated
 * platform's declarations must not find them already "included".
 */
#ifndef TARVEX_PLATFORM_ESXI_H
#define TARVEX_PLATFORM_ESXI_H

#include <vmkapi.h>

#endif
