/*
 * Management interface shared by tarvex_cli and the kernel drivers of the
 * urvo (1G), pemrax (10G) and zormi (40G) families.
 *
 * Every record below is a wire format read and written on both sides of the
 * management channel: byte-packed, host byte order, each enumeration 4 bytes
 * wide. Sizes and offsets are checked at compile time, so a layout change
 * breaks the build instead of the driver. Compiles as C and as C++.
 *
 * Member comments say who writes each field of a request:
 *   in       the program sets it before the call; the driver only reads it.
 *   out      the driver fills it; the program reads it after a request
 *            that succeeded.
 *   in, out  the program sets it and the driver may rewrite it; what the
 *            driver leaves is what the program reads, or sends again.
 *   unused   the program neither sends nor reads it (requests it never makes).
 * Before each request the program sets the fields the driver answers in to
 * zero, as a kernel zeroes the buffer it hands a driver, so that a driver
 * that reports success without writing answers zeros, never another
 * request's answer. Any other field it does not set goes out holding what
 * the last request of that envelope left there (zero in a fresh run). Each
 * envelope's `status` word is the driver's verdict: the
 * program sets it to 0 before every request, since a driver writes it only
 * when it refuses, and a request succeeded only when the call returned 0
 * and the word is still 0.
 */
#ifndef TVDRV_MGMTINTERFACE_H
#define TVDRV_MGMTINTERFACE_H

#include <stddef.h>

#include "tarvex_platform.h"

#ifdef __cplusplus
#define TVDRV_ASSERT(cond, what) static_assert(cond, what)
extern "C" {
#else
#define TVDRV_ASSERT(cond, what) _Static_assert(cond, what)
#endif

#define TVDRV_PACKED __attribute__((__packed__))

#define TVDRV_ASSERT_SIZE(type, size) \
   TVDRV_ASSERT(sizeof(type) == (size), #type " size")
#define TVDRV_ASSERT_AT(type, member, offset) \
   TVDRV_ASSERT(offsetof(type, member) == (offset), #type "." #member " offset")

#define TVDRV_VENDOR "Vorak Corporation"

/* ------------------------------------------------------------------------
 * Callbacks, drivers, diagnostics
 * ------------------------------------------------------------------------ */

/* Callback ids: one per envelope size, numbered from 16. */
typedef enum TVDRV_MGMT_CB_TYPES {
   TVDRV_CB_FIRST = 16,
   TVDRV_CB_ACCESS_100B = TVDRV_CB_FIRST,
   TVDRV_CB_ACCESS_500B = 17,
   TVDRV_CB_ACCESS_3KB = 18,
   TVDRV_CB_ACCESS_5KB = 19,
   TVDRV_CB_MAX = 20, /* one past the last id */
   TVDRV_CB_NUMBER_OF_CALLBACKS = TVDRV_CB_MAX - TVDRV_CB_FIRST
} TVDRV_MGMT_CB_TYPES;
TVDRV_ASSERT_SIZE(TVDRV_MGMT_CB_TYPES, 4);
TVDRV_ASSERT(TVDRV_CB_NUMBER_OF_CALLBACKS == 4, "four callbacks");

/* Row of each family in tvdrv_MgmtSignatures (not the order of opening). */
enum {
   TVDRV_DRIVER_ID_ZORMI = 0,
   TVDRV_DRIVER_ID_URVO = 1,
   TVDRV_DRIVER_ID_PEMRAX = 2,
   TVDRV_DRIVER_ID_NUMBER_OF_DRIVERS = 3
};

typedef enum TVDRV_DIAG_TEST_ID {
   TVDRV_DIAG_TEST_REG = 0,
   TVDRV_DIAG_TEST_EEPROM = 1,
   TVDRV_DIAG_TEST_INTR = 2,
   TVDRV_DIAG_TEST_LOOPBACK = 3,
   TVDRV_DIAG_TEST_LINK = 4,
   TVDRV_DIAG_TEST_MAX = 5
} TVDRV_DIAG_TEST_ID;
TVDRV_ASSERT_SIZE(TVDRV_DIAG_TEST_ID, 4);

/* ------------------------------------------------------------------------
 * 100-byte envelope, callback 16
 * ------------------------------------------------------------------------ */

typedef enum TVDRV_CMD_ACCESS_100B {
   TVDRV_CMD_GET_LINK_INFO = 0,
   TVDRV_CMD_GET_MII_DATA = 1,
   TVDRV_CMD_DIAG_TEST = 2,
   TVDRV_CMD_RW_REG = 3
} TVDRV_CMD_ACCESS_100B;
TVDRV_ASSERT_SIZE(TVDRV_CMD_ACCESS_100B, 4);

/* Inner operations of TVDRV_CMD_RW_REG. */
#define TVDRV_REG_READ 9
#define TVDRV_REG_WRITE 10

typedef struct TVDRV_PACKED tvdrv_RegisterAccess {
   vmk_uint32 cmd;     /* in: TVDRV_REG_READ or TVDRV_REG_WRITE */
   vmk_uint32 address; /* in: register address */
   vmk_uint32 value;   /* read: out, the register's value (sent as 0);
                          write: in, the value to write */
} tvdrv_RegisterAccess;
TVDRV_ASSERT_SIZE(tvdrv_RegisterAccess, 12);
TVDRV_ASSERT_AT(tvdrv_RegisterAccess, address, 4);
TVDRV_ASSERT_AT(tvdrv_RegisterAccess, value, 8);

/* Records of tvdrv_DrvDiagTest to tvdrv_DrvMiiData: unused. */
typedef struct TVDRV_PACKED tvdrv_DrvDiagTest {
   vmk_int64 data[5];
} tvdrv_DrvDiagTest;
TVDRV_ASSERT_SIZE(tvdrv_DrvDiagTest, 40);

typedef struct TVDRV_PACKED tvdrv_DrvLinkInfo {
   vmk_uint32 linkStatus;
} tvdrv_DrvLinkInfo;
TVDRV_ASSERT_SIZE(tvdrv_DrvLinkInfo, 4);

typedef struct TVDRV_PACKED tvdrv_DrvMiiData {
   vmk_uint16 phyID;
   vmk_uint16 regNum;
   vmk_uint16 value;
   vmk_uint32 reserved1; /* unaligned, offset 6 */
   vmk_uint32 reserved2; /* unaligned, offset 10 */
} tvdrv_DrvMiiData;
TVDRV_ASSERT_SIZE(tvdrv_DrvMiiData, 14);
TVDRV_ASSERT_AT(tvdrv_DrvMiiData, value, 4);
TVDRV_ASSERT_AT(tvdrv_DrvMiiData, reserved1, 6);
TVDRV_ASSERT_AT(tvdrv_DrvMiiData, reserved2, 10);

typedef struct TVDRV_PACKED tvdrv_Data100Bytes {
   TVDRV_CMD_ACCESS_100B cmd; /* in: TVDRV_CMD_RW_REG */
   union TVDRV_PACKED {
      tvdrv_RegisterAccess regAccess;
      tvdrv_DrvDiagTest diagTest;
      tvdrv_DrvLinkInfo linkInfo;
      tvdrv_DrvMiiData miiData;
      vmk_uint8 genericBuffer[100];
   } cmdReq;
   vmk_int32 status; /* in, out: 0 going out; the driver's verdict, 0 when done */
} tvdrv_Data100Bytes;
TVDRV_ASSERT_SIZE(tvdrv_Data100Bytes, 108);
TVDRV_ASSERT_AT(tvdrv_Data100Bytes, cmdReq, 4);
TVDRV_ASSERT_AT(tvdrv_Data100Bytes, cmdReq.regAccess.address, 8);
TVDRV_ASSERT_AT(tvdrv_Data100Bytes, cmdReq.regAccess.value, 12);
TVDRV_ASSERT_AT(tvdrv_Data100Bytes, status, 104);

/* ------------------------------------------------------------------------
 * 500-byte envelope, callback 17
 * ------------------------------------------------------------------------ */

typedef enum TVDRV_CMD_ACCESS_500B {
   TVDRV_CMD_GET_PCIE_ERROR_INFO = 0,
   TVDRV_CMD_GET_PCI_CONFIG = 1,
   TVDRV_CMD_GET_PORT_INFO = 2,
   TVDRV_CMD_GET_DRV_INFO = 3
} TVDRV_CMD_ACCESS_500B;
TVDRV_ASSERT_SIZE(TVDRV_CMD_ACCESS_500B, 4);

/* Records of tvdrv_DrvDevPciConfSpace to tvdrv_DrvPortInfo: unused. */
typedef struct TVDRV_PACKED tvdrv_DrvDevPciConfSpace {
   vmk_uint32 pciConfSpace[64]; /* the 256-byte configuration space */
} tvdrv_DrvDevPciConfSpace;
TVDRV_ASSERT_SIZE(tvdrv_DrvDevPciConfSpace, 256);

typedef struct TVDRV_PACKED tvdrv_DrvPcieErrorInfo {
   vmk_uint32 numRegs;
   vmk_uint32 data[32];
} tvdrv_DrvPcieErrorInfo;
TVDRV_ASSERT_SIZE(tvdrv_DrvPcieErrorInfo, 132);
TVDRV_ASSERT_AT(tvdrv_DrvPcieErrorInfo, data, 4);

/* 220 bytes: no tail padding after the 64-bit members. */
typedef struct TVDRV_PACKED tvdrv_DrvPortInfo {
   vmk_uint64 macburn;
   vmk_uint64 macadmn;
   vmk_uint64 maclla1;
   vmk_uint64 rxframes;
   vmk_uint64 rxbytes;
   vmk_uint64 txframes;
   vmk_uint64 txbytes;
   vmk_uint64 rxupacks;
   vmk_uint64 rxmpacks;
   vmk_uint64 rxbpacks;
   vmk_uint64 txupacks;
   vmk_uint64 txmpacks;
   vmk_uint64 txbpacks;
   vmk_uint64 txqavg;
   vmk_uint64 rxqavg;
   vmk_uint64 reserved1;
   vmk_uint32 fwbanner;
   vmk_uint32 rxdrops;
   vmk_uint32 rxerrors;
   vmk_uint32 portspeed;
   vmk_uint32 txerrors;
   vmk_uint32 txdrops;
   vmk_uint32 reserved2;
   vmk_uint32 tempStats[3];
   vmk_uint16 mtusize;
   vmk_uint16 featflag;
   vmk_uint16 lsominct;
   vmk_uint16 txdscqsz;
   vmk_uint16 rxdscqsz;
   vmk_uint16 funcid;
   vmk_uint16 reserved3;
   vmk_uint8 iovotype;
   vmk_uint8 funcnbr;
   vmk_Name funcvers;
   vmk_uint8 wqlflag;
   vmk_uint8 xflowctl;
   vmk_uint8 prommode;
   vmk_uint8 linkstat;
} tvdrv_DrvPortInfo;
TVDRV_ASSERT_SIZE(tvdrv_DrvPortInfo, 220);
TVDRV_ASSERT_AT(tvdrv_DrvPortInfo, reserved1, 120);
TVDRV_ASSERT_AT(tvdrv_DrvPortInfo, fwbanner, 128);
TVDRV_ASSERT_AT(tvdrv_DrvPortInfo, tempStats, 156);
TVDRV_ASSERT_AT(tvdrv_DrvPortInfo, mtusize, 168);
TVDRV_ASSERT_AT(tvdrv_DrvPortInfo, reserved3, 180);
TVDRV_ASSERT_AT(tvdrv_DrvPortInfo, iovotype, 182);
TVDRV_ASSERT_AT(tvdrv_DrvPortInfo, funcvers, 184);
TVDRV_ASSERT_AT(tvdrv_DrvPortInfo, wqlflag, 216);
TVDRV_ASSERT_AT(tvdrv_DrvPortInfo, linkstat, 219);

#define TVDRV_TEXT_LEN 32

/* Answer to TVDRV_CMD_GET_DRV_INFO, all of it filled by the driver (the
 * program sends the envelope's cmd and this record as zeros); its 4-byte
 * members sit at odd offsets. For device handle 0 the driver answers for
 * its whole family. */
typedef struct TVDRV_PACKED tvdrv_DrvInfo {
   vmk_uint8 driver[TVDRV_TEXT_LEN];    /* out: driver name; not read */
   vmk_uint8 version[TVDRV_TEXT_LEN];   /* out: driver version; not read */
   vmk_uint8 fwVersion[TVDRV_TEXT_LEN]; /* out: firmware version; not read */
   vmk_uint8 busInfo[TVDRV_TEXT_LEN];   /* out: PCI location; not read */
   vmk_uint8 vmnicName[TVDRV_TEXT_LEN]; /* out: vmnic name, NUL-terminated;
                                           read at start-up into the port table */
   vmk_uint8 numVfs;                    /* out: SR-IOV virtual functions; read by
                                           the VF commands */
   vmk_uint32 regdumpLen;               /* out: register-dump length; read at
                                           start-up for handle 0 */
   vmk_uint32 status;                   /* out: the driver's own word; not read */
   vmk_uint32 eepromLen;                /* out: EEPROM length in bytes; read by
                                           the EEPROM dump */
} tvdrv_DrvInfo;
TVDRV_ASSERT_SIZE(tvdrv_DrvInfo, 173);
TVDRV_ASSERT_AT(tvdrv_DrvInfo, vmnicName, 128);
TVDRV_ASSERT_AT(tvdrv_DrvInfo, numVfs, 160);
TVDRV_ASSERT_AT(tvdrv_DrvInfo, regdumpLen, 161);
TVDRV_ASSERT_AT(tvdrv_DrvInfo, status, 165);
TVDRV_ASSERT_AT(tvdrv_DrvInfo, eepromLen, 169);

typedef struct TVDRV_PACKED tvdrv_Data500Bytes {
   TVDRV_CMD_ACCESS_500B cmd; /* in: TVDRV_CMD_GET_DRV_INFO */
   union TVDRV_PACKED {
      tvdrv_DrvDevPciConfSpace drvDevPciConfSpace;
      tvdrv_DrvPcieErrorInfo pciErrorInfo;
      tvdrv_DrvPortInfo portInfo;
      tvdrv_DrvInfo drvInfo;
      vmk_uint8 genericBuffer[500];
   } cmdReq;
   vmk_int32 status; /* in, out: 0 going out; the driver's verdict, 0 when done */
} tvdrv_Data500Bytes;
TVDRV_ASSERT_SIZE(tvdrv_Data500Bytes, 508);
TVDRV_ASSERT_AT(tvdrv_Data500Bytes, cmdReq, 4);
TVDRV_ASSERT_AT(tvdrv_Data500Bytes, cmdReq.drvInfo.vmnicName, 132);
TVDRV_ASSERT_AT(tvdrv_Data500Bytes, cmdReq.drvInfo.numVfs, 164);
TVDRV_ASSERT_AT(tvdrv_Data500Bytes, cmdReq.drvInfo.regdumpLen, 165);
TVDRV_ASSERT_AT(tvdrv_Data500Bytes, cmdReq.drvInfo.eepromLen, 173);
TVDRV_ASSERT_AT(tvdrv_Data500Bytes, status, 504);

/* ------------------------------------------------------------------------
 * 3-kilobyte envelope, callback 18
 * ------------------------------------------------------------------------ */

typedef enum TVDRV_CMD_ACCESS_3KB {
   TVDRV_CMD_GET_DEVICE_INFO = 0
} TVDRV_CMD_ACCESS_3KB;
TVDRV_ASSERT_SIZE(TVDRV_CMD_ACCESS_3KB, 4);

/* 10 bytes, unaligned: entry m of a list starts at 10 * m. All out. */
typedef struct TVDRV_PACKED tvdrv_DrvDevice {
   vmk_uint8 bus;          /* out: PCI bus; not read */
   vmk_uint8 device : 5;   /* out: PCI device, low five bits of byte 1; not read */
   vmk_uint8 function : 3; /* out: PCI function, high three bits of byte 1; not read */
   vmk_uint64 handle;      /* out: names the device in every later request */
} tvdrv_DrvDevice;
TVDRV_ASSERT_SIZE(tvdrv_DrvDevice, 10);
TVDRV_ASSERT_AT(tvdrv_DrvDevice, handle, 2);

#define TVDRV_MAX_DEVICES 256

/* Answer to TVDRV_CMD_GET_DEVICE_INFO (device handle 0), all of it filled
 * by the driver; sent as zeros. */
typedef struct TVDRV_PACKED tvdrv_DrvDevices {
   vmk_uint8 devCount; /* out: valid entries of devList, from index 0 */
   tvdrv_DrvDevice devList[TVDRV_MAX_DEVICES];
} tvdrv_DrvDevices;
TVDRV_ASSERT_SIZE(tvdrv_DrvDevices, 2561);
TVDRV_ASSERT_AT(tvdrv_DrvDevices, devList, 1);
TVDRV_ASSERT_AT(tvdrv_DrvDevices, devList[1].handle, 13);

typedef struct TVDRV_PACKED tvdrv_Data3Kbytes {
   TVDRV_CMD_ACCESS_3KB cmd; /* in: TVDRV_CMD_GET_DEVICE_INFO */
   union TVDRV_PACKED {
      tvdrv_DrvDevices drvDevices;
      vmk_uint8 genericBuffer[3000];
   } cmdReq;
   vmk_int32 status; /* in, out: 0 going out; the driver's verdict, 0 when done */
} tvdrv_Data3Kbytes;
TVDRV_ASSERT_SIZE(tvdrv_Data3Kbytes, 3008);
TVDRV_ASSERT_AT(tvdrv_Data3Kbytes, cmdReq.drvDevices.devList[0].handle, 7);
TVDRV_ASSERT_AT(tvdrv_Data3Kbytes, cmdReq.drvDevices.devList[1].handle, 17);
TVDRV_ASSERT_AT(tvdrv_Data3Kbytes, status, 3004);

/* ------------------------------------------------------------------------
 * 5-kilobyte envelope, callback 19
 * ------------------------------------------------------------------------ */

typedef enum TVDRV_CMD_ACCESS_5KB {
   TVDRV_CMD_RW_DRV_NVM = 0,
   TVDRV_CMD_WRITE_MEM_BUF = 1,
   TVDRV_CMD_READ_MEM_BUF = 2,
   TVDRV_CMD_GET_REGS_SET = 3,
   TVDRV_CMD_ESXCLI_GET_EEPROM = 4,
   TVDRV_CMD_SET_VF_PRIVILEGE = 5,
   TVDRV_CMD_GET_VF_PRIVILEGE = 6
} TVDRV_CMD_ACCESS_5KB;
TVDRV_ASSERT_SIZE(TVDRV_CMD_ACCESS_5KB, 4);

/* Inner operation of TVDRV_CMD_ESXCLI_GET_EEPROM. */
#define TVDRV_NVM_READ_EEPROM 11

#define TVDRV_NVM_DATA_LEN 4096

/* EEPROM read. A dump sets cmd and len once and only offset per chunk, so
 * whatever the driver leaves in the other fields goes out again. */
typedef struct TVDRV_PACKED tvdrv_DrvNvm {
   vmk_uint32 cmd;    /* in, out: TVDRV_NVM_READ_EEPROM */
   vmk_uint32 config; /* never set by the program; goes out as the envelope
                         holds it (zero in a fresh run) */
   vmk_uint32 offset; /* in, out: first EEPROM byte; the EEPROM read labels its
                         rows from the value the driver leaves */
   vmk_uint32 len;    /* in, out: bytes to read, at most TVDRV_NVM_DATA_LEN */
   vmk_uint8 data[TVDRV_NVM_DATA_LEN]; /* out: the bytes, from index 0; the
                                          len bytes asked for sent as 0 */
} tvdrv_DrvNvm;
TVDRV_ASSERT_SIZE(tvdrv_DrvNvm, 4112);
TVDRV_ASSERT_AT(tvdrv_DrvNvm, offset, 8);
TVDRV_ASSERT_AT(tvdrv_DrvNvm, len, 12);
TVDRV_ASSERT_AT(tvdrv_DrvNvm, data, 16);

/* Records tvdrv_DrvMemBuf and tvdrv_DrvRegsSet: unused.
 * 4108 bytes: nothing pads it after data although addr is 64-bit. */
typedef struct TVDRV_PACKED tvdrv_DrvMemBuf {
   vmk_uint64 addr;
   vmk_uint32 len;
   vmk_uint8 data[4096];
} tvdrv_DrvMemBuf;
TVDRV_ASSERT_SIZE(tvdrv_DrvMemBuf, 4108);
TVDRV_ASSERT_AT(tvdrv_DrvMemBuf, len, 8);
TVDRV_ASSERT_AT(tvdrv_DrvMemBuf, data, 12);

typedef struct TVDRV_PACKED tvdrv_DrvRegsSet {
   vmk_uint32 cmd;
   vmk_uint32 version;
   vmk_uint32 len;
   vmk_uint8 data[4096];
} tvdrv_DrvRegsSet;
TVDRV_ASSERT_SIZE(tvdrv_DrvRegsSet, 4108);
TVDRV_ASSERT_AT(tvdrv_DrvRegsSet, data, 12);

/* VF privileges: TVDRV_CMD_SET_VF_PRIVILEGE sends all three fields;
 * TVDRV_CMD_GET_VF_PRIVILEGE sends vfId and reads the other two back. Any
 * byte is a valid answer, so each VF is asked twice, the answer bytes sent
 * as 0 and then as 1, and the two answers must agree. */
typedef struct TVDRV_PACKED tvdrv_DrvVfPriv {
   vmk_Bool trusted;     /* set: in, 0 or 1; get: out, VF is trusted (non-zero),
                            sent as 0 or 1 */
   vmk_Bool spoofStatus; /* set: in, 0 or 1; get: out, spoof checking is on
                            (non-zero), sent as 0 or 1 */
   vmk_uint8 vfId;       /* in: VF number */
} tvdrv_DrvVfPriv;
TVDRV_ASSERT_SIZE(tvdrv_DrvVfPriv, 3);
TVDRV_ASSERT_AT(tvdrv_DrvVfPriv, spoofStatus, 1);
TVDRV_ASSERT_AT(tvdrv_DrvVfPriv, vfId, 2);

typedef struct TVDRV_PACKED tvdrv_Data5Kbytes {
   TVDRV_CMD_ACCESS_5KB cmd; /* in: TVDRV_CMD_ESXCLI_GET_EEPROM, TVDRV_CMD_SET_VF_PRIVILEGE
                                or TVDRV_CMD_GET_VF_PRIVILEGE */
   union TVDRV_PACKED {
      tvdrv_DrvNvm drvNvm;
      tvdrv_DrvMemBuf memBuf;
      tvdrv_DrvRegsSet regsSet;
      tvdrv_DrvVfPriv vfPriv;
      vmk_uint8 genericBuffer[5000];
   } cmdReq;
   vmk_int32 status; /* in, out: 0 going out; the driver's verdict, 0 when done */
} tvdrv_Data5Kbytes;
TVDRV_ASSERT_SIZE(tvdrv_Data5Kbytes, 5008);
TVDRV_ASSERT_AT(tvdrv_Data5Kbytes, cmdReq.drvNvm.offset, 12);
TVDRV_ASSERT_AT(tvdrv_Data5Kbytes, cmdReq.drvNvm.len, 16);
TVDRV_ASSERT_AT(tvdrv_Data5Kbytes, cmdReq.drvNvm.data, 20);
TVDRV_ASSERT_AT(tvdrv_Data5Kbytes, cmdReq.vfPriv.vfId, 6);
TVDRV_ASSERT_AT(tvdrv_Data5Kbytes, status, 5004);

/* ------------------------------------------------------------------------
 * Tables
 * ------------------------------------------------------------------------ */

/* One row per envelope size: device handle IN (8 bytes), envelope INOUT. */
extern vmk_MgmtCallbackInfo tvdrv_MgmtCallbacks[TVDRV_CB_NUMBER_OF_CALLBACKS];

/* One row per driver id; all rows share tvdrv_MgmtCallbacks. */
extern vmk_MgmtApiSignature
   tvdrv_MgmtSignatures[TVDRV_DRIVER_ID_NUMBER_OF_DRIVERS];

#ifdef __cplusplus
}
#endif

#endif
