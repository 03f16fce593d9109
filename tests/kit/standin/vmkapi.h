/*
 * Stand-in for the driver kit's umbrella header, for the tests' kit tree
 * only: the real kit is never on the machines that build this project. It
 * declares what the program uses, the simulated platform's declarations
 * copied next to it, and, like the kit, declares nothing unless the
 * build chose the API set a management-library tool needs.
 */
#ifndef TARVEX_STANDIN_VMKAPI_H
#define TARVEX_STANDIN_VMKAPI_H

#if !defined(VMK_DEVKIT_HAS_API_VMKAPI_BASE) || !defined(VMK_DEVKIT_USES_PUBLIC_APIS) || \
    !defined(VMK_DEVKIT_USES_BINARY_COMPATIBLE_APIS)
#error "vmkapi.h: define VMK_DEVKIT_HAS_API_VMKAPI_BASE, VMK_DEVKIT_USES_PUBLIC_APIS and VMK_DEVKIT_USES_BINARY_COMPATIBLE_APIS"
#endif

#include "vmkapi_standin_decls.h"

#endif
