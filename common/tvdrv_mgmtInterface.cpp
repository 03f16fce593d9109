/*
 * The callback and signature tables of the management interface. The
 * kernel checks every member of them when a session opens.
 */
#include "tvdrv_mgmtInterface.h"

#define TVDRV_CALLBACK_ROW(envelopeSize, id)                              \
   {                                                                      \
      VMK_MGMT_CALLBACK_KERNEL, /* runs in the kernel driver */           \
      nullptr,                  /* the function is the driver's */        \
      1,                        /* synchronous */                         \
      2,                        /* device handle, envelope */             \
      {sizeof(vmk_uint64), (envelopeSize), 0, 0},                         \
      {VMK_MGMT_PARMTYPE_IN, VMK_MGMT_PARMTYPE_INOUT,                     \
       VMK_MGMT_PARMTYPE_IN, VMK_MGMT_PARMTYPE_IN},                       \
      (id)                                                                \
   }

vmk_MgmtCallbackInfo tvdrv_MgmtCallbacks[TVDRV_CB_NUMBER_OF_CALLBACKS] = {
   TVDRV_CALLBACK_ROW(sizeof(tvdrv_Data100Bytes), TVDRV_CB_ACCESS_100B),
   TVDRV_CALLBACK_ROW(sizeof(tvdrv_Data500Bytes), TVDRV_CB_ACCESS_500B),
   TVDRV_CALLBACK_ROW(sizeof(tvdrv_Data3Kbytes), TVDRV_CB_ACCESS_3KB),
   TVDRV_CALLBACK_ROW(sizeof(tvdrv_Data5Kbytes), TVDRV_CB_ACCESS_5KB),
};

#define TVDRV_SIGNATURE_ROW(revision, name)                               \
   {(revision), {name}, {TVDRV_VENDOR}, TVDRV_CB_NUMBER_OF_CALLBACKS,      \
    tvdrv_MgmtCallbacks}

vmk_MgmtApiSignature tvdrv_MgmtSignatures[TVDRV_DRIVER_ID_NUMBER_OF_DRIVERS] = {
   /* TVDRV_DRIVER_ID_ZORMI */
   TVDRV_SIGNATURE_ROW(0x01000002, "zormi_DrvMgmtToKernel"),
   /* TVDRV_DRIVER_ID_URVO */
   TVDRV_SIGNATURE_ROW(0x01000001, "urvo_DrvMgmtToKernel"),
   /* TVDRV_DRIVER_ID_PEMRAX */
   TVDRV_SIGNATURE_ROW(0x01000001, "pemrax_DrvMgmtToKernel"),
};
