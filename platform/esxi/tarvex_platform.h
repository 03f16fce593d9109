/*
 * The platform as tarvex_cli sees it, on ESXi: the driver kit's vmkapi
 * management header for user-world clients, vmkapi_mgmt_user.h. The build
 * (cmake/esxi.cmake, TARVEX_ESXI=ON) puts the kit's header directory on the
 * include path; nothing of the kit is kept in this project.
 *
 * What the program and the interface contract use of it:
 *   types      vmk_uint8, vmk_uint16, vmk_uint32, vmk_uint64, vmk_int8,
 *              vmk_int32, vmk_int64, vmk_Bool, vmk_Name, vmk_MgmtUserHandle,
 *              vmk_MgmtCallbackInfo, vmk_MgmtApiSignature
 *   constants  VMK_MGMT_CALLBACK_KERNEL, VMK_MGMT_PARMTYPE_IN,
 *              VMK_MGMT_PARMTYPE_INOUT
 *   calls      vmk_MgmtUserInit, vmk_MgmtUserCallbackInvokeInt,
 *              vmk_MgmtUserDestroy (libvmkmgmt)
 * The simulated platform's header of the same name (platform/include)
 * declares exactly these, for builds without the kit.
 */
#ifndef TARVEX_PLATFORM_H
#define TARVEX_PLATFORM_H

#include <vmkapi_mgmt_user.h>

#endif
