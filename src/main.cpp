/*
 * tarvex_cli: back end of the esxcli "tarvex" namespace. Reads and writes
 * registers, dumps registers and EEPROM, and sets and shows SR-IOV VF
 * privileges on the urvo (1G), pemrax (10G) and zormi (40G) driver families.
 *
 * One run serves one command. Everything printed on standard output is read
 * by esxcli as XML, and every request is a wire record shared with the
 * kernel drivers, so output bytes and request fields are exact.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <new>

#include "tarvex_platform.h"
#include "tvdrv_mgmtInterface.h"

/* ------------------------------------------------------------------------
 * Texts
 * ------------------------------------------------------------------------ */

static const char HEADER_LINE[] =
   "<?xml version=\"1.0\"?><output xmlns:esxcli=\"zizi\">\n";
static const char TRAILER_LINE[] = "</output>\n";
static const char STRING_OPEN[] = "<string>";
static const char STRING_CLOSE[] = "</string>\n";

static const char INIT_FAILED_1G[] = "Initialization failed for 1 Gig\n";
static const char INIT_FAILED_10G[] = "Initialization failed for 10 Gig\n";
static const char INIT_FAILED_40G[] = "Initialization failed for 40 Gig\n";

/* Error lines; each is printed with a line end after it. */
static const char ERR_NO_VMNIC[] = "ERROR: Vmnic specified doesn't exist";
static const char ERR_VMNIC_NOT_GIVEN[] = "ERROR: Vmnic not specified";
static const char ERR_VFID_NOT_GIVEN[] = "ERROR: VF ID not specified";
static const char ERR_GET[] = "ERROR: Unable to get parameter from kernel";
static const char ERR_SET[] = "ERROR: Unable to set parameter ";
static const char ERR_RANGE[] = "ERROR: Address specified is out of range";
static const char ERR_NO_ADDRESS[] = "ERROR: Address not specified";
static const char ERR_NO_VALUE[] = "ERROR: Value not specified";
static const char ERR_NO_OFFSET[] = "ERROR: Offset not specified";
static const char ERR_LENGTH_RANGE[] = "ERROR: Length specified is out of range";
static const char ERR_OFFSET_RANGE[] = "ERROR: Offset specified is out of range";
static const char ERR_NO_REGLEN[] = "ERROR: Register dump length not available";
static const char ERR_ADDRESS_INVALID[] = "ERROR: Address specified is not valid";
static const char ERR_VALUE_INVALID[] = "ERROR: Value specified is not valid";
static const char ERR_VFID_INVALID[] = "ERROR: VF ID specified is not valid";
static const char ERR_COUNT_INVALID[] = "ERROR: Count specified is not valid";
static const char ERR_OFFSET_INVALID[] = "ERROR: Offset specified is not valid";
static const char ERR_LENGTH_INVALID[] = "ERROR: Length specified is not valid";
static const char ERR_TRUSTED_INVALID[] =
   "ERROR: Trusted mode specified is not true or false";
static const char ERR_SPOOFCHK_INVALID[] =
   "ERROR: Spoof check specified is not true or false";
static const char ERR_NO_VF_PRIVILEGES[] =
   "ERROR: Vmnic specified does not support VF privileges";
static const char ERR_NO_PRIVILEGE_GIVEN[] =
   "ERROR: Neither trusted mode nor spoof check specified";
/* Command lines that do not parse: each is followed by what was typed. */
static const char ERR_UNKNOWN_OPTION[] = "ERROR: Unknown option ";
static const char ERR_OPTION[] = "ERROR: Option ";
static const char ERR_OPTION_NEEDS_VALUE[] = " needs a value";
static const char ERR_OPTION_AMBIGUOUS[] = " is ambiguous:";
static const char ERR_UNEXPECTED_WORD[] = "ERROR: Unexpected argument ";

/* On standard error, followed by the system's text for the error. */
static const char ERR_OUTPUT[] = "tarvex_cli: cannot write output: ";
/* On standard error for a command name that is in no row, or none, then
 * the usage line and one line per command. */
static const char ERR_UNKNOWN_COMMAND[] = "tarvex_cli: unknown command '";
static const char ERR_UNKNOWN_COMMAND_END[] = "'\n";
static const char ERR_NO_COMMAND[] = "tarvex_cli: no command given\n";
static const char USAGE[] = "usage: tarvex_cli tarvex COMMAND [OPTIONS]\n";
static const char USAGE_COMMAND_INDENT[] = "  ";
/* The help, on standard output: the usage, then each command and its
 * options, one line each: "  -x, --name WHAT" and whether it is needed. */
static const char HELP_USAGE[] =
   "usage: tarvex_cli tarvex COMMAND [OPTIONS]\n"
   "       tarvex_cli tarvex COMMAND --help\n";
static const char HELP_OPTION_INDENT[] = "  -";
static const char HELP_REQUIRED[] = "  (required)";
static const char HELP_OPTIONAL[] = "  (optional)";
static const char HELP_NO_OPTIONS[] = "  (no options)\n";
static const char HELP_PLAIN_TEXT[] = "  (plain text, for vm-support's support bundle)\n";
static const char HELP_WORD[] = "--help";
static const char HELP_SHORT[] = "-h";
static const char HELP_COMMAND[] = "help";

/* Texts printed without a line end. */
static const char MSG_WRITTEN[] = "Value is successfully written";
static const char MSG_INVALID_VF[] =
   "Invalid VF ID %d. VF ID should be in range 0 to %d";
/* Followed by the port's name and MSG_NO_VFS_END. */
static const char MSG_NO_VFS[] = "Invalid VF ID %d. ";
static const char MSG_NO_VFS_END[] = " has no VFs";
static const char MSG_VF_SET[] =
   "Trusted mode is set to %s and spoof check is set to %s";

static const char REGISTER_HEADER[] = "\nAddress \t Value";
static const char EEPROM_HEADER[] = "\nOffset \t Value";
static const char VF_TABLE_HEADER[] =
   "\nVF ID\t\tTrusted\t\tSpoof Check\n-----\t\t-------\t\t-----------\n";
static const char VF_ROW[] = "%d\t\t%s\t\t%s\n";

/* Placeholders esxcli passes for an optional parameter left out. */
static const char PLACEHOLDER_VMNIC[] = "{vmnic}";
static const char PLACEHOLDER_COUNT[] = "{count}";
static const char PLACEHOLDER_LENGTH[] = "{length}";
static const char PLACEHOLDER_VFID[] = "{vfid}";
static const char PLACEHOLDER_TRUSTED[] = "{trusted}";
static const char PLACEHOLDER_SPOOFCHK[] = "{spoofchk}";

static const char TRUE_TEXT[] = "true";
static const char FALSE_TEXT[] = "false";

static const char URVO[] = "urvo";
static const char PEMRAX[] = "pemrax";
static const char ZORMI[] = "zormi";

static const char CMD_REGISTER_WRITE[] = "tarvex.register.write";
static const char CMD_REGISTER_READ[] = "tarvex.register.read";
static const char CMD_EEPROM_READ[] = "tarvex.eeprom.read";
static const char CMD_REGISTER_DUMP[] = "tarvex.register.dump";
static const char CMD_EEPROM_DUMP[] = "tarvex.eeprom.dump";
static const char CMD_VF_SET[] = "tarvex.sriovnic.vf.set";
static const char CMD_VF_GET[] = "tarvex.sriovnic.vf.get";
static const char CMD_VF_LIST[] = "tarvex.sriovnic.vf.list";
static const char CMD_NIC_LIST[] = "tarvex.nic.list";
static const char CMD_SUPPORT_REPORT[] = "tarvex.support.report";

#ifndef TARVEX_PACKAGE_VERSION
#error "the build names the package's version in TARVEX_PACKAGE_VERSION"
#endif

/* The support report: plain text for people, which vm-support gathers
 * into a host's support bundle. Its first line, then start-up's lines and
 * which families opened, then a section per port: a heading, the port
 * list's record as "Field: value" lines, and under a line naming each
 * command the text that command prints for the port. */
static const char REPORT_FIRST_LINE[] = "tarvex_cli " TARVEX_PACKAGE_VERSION " support report\n";
static const char REPORT_FAMILIES_OPEN[] = "Families open:";
static const char REPORT_NONE[] = " none";
static const char REPORT_PORT[] = "\n=== ";
static const char REPORT_COMMAND[] = "--- ";
static const char REPORT_PORTS[] = " ports, ";
static const char REPORT_ONE_PORT[] = " port, ";
static const char REPORT_FAILED[] = " failed requests";
static const char REPORT_ONE_FAILED[] = " failed request";

/* The port list, in esxcli's typed output: a list of Nic records, each
 * field's value inside the element of its type. */
static const char LIST_OPEN[] = "<list type=\"structure\">";
static const char LIST_CLOSE[] = "</list>";
static const char NIC_OPEN[] = "<structure typeName=\"Nic\">";
static const char VF_OPEN[] = "<structure typeName=\"VF\">";
static const char STRUCTURE_CLOSE[] = "</structure>";
static const char FIELD_OPEN[] = "<field name=\"";
static const char FIELD_CLOSE[] = "</field>";
static const char TYPE_STRING[] = "string";
static const char TYPE_INT[] = "int";
static const char TYPE_BOOL[] = "bool";
static const char FIELD_NAME[] = "Name";
static const char FIELD_FAMILY[] = "Family";
static const char FIELD_DRIVER[] = "Driver";
static const char FIELD_DRIVER_VERSION[] = "Driver Version";
static const char FIELD_FIRMWARE_VERSION[] = "Firmware Version";
static const char FIELD_PCI_ADDRESS[] = "PCI Address";
static const char FIELD_VFS[] = "VFs";
static const char FIELD_VF_PRIVILEGES[] = "VF Privileges";
static const char FIELD_REGISTER_DUMP_LENGTH[] = "Register Dump Length";
static const char FIELD_EEPROM_LENGTH[] = "EEPROM Length";
static const char FIELD_VF_ID[] = "VF ID";
static const char FIELD_TRUSTED[] = "Trusted";
static const char FIELD_SPOOF_CHECK[] = "Spoof Check";
/* A value that could not be read, in place of its digits. */
static const char NO_VALUE[] = "--";

/* On standard error: "tarvex_cli: ", what failed (a family's name, a
 * port's name, or a family's name and " device N" for a port without
 * one), then what is missing. In the port list an "ERROR: " line would
 * break the typed output; at start-up there is no block yet. */
static const char ERR_PREFIX[] = "tarvex_cli: ";
static const char ERR_DEVICE[] = " device ";
static const char ERR_NO_DEVICE_LIST[] = ": device list not available\n";
static const char ERR_NO_REGISTER_DUMP_LENGTH[] = ": register-dump length not available\n";
static const char ERR_NO_NAME[] = ": name not available\n";
static const char ERR_NAME_NOT_VALID[] = ": name not valid\n";
static const char ERR_NO_DRIVER_INFO[] = ": driver information not available\n";
static const char ERR_NO_VF_COUNT[] = ": VF count not available\n";
static const char ERR_VF[] = ": VF ";
static const char ERR_NO_VF_PRIVILEGE[] = ": privileges not available\n";
/* After "tarvex_cli: " and the port's name, around the system's text. */
static const char ERR_NO_LOCK[] = ": no lock (";
static const char ERR_NO_LOCK_END[] = "); a VF set at the same time could undo this one\n";

/* ------------------------------------------------------------------------
 * Families
 * ------------------------------------------------------------------------ */

/* One line of a register read: "\n0x", the address in hex, `separator`,
 * then `valuePrefix` and the value in hex with at least `valueDigits`
 * digits. Scripts parse these lines. */
typedef struct RegisterLine {
   const char *separator;
   const char *valuePrefix;
   int valueDigits;
} RegisterLine;

/* "\t\t%02x", "\t%02x", "\t\t0x%x" and "\t0x%x" after the address. */
static const RegisterLine WIDE_BYTE = {"\t\t", "", 2};
static const RegisterLine NARROW_BYTE = {"\t", "", 2};
static const RegisterLine WIDE_HEX = {"\t\t", "0x", 1};
static const RegisterLine NARROW_HEX = {"\t", "0x", 1};

/*
 * What is fixed of one driver family. A handler reaches a family only
 * through its row, which its port's driver points at; no code looks at a
 * family's name to choose it.
 */
typedef struct Family {
   const char *name;         /* its driver's name, as the port list shows it */
   int driverId;             /* row of tvdrv_MgmtSignatures */
   const char *initFailed;   /* on standard error when it does not open */
   size_t initFailedLen;
   RegisterLine readFirst;   /* the first register of a read */
   RegisterLine readFurther; /* each further one */
   /* The 40G driver takes one read of address 0 before a register dump. */
   bool dumpPreliminaryRead;
   /* Its ports take VF privilege requests. */
   bool vfPrivileges;
} Family;

/* In the order of opening, which is not the signature table's order. */
static const Family FAMILIES[] = {
   {.name = URVO, .driverId = TVDRV_DRIVER_ID_URVO,
    .initFailed = INIT_FAILED_1G, .initFailedLen = sizeof INIT_FAILED_1G - 1,
    .readFirst = WIDE_BYTE, .readFurther = NARROW_HEX,
    .dumpPreliminaryRead = false, .vfPrivileges = false},
   {.name = PEMRAX, .driverId = TVDRV_DRIVER_ID_PEMRAX,
    .initFailed = INIT_FAILED_10G, .initFailedLen = sizeof INIT_FAILED_10G - 1,
    .readFirst = WIDE_BYTE, .readFurther = NARROW_BYTE,
    .dumpPreliminaryRead = false, .vfPrivileges = false},
   {.name = ZORMI, .driverId = TVDRV_DRIVER_ID_ZORMI,
    .initFailed = INIT_FAILED_40G, .initFailedLen = sizeof INIT_FAILED_40G - 1,
    .readFirst = WIDE_HEX, .readFurther = NARROW_HEX,
    .dumpPreliminaryRead = true, .vfPrivileges = true},
};

/* A family more is a row more here (and in the signature table). */
#define FAMILY_COUNT (sizeof FAMILIES / sizeof FAMILIES[0])

/*
 * One family's driver as a run reaches it: its management session, its
 * own envelopes (which only the request functions touch), and what
 * start-up learned. Zero at the start of a run.
 */
typedef struct Driver {
   const Family *family;
   vmk_MgmtUserHandle mgmtHandle;
   vmk_int32 openRc;                 /* 0 when open, else -1 */
   tvdrv_Data3Kbytes ifData3KB;      /* device enumeration */
   tvdrv_Data500Bytes ifData500B;    /* driver information */
   vmk_uint32 regLen;                /* register-dump length; 0: none */
   /* A start-up request of the family failed: its device list (it then
    * has no ports) or its register-dump length. */
   bool listFailed;
   bool lengthFailed;
   /* Its ports: entries firstPort to firstPort + portCount - 1 of the
    * port table, in the order of its device list. */
   vmk_int32 firstPort;
   vmk_int32 portCount;
} Driver;

static bool isOpen(const Driver *d)
{
   return d->openRc == 0;
}

/* ------------------------------------------------------------------------
 * Port table
 * ------------------------------------------------------------------------ */

/* Every device a driver can report (devCount is one byte), of all three
 * families; a vmnic name as long as the driver's field holds with its NUL. */
#define MAX_DEVICES_PER_FAMILY UINT8_MAX
#define MAX_PORTS (MAX_DEVICES_PER_FAMILY * FAMILY_COUNT)
#define VMNIC_NAME_SIZE TVDRV_TEXT_LEN /* 31 characters and the NUL */
static_assert(sizeof(tvdrv_DrvDevices::devCount) == 1, "a family reports at most 255 devices");

/* What start-up made of a port's name. A port without one is reachable by
 * no command; the lists show it, by its place in its family's list. */
typedef enum PortName {
   NAME_NOT_ASKED,     /* its family's second list did not reach it */
   NAME_GIVEN,
   NAME_NOT_AVAILABLE, /* its name request failed */
   NAME_NOT_VALID,     /* the driver gave it empty, or without its NUL */
} PortName;

typedef struct port {
   vmk_uint64 pfHandle; /* first: the record's address is the handle's */
   vmk_int8 vmnicname[VMNIC_NAME_SIZE];
   Driver *driver;      /* the driver of the family that reported it */
   PortName name;
   vmk_uint32 eepromLen; /* from its name request; 0: not known */
} port;

/* ------------------------------------------------------------------------
 * The run: everything one run learns and sends, in one record that
 * start-up fills from zero, so that every run starts fresh.
 * ------------------------------------------------------------------------ */

/*
 * 0: done. 1: a request failed or was refused by the driver, something the
 * command needs from start-up is missing, no family opened, or the output
 * could not be written. 2: the program refused what it was given and sent
 * nothing that changes anything (a usage error). 1 holds over 2.
 */
enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_REFUSED = 2 };

typedef struct Run {
   /* One per family row, in the same order. */
   Driver drivers[FAMILY_COUNT];
   /* Each family's ports in turn, in the order of the family rows. */
   port data[MAX_PORTS];
   vmk_int32 numVmnics;
   /* Start-up lost ports: a family's device list failed, or a port has no
    * name. A name that finds no port may then be one of them. */
   bool portsLost;
   /* Requests that do not use a family's own envelopes. */
   tvdrv_Data100Bytes mgmtIfDataTemp100B;
   tvdrv_Data5Kbytes mgmtIfDataTemp5KB;
   /* The exit status, one of EXIT_*. */
   int exitStatus;
   /* Requests that failed or that the driver refused, those whose failure
    * counts for nothing aside. */
   vmk_uint32 failedRequests;
   /* The run prints a report for people: start-up's lines, which go to
    * standard error otherwise, go into it, in their place. */
   bool report;
   /* A heading is printed without its line end: the next text starts a
    * line of its own, with its own line end or one added. */
   bool headingOpen;
   /* The last byte written to standard output, once the buffer is empty. */
   char lastFlushed;
   /* Standard output goes through one buffer, so that a dump byte costs a
    * few stores rather than a formatted print. */
   char outBuf[16384];
   size_t outLen;
   /* errno of the first failed write to standard output, 0 while none
    * failed. After a failure nothing more is written: a reader must not
    * take a cut text for a whole one. */
   int outError;
} Run;

static Run run;

/* ------------------------------------------------------------------------
 * Output. Both descriptors are written with write(2) directly, so that
 * every failure is seen.
 * ------------------------------------------------------------------------ */

/* Writes all `len` bytes; returns 0 or the errno of the failure. Kept out
 * of line: inlined into the dump loops, it costs them registers. */
__attribute__((noinline)) static int writeAll(int fd, const char *text, size_t len)
{
   while (len > 0) {
      ssize_t n = write(fd, text, len);
      if (n < 0 && errno == EINTR)
         continue;
      if (n <= 0)
         return n < 0 ? errno : EIO;
      text += n;
      len -= (size_t)n;
   }
   return 0;
}

static void outFlush(void)
{
   if (run.outLen > 0)
      run.lastFlushed = run.outBuf[run.outLen - 1];
   if (run.outError == 0)
      run.outError = writeAll(STDOUT_FILENO, run.outBuf, run.outLen);
   run.outLen = 0;
}

/* Every text the program prints is far shorter than the buffer. */
static inline char *outReserve(size_t len)
{
   if (len > sizeof run.outBuf - run.outLen)
      outFlush();
   return run.outBuf + run.outLen;
}

static inline void outBytes(const char *text, size_t len)
{
   if (run.headingOpen && len > 0) {
      run.headingOpen = false;
      if (text[0] != '\n')
         outBytes("\n", 1);
   }
   memcpy(outReserve(len), text, len);
   run.outLen += len;
}

/* Standard error has no one to report its own failure to. In a report the
 * text goes into the report. */
static void errText(const char *text, size_t len)
{
   if (run.report)
      outBytes(text, len);
   else
      (void)writeAll(STDERR_FILENO, text, len);
}

static void errString(const char *text)
{
   errText(text, strlen(text));
}

/* The last byte written, or 0 before any. */
static char outLastByte(void)
{
   return run.outLen > 0 ? run.outBuf[run.outLen - 1] : run.lastFlushed;
}

/* Ends the line the output stands on, if it does not stand at a line's
 * start; a heading left open ends there too. */
static void outEndLine(void)
{
   run.headingOpen = false;
   if (outLastByte() != '\n')
      outBytes("\n", 1);
}

static inline void outText(const char *text)
{
   outBytes(text, strlen(text));
}

static void outLine(const char *text)
{
   outText(text);
   outBytes("\n", 1);
}

__attribute__((format(printf, 1, 2)))
static void outFormat(const char *format, ...)
{
   char line[256];
   va_list ap;
   va_start(ap, format);
   int len = vsnprintf(line, sizeof line, format, ap);
   va_end(ap);
   if (len > 0)
      outBytes(line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
}

/* The command did not do what was asked: a request failed. */
static void commandFailed(void)
{
   run.exitStatus = EXIT_FAILED;
}

/* The program refused the command line; a failure stays the verdict. */
static void commandRefused(void)
{
   if (run.exitStatus == EXIT_DONE)
      run.exitStatus = EXIT_REFUSED;
}

/* An error line of the command's block: the command failed. */
static void outFailure(const char *text)
{
   outLine(text);
   commandFailed();
}

/* An error line that refuses the command: nothing more is sent. */
static void refuse(const char *message)
{
   outLine(message);
   commandRefused();
}

/* Where a command prints its text and its refusals: inside its string
 * block, or in plain text, which has none. */
typedef struct Block {
   bool lineEnd; /* a line end after "<string>" */
   bool plain;
} Block;

static void openBlock(Block block)
{
   if (block.plain)
      return;
   outText(STRING_OPEN);
   if (block.lineEnd)
      outBytes("\n", 1);
}

static void closeBlock(Block block)
{
   if (!block.plain)
      outText(STRING_CLOSE);
}

/* Bytes of the character at `s` (`len` bytes left) that XML can carry, 1
 * to 4; 0 for a control character other than tab (so a line end too), a
 * byte of no valid UTF-8 sequence, a surrogate, U+FFFE and U+FFFF. */
static size_t xmlCharLength(const unsigned char *s, size_t len)
{
   const unsigned c = s[0];
   if (c < 0x80)
      return c >= 0x20 || c == '\t' ? 1 : 0;
   size_t n;
   vmk_uint32 code, least;
   if ((c & 0xe0) == 0xc0) {
      n = 2, code = c & 0x1f, least = 0x80;
   } else if ((c & 0xf0) == 0xe0) {
      n = 3, code = c & 0x0f, least = 0x800;
   } else if ((c & 0xf8) == 0xf0) {
      n = 4, code = c & 0x07, least = 0x10000;
   } else {
      return 0;
   }
   if (n > len)
      return 0;
   for (size_t i = 1; i < n; i++) {
      if ((s[i] & 0xc0) != 0x80)
         return 0;
      code = code << 6 | (s[i] & 0x3f);
   }
   if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ||
       code == 0xfffe || code == 0xffff)
      return 0;
   return n;
}

/* How a text becomes XML character data: which characters pass as they
 * are, and whether quotes become entities too. */
typedef struct XmlRule {
   bool utf8;   /* every character XML can carry, else printable ASCII only */
   bool quotes; /* '"' and '\'' as entities as well as "&", "<" and ">" */
} XmlRule;

/* A word as the user typed it: any UTF-8 text XML can carry. */
static const XmlRule TYPED_WORD = {true, false};
/* A driver's text: printable ASCII, all five special characters escaped. */
static const XmlRule DRIVER_TEXT = {false, true};

static const char *xmlEntity(unsigned char c, XmlRule rule)
{
   switch (c) {
   case '&': return "&amp;";
   case '<': return "&lt;";
   case '>': return "&gt;";
   case '"': return rule.quotes ? "&quot;" : NULL;
   case '\'': return rule.quotes ? "&apos;" : NULL;
   default: return NULL;
   }
}

/* The `len` bytes at `text` as XML text under `rule`: each special
 * character as its entity and '?' for each byte the rule does not pass,
 * so that the output stays well-formed whatever the bytes are. */
static void outXml(const void *text, size_t len, XmlRule rule)
{
   const unsigned char *s = (const unsigned char *)text;
   for (size_t i = 0; i < len;) {
      const size_t n = rule.utf8 ? xmlCharLength(s + i, len - i)
                                 : (s[i] >= 0x20 && s[i] <= 0x7e ? 1 : 0);
      if (n == 0) {
         outBytes("?", 1);
         i++;
         continue;
      }
      const char *entity = xmlEntity(s[i], rule);
      if (entity != NULL)
         outText(entity);
      else
         outBytes((const char *)s + i, n);
      i += n;
   }
}

static constexpr char hexDigits[] = "0123456789abcdef";

/* "%02x" of every byte value: a dump prints a byte with one load. */
typedef struct HexPairs {
   char pair[256][2];
} HexPairs;

static constexpr HexPairs hexPairsOf(void)
{
   HexPairs t = {};
   for (int v = 0; v < 256; v++) {
      t.pair[v][0] = hexDigits[v >> 4];
      t.pair[v][1] = hexDigits[v & 0xf];
   }
   return t;
}

static constexpr HexPairs HEX_PAIRS = hexPairsOf();

/* "%x", or "%0<minDigits>x" for up to 8 digits. */
static inline void outHex(vmk_uint32 value, int minDigits = 1)
{
   int n = value == 0 ? 1 : (32 - __builtin_clz(value) + 3) / 4;
   if (n < minDigits)
      n = minDigits;
   char *p = outReserve(8);
   for (int i = n - 1; i >= 0; i--, value >>= 4)
      p[i] = hexDigits[value & 0xf];
   run.outLen += (size_t)n;
}

/* Stores one cell of a hex table at `p`: `gap` blanks (0, 2 or 3), then
 * its two characters; returns the end. Room for 5 bytes is the caller's. */
static inline char *putGapCell(char *p, size_t gap, const char cell[2])
{
   p[0] = p[1] = p[2] = ' ';
   p[gap] = cell[0];
   p[gap + 1] = cell[1];
   return p + gap + 2;
}

/* A byte as "%02x", or "--" for one that could not be read (NULL). */
static inline char *putGapByte(char *p, size_t gap, const vmk_uint8 *value)
{
   if (value == NULL)
      return putGapCell(p, gap, NO_VALUE);
   return putGapCell(p, gap, HEX_PAIRS.pair[*value]);
}

static inline void outGapByte(size_t gap, const vmk_uint8 *value)
{
   char *p = outReserve(5);
   run.outLen += (size_t)(putGapByte(p, gap, value) - p);
}

/* A row of up to 16 bytes that arrived together: "\n0x", the label in hex,
 * `sep`, the first byte as "%02x", and each further one after `gap` blanks.
 * Without bytes (NULL: their request failed), each is "--". */
static void outHexRow(vmk_uint32 label, const char *sep, const vmk_uint8 *bytes,
                      size_t n, size_t gap)
{
   outBytes("\n0x", 3);
   outHex(label);
   outText(sep);
   outGapByte(0, bytes);
   char *start = outReserve(16 * 5);
   char *p = start;
   for (size_t b = 1; b < n; b++)
      p = putGapByte(p, gap, bytes != NULL ? &bytes[b] : NULL);
   run.outLen += (size_t)(p - start);
}

/* "%u" */
static void outDecimal(vmk_uint32 value)
{
   char digits[10];
   size_t n = 0;
   do {
      digits[sizeof digits - ++n] = (char)('0' + value % 10);
      value /= 10;
   } while (value != 0);
   outBytes(digits + sizeof digits - n, n);
}

/* How a record is printed: esxcli's typed fields, or for people one
 * "Field: value" line per field (the support report), so that both show
 * the same fields in the same order from the same code. */
typedef enum RecordForm { FIELDS_XML, FIELDS_TEXT } RecordForm;

/* A field's start: <field name="NAME"><TYPE>, or "NAME: ". The caller
 * prints the value. */
static void outFieldStart(RecordForm form, const char *name, const char *type)
{
   if (form == FIELDS_TEXT) {
      outText(name);
      outBytes(": ", 2);
      return;
   }
   outText(FIELD_OPEN);
   outText(name);
   outBytes("\"><", 3);
   outText(type);
   outBytes(">", 1);
}

/* A field's end: </TYPE></field>, or the line end. */
static void outFieldEnd(RecordForm form, const char *type)
{
   if (form == FIELDS_TEXT) {
      outBytes("\n", 1);
      return;
   }
   outBytes("</", 2);
   outText(type);
   outBytes(">", 1);
   outText(FIELD_CLOSE);
}

/* A driver's text for people: printable ASCII as it is, '?' for any other
 * byte. */
static void outPrintable(const void *text, size_t len)
{
   const unsigned char *s = (const unsigned char *)text;
   for (size_t i = 0; i < len; i++) {
      const char c = s[i] >= 0x20 && s[i] <= 0x7e ? (char)s[i] : '?';
      outBytes(&c, 1);
   }
}

/* A text field of a driver's answer (or the program's own text): its bytes
 * up to the first NUL or the field's end. */
static void outStringField(RecordForm form, const char *name, const void *text, size_t size)
{
   const size_t len = strnlen((const char *)text, size);
   outFieldStart(form, name, TYPE_STRING);
   if (form == FIELDS_TEXT)
      outPrintable(text, len);
   else
      outXml(text, len, DRIVER_TEXT);
   outFieldEnd(form, TYPE_STRING);
}

static void outIntField(RecordForm form, const char *name, vmk_uint32 value)
{
   outFieldStart(form, name, TYPE_INT);
   outDecimal(value);
   outFieldEnd(form, TYPE_INT);
}

static void outBoolField(RecordForm form, const char *name, bool value)
{
   outFieldStart(form, name, TYPE_BOOL);
   outText(value ? TRUE_TEXT : FALSE_TEXT);
   outFieldEnd(form, TYPE_BOOL);
}

/* A register read's line for one register, in the family's format; "--"
 * in place of the value (and its "0x") when it could not be read. */
static void outRegisterLine(const RegisterLine *format, vmk_uint32 address, bool answered,
                            vmk_uint32 value)
{
   outBytes("\n0x", 3);
   outHex(address);
   outText(format->separator);
   if (!answered) {
      outText(NO_VALUE);
      return;
   }
   outText(format->valuePrefix);
   outHex(value, format->valueDigits);
}

/* After the last line of a read or dump in which some value could not be
 * read: the one error line for all of them, on a line of its own. */
static void outReadFailure(bool lastLineEnded)
{
   if (!lastLineEnded)
      outBytes("\n", 1);
   outFailure(ERR_GET);
}

/* A failure reported on standard error, a line of its own: "tarvex_cli: ",
 * `what`, then (where `part` is not NULL) `part` and `number` in decimal,
 * then `missing`. */
static void errReport(const char *what, const char *part, vmk_int32 number,
                      const char *missing)
{
   errString(ERR_PREFIX);
   /* A port's name is the driver's text: a report prints it as it prints
    * every name, printable. */
   if (run.report)
      outPrintable(what, strlen(what));
   else
      errString(what);
   if (part != NULL) {
      char digits[16];
      snprintf(digits, sizeof digits, "%d", (int)number);
      errString(part);
      errString(digits);
   }
   errString(missing);
}

/* ------------------------------------------------------------------------
 * Number conversions
 * ------------------------------------------------------------------------ */

/* What is sent must be what was typed, so a number's text is one number
 * with nothing after it (leading white space and a sign allowed), and a
 * number that 32 bits do not hold is not valid either. */

/* Hexadecimal, 0x optional, from -0x80000000 to 0xffffffff: the 32 bits
 * sent are then the number typed. */
static bool hexWhole(const char *text, vmk_int64 *value)
{
   char *end;
   long long v = strtoll(text, &end, 16);
   /* "0x" alone converts its "0" and stops at the "x". */
   if (end == text || *end != '\0' || v < -0x80000000LL || v > 0xffffffffLL)
      return false;
   *value = v;
   return true;
}

/* Decimal, a signed 32-bit number. */
static bool decimalWhole(const char *text, vmk_int64 *value)
{
   char *end;
   errno = 0;
   long long v = strtoll(text, &end, 10);
   if (end == text || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
      return false;
   *value = v;
   return true;
}

static const char *trueFalse(bool value)
{
   return value ? TRUE_TEXT : FALSE_TEXT;
}

/* ------------------------------------------------------------------------
 * Option kinds and option parsing
 * ------------------------------------------------------------------------ */

/* Where a command's handler finds each option's value. */
typedef enum Arg {
   ARG_VMNIC,
   ARG_ADDRESS,
   ARG_VALUE,
   ARG_COUNT,
   ARG_OFFSET,
   ARG_LENGTH,
   ARG_VFID,
   ARG_TRUSTED,
   ARG_SPOOFCHK,
   ARG_NUMBER_OF_ARGS
} Arg;

/* One option's value: the text last typed for it (NULL when absent), and
 * once checked, whether it counts as given and the number it converts to
 * (0 or 1 for true/false). */
typedef struct Value {
   const char *text;
   bool given;
   vmk_int64 number;
} Value;

/* A conversion's verdict on a text. */
typedef enum Verdict { VALID, NOT_VALID, OUT_OF_RANGE } Verdict;

/* What an option takes: how its text converts, what the help calls it,
 * and what is said when it does not convert. */
typedef struct OptionKind {
   Verdict (*convert)(const char *text, vmk_int64 *number);
   const char *takes;
   const char *notValid;   /* the refusal of a text that is no such value */
   const char *outOfRange; /* the refusal of a value outside its range */
   /* What esxcli passes for the parameter left out: for an optional one it
    * counts as not given, or with `passedOver` is skipped as if never
    * typed, so that an earlier value of the option stays. For a required
    * one it is a text like any other. */
   const char *placeholder;
   bool passedOver;
} OptionKind;

static Verdict convertText(const char *, vmk_int64 *)
{
   return VALID;
}

static Verdict convertHex(const char *text, vmk_int64 *number)
{
   return hexWhole(text, number) ? VALID : NOT_VALID;
}

static Verdict convertDecimal(const char *text, vmk_int64 *number)
{
   return decimalWhole(text, number) ? VALID : NOT_VALID;
}

/* The answer has room for one data array. */
static Verdict convertEepromLength(const char *text, vmk_int64 *number)
{
   if (!decimalWhole(text, number))
      return NOT_VALID;
   return *number >= 0 && *number <= TVDRV_NVM_DATA_LEN ? VALID : OUT_OF_RANGE;
}

/* A yes/no option: exactly "true" or "false". */
static Verdict convertTrueFalse(const char *text, vmk_int64 *number)
{
   if (strcmp(text, TRUE_TEXT) == 0)
      *number = 1;
   else if (strcmp(text, FALSE_TEXT) == 0)
      *number = 0;
   else
      return NOT_VALID;
   return VALID;
}

static const OptionKind VMNIC = {convertText, "VMNIC", NULL, NULL, PLACEHOLDER_VMNIC, false};
static const OptionKind ADDRESS = {convertHex, "HEX", ERR_ADDRESS_INVALID, NULL, NULL, false};
static const OptionKind VALUE = {convertHex, "HEX", ERR_VALUE_INVALID, NULL, NULL, false};
static const OptionKind OFFSET = {convertHex, "HEX", ERR_OFFSET_INVALID, NULL, NULL, false};
static const OptionKind COUNT = {convertDecimal, "NUMBER", ERR_COUNT_INVALID, NULL,
                                 PLACEHOLDER_COUNT, false};
static const OptionKind LENGTH = {convertEepromLength, "NUMBER", ERR_LENGTH_INVALID,
                                  ERR_LENGTH_RANGE, PLACEHOLDER_LENGTH, false};
/* The VF get keeps an earlier -v when esxcli's placeholder follows it. */
static const OptionKind VFID = {convertDecimal, "NUMBER", ERR_VFID_INVALID, NULL,
                                PLACEHOLDER_VFID, true};
static const OptionKind TRUSTED = {convertTrueFalse, "true|false", ERR_TRUSTED_INVALID, NULL,
                                   PLACEHOLDER_TRUSTED, false};
static const OptionKind SPOOFCHK = {convertTrueFalse, "true|false", ERR_SPOOFCHK_INVALID, NULL,
                                    PLACEHOLDER_SPOOFCHK, false};

/* One option of a command; every option takes a value. */
typedef struct Option {
   char letter;
   const char *name;        /* its esxcli parameter name, the long name */
   const OptionKind *kind;
   Arg arg;                 /* where its value goes */
   const char *missing;     /* the refusal when it is left out; NULL: optional */
} Option;

/* A command's options, in the order its checks and its help take them. */
typedef struct Options {
   const Option *rows;
   size_t count;
} Options;

/* esxcli's placeholder of an optional option left out. */
static bool isPlaceholder(const Option *o, const char *text)
{
   return o->missing == NULL && o->kind->placeholder != NULL &&
          strcmp(text, o->kind->placeholder) == 0;
}

static const Option *letterOption(Options options, char letter)
{
   for (size_t i = 0; i < options.count; i++) {
      if (options.rows[i].letter == letter)
         return &options.rows[i];
   }
   return NULL;
}

/* The option whose long name is the `len` bytes at `name`, else the one
 * option whose long name starts with them (as getopt_long takes
 * abbreviations); NULL for none, and for several (`*fits` of them). */
static const Option *longOption(Options options, const char *name, size_t len, size_t *fits)
{
   const Option *found = NULL;
   *fits = 0;
   for (size_t i = 0; i < options.count; i++) {
      if (strncmp(options.rows[i].name, name, len) != 0)
         continue;
      if (options.rows[i].name[len] == '\0') {
         *fits = 1;
         return &options.rows[i];
      }
      found = &options.rows[i];
      (*fits)++;
   }
   return *fits == 1 ? found : NULL;
}

/* What one step through a command's words finds. */
typedef enum WordKind {
   WORD_OPTION,    /* an option and its value */
   WORD_STRAY,     /* a word that is no option */
   WORD_HELP,      /* "--help" or "-h" where an option may stand */
   WORD_UNKNOWN,   /* an option the command does not take */
   WORD_AMBIGUOUS, /* an abbreviation of several long names */
   WORD_NO_VALUE,  /* an option that ends the words, without its value */
   WORD_END,
} WordKind;

typedef struct Word {
   WordKind kind;
   const char *text;     /* the word as typed */
   size_t shown;         /* its bytes a message names: "-x", "--name" */
   const Option *option; /* WORD_OPTION */
   const char *value;    /* WORD_OPTION */
} Word;

typedef struct WordReader {
   int argc;
   char **argv;
   int next;
   bool optionsEnded;
   Options options;
} WordReader;

/*
 * The next of the words after the command name (argv[1] on), read in
 * order and alike whatever the environment holds. A word "-x..." gives
 * option x the rest of the word, "--name=..." gives it the text after the
 * "=", and "-x" or "--name" alone take the next word, whatever it holds.
 * "--" ends the options; "-", "" and any word not starting with "-" are
 * stray.
 */
static Word nextWord(WordReader *r)
{
   while (r->next < r->argc) {
      const char *word = r->argv[r->next++];
      if (!r->optionsEnded && strcmp(word, "--") == 0) {
         r->optionsEnded = true;
         continue;
      }
      if (r->optionsEnded || word[0] != '-' || word[1] == '\0')
         return {WORD_STRAY, word, strlen(word), NULL, NULL};
      if (strcmp(word, HELP_WORD) == 0 || strcmp(word, HELP_SHORT) == 0)
         return {WORD_HELP, word, strlen(word), NULL, NULL};
      const bool isLong = word[1] == '-';
      const size_t shown = isLong ? 2 + strcspn(word + 2, "=") : 2;
      size_t fits = 0;
      const Option *o = isLong ? longOption(r->options, word + 2, shown - 2, &fits)
                               : letterOption(r->options, word[1]);
      if (o == NULL)
         return {fits > 1 ? WORD_AMBIGUOUS : WORD_UNKNOWN, word, shown, NULL, NULL};
      const char *rest = word + shown;
      if (isLong ? rest[0] == '=' : rest[0] != '\0')
         return {WORD_OPTION, word, shown, o, isLong ? rest + 1 : rest};
      if (r->next < r->argc)
         return {WORD_OPTION, word, shown, o, r->argv[r->next++]};
      return {WORD_NO_VALUE, word, shown, o, NULL};
   }
   return {WORD_END, NULL, 0, NULL, NULL};
}

static WordReader wordReader(int argc, char **argv, Options options)
{
   return {argc, argv, 1, false, options};
}

/* True when "--help" stands among the words where an option may. */
static bool helpAsked(int argc, char **argv, Options options)
{
   WordReader r = wordReader(argc, argv, options);
   for (Word w = nextWord(&r); w.kind != WORD_END; w = nextWord(&r)) {
      if (w.kind == WORD_HELP)
         return true;
   }
   return false;
}

/* The block of a command line that does not parse: `before` and what the
 * user typed (escaped for XML, or in plain text printable), then the
 * candidates of an ambiguous abbreviation (`candidates`, NULL for none) or
 * `after`. Nothing is sent. */
static bool refuseWord(const char *before, const Word *w, const char *after,
                       const Options *candidates, Block block)
{
   openBlock(block);
   outText(before);
   if (block.plain)
      outPrintable(w->text, w->shown);
   else
      outXml(w->text, w->shown, TYPED_WORD);
   outText(after);
   if (candidates != NULL) {
      for (size_t i = 0; i < candidates->count; i++) {
         const char *name = candidates->rows[i].name;
         if (strncmp(name, w->text + 2, w->shown - 2) == 0) {
            outBytes(" --", 3);
            outText(name);
         }
      }
   }
   outBytes("\n", 1);
   closeBlock(block);
   commandRefused();
   return false;
}

/*
 * Reads the command's words into `args`; the last value of an option
 * wins. False, with the block printed and closed, when the words do not
 * parse: the first unknown, ambiguous or valueless option, else the first
 * stray word, is the one line of the command's block.
 */
static bool readWords(int argc, char **argv, Options options, Block block, Value *args)
{
   WordReader r = wordReader(argc, argv, options);
   Word stray = {WORD_END, NULL, 0, NULL, NULL};
   for (Word w = nextWord(&r); w.kind != WORD_END; w = nextWord(&r)) {
      switch (w.kind) {
      case WORD_STRAY:
         if (stray.text == NULL)
            stray = w;
         break;
      case WORD_HELP: /* answered before start-up; never here */
      case WORD_UNKNOWN:
         return refuseWord(ERR_UNKNOWN_OPTION, &w, "", NULL, block);
      case WORD_AMBIGUOUS:
         return refuseWord(ERR_OPTION, &w, ERR_OPTION_AMBIGUOUS, &options, block);
      case WORD_NO_VALUE:
         return refuseWord(ERR_OPTION, &w, ERR_OPTION_NEEDS_VALUE, NULL, block);
      case WORD_OPTION:
         if (!(w.option->kind->passedOver && isPlaceholder(w.option, w.value)))
            args[w.option->arg].text = w.value;
         break;
      case WORD_END:
         break;
      }
   }
   if (stray.text != NULL)
      return refuseWord(ERR_UNEXPECTED_WORD, &stray, "", NULL, block);
   return true;
}

/* ------------------------------------------------------------------------
 * Requests. One function per kind of request: it takes what its request
 * sends and returns what the driver answered. Only these functions (and
 * the one request() they call) touch an envelope; each writes the fields
 * its request sends, and every other field goes out as the last request
 * on that envelope left it, as the wire has it.
 * ------------------------------------------------------------------------ */

/* One synchronous request: device handle IN, envelope INOUT. */
static int invoke(vmk_MgmtUserHandle mgmtHandle, vmk_uint64 callbackId,
                  vmk_uint64 *deviceHandle, void *envelope)
{
   return vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, callbackId, 2,
                                        (void *)deviceHandle, envelope);
}

/*
 * One request on `envelope`, true when it succeeded: the call returned 0
 * and the driver left the envelope's status word at 0. A driver writes the
 * word only when it refuses, so it goes out as 0: one refusal must not
 * make every later request on that envelope look refused.
 */
template <typename Envelope>
static bool request(vmk_MgmtUserHandle mgmtHandle, vmk_uint64 callbackId,
                    vmk_uint64 *deviceHandle, Envelope *envelope)
{
   envelope->status = 0;
   const bool answered = invoke(mgmtHandle, callbackId, deviceHandle, envelope) == 0 &&
                         envelope->status == 0;
   if (!answered)
      run.failedRequests++;
   return answered;
}

/* A request whose answer is not used and whose failure counts for
 * nothing: it is not counted as failed either. */
static void ignoreFailure(bool answered)
{
   if (!answered)
      run.failedRequests--;
}

/* A family's device list: `devCount` entries of `devList`, a view into the
 * driver's 3 KB envelope, valid until its next device-list request. */
typedef struct DeviceList {
   bool answered;
   vmk_uint8 devCount;
   const tvdrv_DrvDevice *devList;
} DeviceList;

/* The family's device list (device handle 0). The command is sent, and the
 * count and entries as zero, so that a driver that writes none answers
 * none. */
static DeviceList requestDeviceList(Driver *d)
{
   vmk_uint64 familyWide = 0;
   d->ifData3KB.cmd = TVDRV_CMD_GET_DEVICE_INFO;
   d->ifData3KB.cmdReq.drvDevices = tvdrv_DrvDevices{};
   if (!request(d->mgmtHandle, TVDRV_CB_ACCESS_3KB, &familyWide, &d->ifData3KB))
      return {false, 0, NULL};
   const tvdrv_DrvDevices *devices = &d->ifData3KB.cmdReq.drvDevices;
   return {true, devices->devCount, devices->devList};
}

/* Driver information, copied out of the driver's 500-byte envelope. */
typedef struct DriverInfo {
   bool answered;
   tvdrv_DrvInfo info;
} DriverInfo;

/* Driver information of one device, or of the whole family for a device
 * handle of 0. The command is sent, and the record as zero: what the
 * driver does not write reads as zero, never as an older answer. */
static DriverInfo requestDriverInfo(Driver *d, vmk_uint64 deviceHandle)
{
   d->ifData500B.cmd = TVDRV_CMD_GET_DRV_INFO;
   d->ifData500B.cmdReq.drvInfo = tvdrv_DrvInfo{};
   if (!request(d->mgmtHandle, TVDRV_CB_ACCESS_500B, &deviceHandle, &d->ifData500B))
      return {false, {}};
   return {true, d->ifData500B.cmdReq.drvInfo};
}

/* A register read's value, copied. */
typedef struct RegisterValue {
   bool answered;
   vmk_uint32 value;
} RegisterValue;

/* One register of the port, on the 100-byte envelope. Each read sets
 * both command words, so that no read goes out as a write whatever went
 * before, and `value` to zero, so that a driver that writes none answers
 * zero, never the register read before. */
static inline RegisterValue requestRegisterRead(port *p, vmk_uint32 address)
{
   tvdrv_Data100Bytes *e = &run.mgmtIfDataTemp100B;
   e->cmd = TVDRV_CMD_RW_REG;
   e->cmdReq.regAccess.cmd = TVDRV_REG_READ;
   e->cmdReq.regAccess.address = address;
   e->cmdReq.regAccess.value = 0;
   const bool answered = request(p->driver->mgmtHandle, TVDRV_CB_ACCESS_100B, &p->pfHandle, e);
   return {answered, answered ? e->cmdReq.regAccess.value : 0};
}

static bool requestRegisterWrite(port *p, vmk_uint32 address, vmk_uint32 value)
{
   tvdrv_Data100Bytes *e = &run.mgmtIfDataTemp100B;
   e->cmd = TVDRV_CMD_RW_REG;
   e->cmdReq.regAccess.cmd = TVDRV_REG_WRITE;
   e->cmdReq.regAccess.address = address;
   e->cmdReq.regAccess.value = value;
   return request(p->driver->mgmtHandle, TVDRV_CB_ACCESS_100B, &p->pfHandle, e);
}

/* What an EEPROM request writes besides its offset: a read, a dump's first
 * chunk and its tail set the commands and the length; a dump's further
 * whole chunks only their offset, so that whatever the driver left in the
 * other fields goes out again. */
typedef enum EepromSend { EEPROM_WITH_LENGTH, EEPROM_OFFSET_ONLY } EepromSend;

/* An EEPROM read's answer: the offset the driver left in the request, and
 * its bytes from index 0, a view into the 5 KB envelope valid until the
 * next request. The `len` bytes asked for go out as zero, so that a byte
 * the driver does not write reads as zero, never as an older chunk's. */
typedef struct EepromBytes {
   bool answered;
   vmk_uint32 offset;
   const vmk_uint8 *data;
} EepromBytes;

static EepromBytes requestEepromRead(port *p, vmk_uint32 offset, vmk_uint32 len, EepromSend send)
{
   tvdrv_Data5Kbytes *e = &run.mgmtIfDataTemp5KB;
   tvdrv_DrvNvm *nvm = &e->cmdReq.drvNvm;
   if (send == EEPROM_WITH_LENGTH) {
      e->cmd = TVDRV_CMD_ESXCLI_GET_EEPROM;
      nvm->cmd = TVDRV_NVM_READ_EEPROM;
      nvm->len = len;
   }
   nvm->offset = offset;
   /* The plain memset: the fortified one of the 32-bit C library does not
    * link into a static PIE. */
   __builtin_memset(nvm->data, 0, len < sizeof nvm->data ? len : sizeof nvm->data);
   if (!request(p->driver->mgmtHandle, TVDRV_CB_ACCESS_5KB, &p->pfHandle, e))
      return {false, offset, NULL};
   return {true, nvm->offset, nvm->data};
}

/* One VF's privileges, copied (non-zero is on). */
typedef struct VfPrivileges {
   bool answered;
   bool trusted;
   bool spoofChk;
} VfPrivileges;

/* One VF get on the 5 KB envelope, `preset` sent in both answer bytes. */
static VfPrivileges getVfPrivilege(port *p, vmk_int32 vfid, vmk_uint8 preset)
{
   tvdrv_Data5Kbytes *e = &run.mgmtIfDataTemp5KB;
   e->cmd = TVDRV_CMD_GET_VF_PRIVILEGE;
   e->cmdReq.vfPriv.trusted = preset;
   e->cmdReq.vfPriv.spoofStatus = preset;
   e->cmdReq.vfPriv.vfId = (vmk_uint8)vfid;
   if (!request(p->driver->mgmtHandle, TVDRV_CB_ACCESS_5KB, &p->pfHandle, e))
      return {false, false, false};
   return {true, e->cmdReq.vfPriv.trusted != 0, e->cmdReq.vfPriv.spoofStatus != 0};
}

/*
 * A VF's privileges. Every byte is a valid answer, so a byte the driver
 * did not write cannot be told from one it did: the VF is asked twice,
 * with 0 and then 1 in both answer bytes, and the answers count only when
 * they agree. Answers that disagree are asked once more, since a set from
 * another run may land between two gets; disagreeing again, the request
 * failed.
 */
static VfPrivileges requestVfPrivilege(port *p, vmk_int32 vfid)
{
   for (int tries = 0; tries < 2; tries++) {
      const VfPrivileges asZero = getVfPrivilege(p, vfid, 0);
      if (!asZero.answered)
         return asZero;
      const VfPrivileges asOne = getVfPrivilege(p, vfid, 1);
      if (!asOne.answered)
         return asOne;
      if (asZero.trusted == asOne.trusted && asZero.spoofChk == asOne.spoofChk)
         return asZero;
   }
   run.failedRequests++;
   return {false, false, false};
}

static bool requestVfPrivilegeSet(port *p, vmk_int32 vfid, bool trusted, bool spoofChk)
{
   tvdrv_Data5Kbytes *e = &run.mgmtIfDataTemp5KB;
   e->cmd = TVDRV_CMD_SET_VF_PRIVILEGE;
   e->cmdReq.vfPriv.trusted = trusted ? 1 : 0;
   e->cmdReq.vfPriv.spoofStatus = spoofChk ? 1 : 0;
   e->cmdReq.vfPriv.vfId = (vmk_uint8)vfid;
   return request(p->driver->mgmtHandle, TVDRV_CB_ACCESS_5KB, &p->pfHandle, e);
}

/* ------------------------------------------------------------------------
 * Port lookup and the checks every command shares
 * ------------------------------------------------------------------------ */

/* The first port named `nic`, or NULL. An empty or missing name matches
 * nothing, so a port left unnamed is never reached. */
static port *portLookup(const char *nic)
{
   if (nic == NULL || nic[0] == '\0')
      return NULL;
   for (vmk_int32 k = 0; k < run.numVmnics; k++) {
      if (strcmp(nic, (const char *)run.data[k].vmnicname) == 0)
         return &run.data[k];
   }
   return NULL;
}

/* The options' own checks, in the command's option order: first that each
 * required one was given, then that each one given is valid. The refusal
 * of the first that fails, else NULL. The port's name is checked before
 * the port lookup, so it is passed over here. */
static const char *checkOptions(Options options, Value *args)
{
   for (size_t i = 0; i < options.count; i++) {
      const Option *o = &options.rows[i];
      if (o->arg != ARG_VMNIC && o->missing != NULL && args[o->arg].text == NULL)
         return o->missing;
   }
   for (size_t i = 0; i < options.count; i++) {
      const Option *o = &options.rows[i];
      Value *v = &args[o->arg];
      if (v->text == NULL || isPlaceholder(o, v->text))
         continue;
      switch (o->kind->convert(v->text, &v->number)) {
      case NOT_VALID: return o->kind->notValid;
      case OUT_OF_RANGE: return o->kind->outOfRange;
      case VALID: break;
      }
      v->given = true;
   }
   return NULL;
}

/*
 * True when `registers` registers (1 or more) from `address` on lie inside
 * the family's register window of regLen bytes: an access outside a
 * device's window can hang the host. The address is compared with the
 * length before anything is added to it, so nothing wraps.
 */
static bool inWindow(const Driver *d, vmk_int64 address, vmk_int32 registers)
{
   const vmk_int64 len = d->regLen;
   return address >= 0 && address <= len && 4 * (vmk_int64)registers <= len - address;
}

/* False, with the refusal, unless the family has a register window (its
 * length query succeeded with a length) and the registers lie in it. */
static bool windowCheck(const Driver *d, vmk_int64 address, vmk_int32 registers)
{
   if (d->regLen == 0) {
      outFailure(ERR_NO_REGLEN);
      return false;
   }
   if (!inWindow(d, address, registers)) {
      refuse(ERR_RANGE);
      return false;
   }
   return true;
}

/* ------------------------------------------------------------------------
 * tarvex.register.write
 * ------------------------------------------------------------------------ */

static void registerWrite(port *p, const Value *args)
{
   const vmk_int64 retAddress = args[ARG_ADDRESS].number;
   const vmk_int64 retValue = args[ARG_VALUE].number;
   if (!windowCheck(p->driver, retAddress, 1))
      return;
   if (requestRegisterWrite(p, (vmk_uint32)retAddress, (vmk_uint32)retValue))
      outText(MSG_WRITTEN);
   else
      outFailure(ERR_SET);
}

/* ------------------------------------------------------------------------
 * tarvex.register.read
 * ------------------------------------------------------------------------ */

static void registerRead(port *p, const Value *args)
{
   const vmk_int64 ret = args[ARG_ADDRESS].number;
   /* A count of 0 or less reads one register. */
   const vmk_int32 count = (vmk_int32)args[ARG_COUNT].number;
   const vmk_int32 registers = count > 1 ? count : 1;
   const Family *f = p->driver->family;
   if (!windowCheck(p->driver, ret, registers))
      return;
   outText(REGISTER_HEADER);
   bool failed = false;
   for (vmk_int32 i = 0; i < registers; i++) {
      const vmk_uint32 address = (vmk_uint32)(ret + 4 * (vmk_int64)i);
      const RegisterValue r = requestRegisterRead(p, address);
      failed = failed || !r.answered;
      outRegisterLine(i == 0 ? &f->readFirst : &f->readFurther, address, r.answered, r.value);
   }
   if (failed)
      outReadFailure(false);
}

/* ------------------------------------------------------------------------
 * tarvex.eeprom.read
 * ------------------------------------------------------------------------ */

static void eepromRead(port *p, const Value *args)
{
   const vmk_int32 length = (vmk_int32)args[ARG_LENGTH].number;
   const vmk_int64 retOffset = args[ARG_OFFSET].number;
   /* Nothing past the EEPROM is asked for, in exact arithmetic so that
    * nothing wraps. A length the driver did not give (0) checks nothing,
    * and a read of no bytes is sent as it stands. */
   const vmk_int64 eepromLen = p->eepromLen;
   if (length > 0 && eepromLen != 0) {
      if (retOffset < 0 || retOffset >= eepromLen) {
         refuse(ERR_OFFSET_RANGE);
         return;
      }
      if (retOffset + length > eepromLen) {
         refuse(ERR_LENGTH_RANGE);
         return;
      }
   }
   const EepromBytes answer = requestEepromRead(p, (vmk_uint32)retOffset, (vmk_uint32)length,
                                                EEPROM_WITH_LENGTH);
   /* Rows count from the start of the read, labelled by the offset the
    * driver left in the request, or without an answer by the one asked. */
   outText(EEPROM_HEADER);
   for (vmk_int32 l = 0; l < length; l += 16) {
      vmk_int32 n = length - l < 16 ? length - l : 16;
      outHexRow(answer.offset + (vmk_uint32)l, "\t", answer.answered ? &answer.data[l] : NULL,
                (size_t)n, 2);
   }
   if (!answer.answered)
      outReadFailure(false);
}

/* ------------------------------------------------------------------------
 * tarvex.register.dump
 * ------------------------------------------------------------------------ */

/* A register dump's byte at offset `i`: "\n%x:\t%02x" opens every 16th,
 * "   %02x" the others; "--" for a byte that could not be read (NULL). */
static inline void outDumpByte(vmk_uint32 i, const vmk_uint8 *value)
{
   if ((i & 0xf) == 0) {
      outBytes("\n", 1);
      outHex(i);
      outBytes(":\t", 2);
      outGapByte(0, value);
   } else {
      outGapByte(3, value);
   }
}

/* One register read per byte offset, each byte printed as it arrives.
 * False when one could not be read. */
static bool dumpRegisters(port *p, vmk_uint32 len)
{
   bool failed = false;
   for (vmk_uint32 i = 0; i < len; i++) {
      const RegisterValue r = requestRegisterRead(p, i);
      const vmk_uint8 byte = (vmk_uint8)r.value;
      /* Two calls, so that each is built for its own case. */
      if (r.answered) {
         outDumpByte(i, &byte);
      } else {
         failed = true;
         outDumpByte(i, NULL);
      }
   }
   return !failed;
}

static void registerDump(port *p, const Value *)
{
   const Driver *d = p->driver;
   /* Without a length there is nothing to dump, and nothing is sent. */
   if (d->regLen == 0) {
      outFailure(ERR_NO_REGLEN);
      return;
   }
   /* Its answer is not used, and its failure counts for nothing. */
   if (d->family->dumpPreliminaryRead)
      ignoreFailure(requestRegisterRead(p, 0).answered);
   if (!dumpRegisters(p, d->regLen))
      outReadFailure(false);
}

/* ------------------------------------------------------------------------
 * tarvex.eeprom.dump
 * ------------------------------------------------------------------------ */

/* Reads the `len` bytes at `offset` and prints them in rows: "\n0x%x:\t%02x"
 * opens a row, "   %02x" continues it; each byte "--" when the read
 * failed. False then. */
static bool dumpEepromChunk(port *p, vmk_uint32 offset, vmk_uint32 len, EepromSend send)
{
   const EepromBytes answer = requestEepromRead(p, offset, len, send);
   /* Chunks start at multiples of 4096, so every row starts at a multiple
    * of 16 and is labelled by its own EEPROM offset. */
   for (vmk_uint32 row = 0; row < len; row += 16) {
      vmk_uint32 n = len - row < 16 ? len - row : 16;
      outHexRow(offset + row, ":\t", answer.answered ? &answer.data[row] : NULL, n, 3);
   }
   return answer.answered;
}

static void eepromDump(port *p, const Value *)
{
   /* The length query, on the family's start-up envelope. */
   const DriverInfo length = requestDriverInfo(p->driver, p->pfHandle);
   const vmk_uint32 eepromLen = length.info.eepromLen;
   if (!length.answered)
      outFailure(ERR_GET);

   /* The drivers expect one read at offset 0 before the chunks; its
    * answer is not used, and its failure counts for nothing. */
   ignoreFailure(requestEepromRead(p, 0, TVDRV_NVM_DATA_LEN, EEPROM_WITH_LENGTH).answered);

   bool failed = false;
   vmk_uint64 i = 0;
   for (; i + TVDRV_NVM_DATA_LEN <= eepromLen; i += TVDRV_NVM_DATA_LEN)
      failed = !dumpEepromChunk(p, (vmk_uint32)i, TVDRV_NVM_DATA_LEN, EEPROM_OFFSET_ONLY) ||
               failed;
   /* The tail after the whole chunks, so the dump shows every byte. */
   if (i < eepromLen)
      failed = !dumpEepromChunk(p, (vmk_uint32)i, (vmk_uint32)(eepromLen - i),
                                EEPROM_WITH_LENGTH) || failed;
   if (failed)
      outReadFailure(false);
}

/* ------------------------------------------------------------------------
 * VF privileges
 * ------------------------------------------------------------------------ */

/* The port's VF count, from a driver-information request on its family;
 * 0 when the request failed. */
typedef struct VfCount {
   bool answered;
   vmk_int32 numVfs;
} VfCount;

static VfCount vfCount(port *p)
{
   const DriverInfo d = requestDriverInfo(p->driver, p->pfHandle);
   return {d.answered, d.answered ? (vmk_int32)d.info.numVfs : 0};
}

/* A VF's row of the VF get's table; "--" for each privilege of a VF whose
 * request failed. */
static void outVfRow(vmk_int32 vf, VfPrivileges answer)
{
   if (!answer.answered)
      outFormat(VF_ROW, vf, NO_VALUE, NO_VALUE);
   else
      outFormat(VF_ROW, vf, trueFalse(answer.trusted), trueFalse(answer.spoofChk));
}

/* False, with the refusal, unless 0 <= vfid < numVfs. */
static bool vfIdCheck(const port *p, vmk_int32 vfid, vmk_int32 numVfs)
{
   if (vfid < numVfs && vfid >= 0)
      return true;
   if (numVfs == 0) {
      outFormat(MSG_NO_VFS, vfid);
      outXml(p->vmnicname, strlen((const char *)p->vmnicname), DRIVER_TEXT);
      outText(MSG_NO_VFS_END);
   } else {
      outFormat(MSG_INVALID_VF, vfid, numVfs - 1);
   }
   commandRefused();
   return false;
}

/* ------------------------------------------------------------------------
 * tarvex.sriovnic.vf.set
 * ------------------------------------------------------------------------ */

/*
 * The port's VF lock: an exclusive flock on a file the platform names by
 * family and device handle, held until its descriptor is closed, so that
 * two sets at once on one port cannot each read the privilege the other
 * sets, and undo it. -1 without one: where the platform keeps no such
 * lock, or, said on standard error, where it could not be taken; the set
 * then goes on without it.
 */
static int lockVfs(const port *p)
{
   char path[PATH_MAX];
   int error = tarvex_VfLockPath(p->driver->family->name, p->pfHandle, path, sizeof path);
   if (error == TARVEX_NO_LOCK)
      return -1;
   if (error == 0) {
      /* Never through a link: the directory may be writable by others. */
      const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      int locked = -1;
      while (fd >= 0 && (locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (locked == 0)
         return fd;
      error = errno;
      if (fd >= 0)
         close(fd);
   }
   errString(ERR_PREFIX);
   errString((const char *)p->vmnicname);
   errString(ERR_NO_LOCK);
   errString(strerror(error));
   errString(ERR_NO_LOCK_END);
   return -1;
}

/* The VF set's requests, under the port's VF lock: the count, the
 * privilege not given as the VF has it now, then the set. */
static void setVfPrivileges(port *p, vmk_int32 vfid, bool trustGiven, bool privilege,
                            bool spoofGiven, bool spoofReq)
{
   const VfCount count = vfCount(p);
   if (!count.answered) {
      outFailure(ERR_GET);
      return;
   }
   if (!vfIdCheck(p, vfid, count.numVfs))
      return;
   /* The privilege left out is sent back as the VF has it now. */
   if (!trustGiven || !spoofGiven) {
      const VfPrivileges now = requestVfPrivilege(p, vfid);
      if (!now.answered) {
         outFailure(ERR_GET);
         return;
      }
      if (!trustGiven)
         privilege = now.trusted;
      if (!spoofGiven)
         spoofReq = now.spoofChk;
   }
   /* Confirmed only when the driver took it. */
   if (requestVfPrivilegeSet(p, vfid, privilege, spoofReq))
      outFormat(MSG_VF_SET, trueFalse(privilege), trueFalse(spoofReq));
   else
      outFailure(ERR_SET);
}

static void vfSet(port *p, const Value *args)
{
   const vmk_int32 vfid = args[ARG_VFID].given ? (vmk_int32)args[ARG_VFID].number : -1;
   const bool trustGiven = args[ARG_TRUSTED].given;
   const bool spoofGiven = args[ARG_SPOOFCHK].given;
   const bool privilege = args[ARG_TRUSTED].number != 0; /* trusted mode */
   const bool spoofReq = args[ARG_SPOOFCHK].number != 0;
   if (!trustGiven && !spoofGiven) {
      refuse(ERR_NO_PRIVILEGE_GIVEN);
      return;
   }
   const int lock = lockVfs(p);
   setVfPrivileges(p, vfid, trustGiven, privilege, spoofGiven, spoofReq);
   if (lock >= 0)
      close(lock);
}

/* ------------------------------------------------------------------------
 * tarvex.sriovnic.vf.get
 * ------------------------------------------------------------------------ */

static void vfGet(port *p, const Value *args)
{
   const bool userVfId = args[ARG_VFID].given;
   const vmk_int32 vfid = userVfId ? (vmk_int32)args[ARG_VFID].number : -1;
   const VfCount count = vfCount(p);
   if (!count.answered) {
      outFailure(ERR_GET);
      /* One VF's row has no count to stand on; the whole table goes on,
       * empty. */
      if (userVfId)
         return;
   } else if (userVfId && !vfIdCheck(p, vfid, count.numVfs)) {
      return;
   }
   const vmk_int32 numVfs = count.numVfs;

   outText(VF_TABLE_HEADER);
   if (userVfId) {
      /* One VF: its row, or the error line in its place. */
      const VfPrivileges answer = requestVfPrivilege(p, vfid);
      if (!answer.answered)
         outFailure(ERR_GET);
      else
         outVfRow(vfid, answer);
      return;
   }
   bool failed = false;
   for (vmk_int32 i = 0; i < numVfs; i++) {
      const VfPrivileges answer = requestVfPrivilege(p, i);
      failed = failed || !answer.answered;
      outVfRow(i, answer);
   }
   if (failed)
      outReadFailure(true);
}

/* ------------------------------------------------------------------------
 * tarvex.nic.list
 * ------------------------------------------------------------------------ */

/* A failure of the port list on standard error: the port by its name, or
 * without one by its family and its place in the family's device list. */
static void errPortReport(const port *p, vmk_int32 device, const char *missing)
{
   if (p->name == NAME_GIVEN)
      errReport((const char *)p->vmnicname, NULL, 0, missing);
   else
      errReport(p->driver->family->name, ERR_DEVICE, device, missing);
}

/* What start-up could not learn of an unnamed port's name. */
static const char *nameMissing(const port *p)
{
   return p->name == NAME_NOT_VALID ? ERR_NAME_NOT_VALID : ERR_NO_NAME;
}

/*
 * One port's record in `form`, from a driver-information request on its
 * own family, then what is missing of it on standard error. A failed
 * request keeps the record, with what the program knows itself, empty
 * texts and zero numbers, and fails the command; so does a port that
 * start-up left without a name, which has an empty one. `device` is its
 * place in its family's device list.
 */
static void outPortRecord(port *p, vmk_int32 device, RecordForm form)
{
   const Driver *d = p->driver;
   const DriverInfo answer = requestDriverInfo(p->driver, p->pfHandle);
   const tvdrv_DrvInfo *info = &answer.info;
   if (form == FIELDS_XML)
      outText(NIC_OPEN);
   outStringField(form, FIELD_NAME, p->vmnicname, sizeof p->vmnicname);
   outStringField(form, FIELD_FAMILY, d->family->name, strlen(d->family->name));
   outStringField(form, FIELD_DRIVER, info->driver, sizeof info->driver);
   outStringField(form, FIELD_DRIVER_VERSION, info->version, sizeof info->version);
   outStringField(form, FIELD_FIRMWARE_VERSION, info->fwVersion, sizeof info->fwVersion);
   outStringField(form, FIELD_PCI_ADDRESS, info->busInfo, sizeof info->busInfo);
   outIntField(form, FIELD_VFS, info->numVfs);
   outBoolField(form, FIELD_VF_PRIVILEGES, d->family->vfPrivileges);
   outIntField(form, FIELD_REGISTER_DUMP_LENGTH, d->regLen);
   outIntField(form, FIELD_EEPROM_LENGTH, info->eepromLen);
   if (form == FIELDS_XML)
      outLine(STRUCTURE_CLOSE);
   if (!answer.answered) {
      errPortReport(p, device, ERR_NO_DRIVER_INFO);
      commandFailed();
   } else if (p->name != NAME_GIVEN) {
      errPortReport(p, device, nameMissing(p));
      commandFailed();
   }
}

/* Every port whose name was asked for, named or not, in port-table order:
 * each family's ports in turn. A family whose device list or register-dump
 * length is missing makes the list incomplete: the command fails. */
static void nicList(port *, const Value *)
{
   outLine(LIST_OPEN);
   for (const Driver &d : run.drivers) {
      for (vmk_int32 i = 0; i < d.portCount; i++) {
         port *p = &run.data[d.firstPort + i];
         if (p->name != NAME_NOT_ASKED)
            outPortRecord(p, i, FIELDS_XML);
      }
      if (d.listFailed || d.lengthFailed)
         commandFailed();
   }
   outLine(LIST_CLOSE);
}

/* ------------------------------------------------------------------------
 * tarvex.sriovnic.vf.list
 * ------------------------------------------------------------------------ */

/* One record per VF of the port, from the requests the VF get sends: the
 * count query, then one get per VF. What fails gets no record, a line on
 * standard error, and fails the command. */
static void listVfs(port *p)
{
   const char *name = (const char *)p->vmnicname;
   const VfCount count = vfCount(p);
   if (!count.answered) {
      errReport(name, NULL, 0, ERR_NO_VF_COUNT);
      commandFailed();
      return;
   }
   for (vmk_int32 i = 0; i < count.numVfs; i++) {
      const VfPrivileges answer = requestVfPrivilege(p, i);
      if (!answer.answered) {
         errReport(name, ERR_VF, i, ERR_NO_VF_PRIVILEGE);
         commandFailed();
         continue;
      }
      outText(VF_OPEN);
      outStringField(FIELDS_XML, FIELD_NAME, p->vmnicname, sizeof p->vmnicname);
      outIntField(FIELDS_XML, FIELD_VF_ID, (vmk_uint32)i);
      outBoolField(FIELDS_XML, FIELD_TRUSTED, answer.trusted);
      outBoolField(FIELDS_XML, FIELD_SPOOF_CHECK, answer.spoofChk);
      outLine(STRUCTURE_CLOSE);
   }
}

/* The VFs of the port named, else of every port whose family takes VF
 * privilege requests, in port-table order. The list of all is incomplete
 * when such a family's device list failed at start-up, or a port of it has
 * no name: that port gets no request, and its line says why. */
static void vfList(port *p, const Value *)
{
   outLine(LIST_OPEN);
   if (p != NULL) {
      listVfs(p);
   } else {
      for (vmk_int32 k = 0; k < run.numVmnics; k++) {
         port *q = &run.data[k];
         if (!q->driver->family->vfPrivileges)
            continue;
         if (q->name == NAME_GIVEN) {
            listVfs(q);
         } else if (q->name != NAME_NOT_ASKED) {
            errPortReport(q, k - q->driver->firstPort, nameMissing(q));
            commandFailed();
         }
      }
      for (const Driver &d : run.drivers) {
         if (d.family->vfPrivileges && d.listFailed)
            commandFailed();
      }
   }
   outLine(LIST_CLOSE);
}

/* ------------------------------------------------------------------------
 * tarvex.support.report
 * ------------------------------------------------------------------------ */

/* Under a line naming the command, the text the command prints for the
 * port inside its string block, byte for byte, on lines of its own. */
static void reportCommand(port *p, const char *op, void (*handler)(port *p, const Value *args))
{
   const Value noOptions[ARG_NUMBER_OF_ARGS] = {};
   outText(REPORT_COMMAND);
   outText(op);
   run.headingOpen = true;
   handler(p, noOptions);
   outEndLine();
}

/* A port's section: its heading (its name, or without one its family and
 * its place in the family's device list), its record, and for a named
 * port the register dump, the EEPROM dump and, where its family takes
 * them, its VFs' privileges. */
static void reportPort(port *p, vmk_int32 device)
{
   outText(REPORT_PORT);
   if (p->name == NAME_GIVEN) {
      outPrintable(p->vmnicname, strlen((const char *)p->vmnicname));
   } else {
      outText(p->driver->family->name);
      outText(ERR_DEVICE);
      outDecimal((vmk_uint32)device);
   }
   outBytes("\n", 1);
   outPortRecord(p, device, FIELDS_TEXT);
   if (p->name != NAME_GIVEN)
      return;
   reportCommand(p, CMD_REGISTER_DUMP, registerDump);
   reportCommand(p, CMD_EEPROM_DUMP, eepromDump);
   if (p->driver->family->vfPrivileges)
      reportCommand(p, CMD_VF_GET, vfGet);
}

/* Every port the port list shows, in its order, each section written out
 * as soon as it is done, so that a run stopped by a time limit keeps the
 * sections it finished; then the number of ports and of failed requests.
 * It goes on past every failure, and fails when any request failed. */
static void supportReport(port *, const Value *)
{
   vmk_uint32 ports = 0;
   for (const Driver &d : run.drivers) {
      for (vmk_int32 i = 0; i < d.portCount; i++) {
         port *p = &run.data[d.firstPort + i];
         if (p->name == NAME_NOT_ASKED)
            continue;
         reportPort(p, i);
         ports++;
         outFlush();
      }
   }
   outBytes("\n", 1);
   outDecimal(ports);
   outText(ports == 1 ? REPORT_ONE_PORT : REPORT_PORTS);
   outDecimal(run.failedRequests);
   outLine(run.failedRequests == 1 ? REPORT_ONE_FAILED : REPORT_FAILED);
   if (run.failedRequests > 0)
      commandFailed();
}

/* ------------------------------------------------------------------------
 * Commands
 * ------------------------------------------------------------------------ */

/* What a command needs of the port that -n names; where its -n is
 * optional, the command runs without one too. */
typedef enum PortRule {
   NO_PORT,  /* none */
   ANY_PORT, /* a port of any family */
   VF_PORT,  /* a port whose family takes VF privilege requests: another
                family's device handle means nothing to that driver, which
                might take it for one of its own devices */
} PortRule;

#define MAX_OPTIONS 4

/* What a command prints. */
typedef enum Output {
   STRING_BLOCK, /* an esxcli string block */
   TYPED,        /* esxcli typed records; a refusal is a string block */
   PLAIN_TEXT,   /* text for people, outside esxcli and its envelope, with
                    start-up's lines in it; it runs even when no family
                    opened, to say so */
} Output;

typedef struct Command {
   const char *op;   /* full command name */
   void (*handler)(port *p, const Value *args);
   bool lineEnd;     /* a line end after "<string>" */
   Output output;
   PortRule port;
   /* Its options, in the order of its checks and its help; the rows after
    * the last one given stay zero (no letter). */
   Option options[MAX_OPTIONS];
} Command;

/* The port's name, which every command with a port takes first. */
#define VMNIC_OPTION(missing) {'n', "vmnic", &VMNIC, ARG_VMNIC, missing}

static const Command commands[] = {
   {.op = CMD_REGISTER_WRITE, .handler = registerWrite, .lineEnd = true, .output = STRING_BLOCK,
    .port = ANY_PORT,
    .options = {VMNIC_OPTION(ERR_VMNIC_NOT_GIVEN),
                {'a', "address", &ADDRESS, ARG_ADDRESS, ERR_NO_ADDRESS},
                {'v', "value", &VALUE, ARG_VALUE, ERR_NO_VALUE}}},
   {.op = CMD_REGISTER_READ, .handler = registerRead, .lineEnd = false, .output = STRING_BLOCK,
    .port = ANY_PORT,
    .options = {VMNIC_OPTION(ERR_VMNIC_NOT_GIVEN),
                {'a', "address", &ADDRESS, ARG_ADDRESS, ERR_NO_ADDRESS},
                {'c', "count", &COUNT, ARG_COUNT, NULL}}},
   {.op = CMD_EEPROM_READ, .handler = eepromRead, .lineEnd = true, .output = STRING_BLOCK,
    .port = ANY_PORT,
    .options = {VMNIC_OPTION(ERR_VMNIC_NOT_GIVEN),
                {'o', "offset", &OFFSET, ARG_OFFSET, ERR_NO_OFFSET},
                {'l', "length", &LENGTH, ARG_LENGTH, NULL}}},
   {.op = CMD_REGISTER_DUMP, .handler = registerDump, .lineEnd = false, .output = STRING_BLOCK,
    .port = ANY_PORT,
    .options = {VMNIC_OPTION(ERR_VMNIC_NOT_GIVEN)}},
   {.op = CMD_EEPROM_DUMP, .handler = eepromDump, .lineEnd = false, .output = STRING_BLOCK,
    .port = ANY_PORT,
    .options = {VMNIC_OPTION(ERR_VMNIC_NOT_GIVEN)}},
   {.op = CMD_VF_SET, .handler = vfSet, .lineEnd = false, .output = STRING_BLOCK,
    .port = VF_PORT,
    .options = {VMNIC_OPTION(ERR_VMNIC_NOT_GIVEN),
                {'v', "vfid", &VFID, ARG_VFID, ERR_VFID_NOT_GIVEN},
                {'t', "trusted", &TRUSTED, ARG_TRUSTED, NULL},
                {'s', "spoofchk", &SPOOFCHK, ARG_SPOOFCHK, NULL}}},
   {.op = CMD_VF_GET, .handler = vfGet, .lineEnd = false, .output = STRING_BLOCK,
    .port = VF_PORT,
    .options = {VMNIC_OPTION(ERR_VMNIC_NOT_GIVEN),
                {'v', "vfid", &VFID, ARG_VFID, NULL}}},
   {.op = CMD_VF_LIST, .handler = vfList, .lineEnd = false, .output = TYPED,
    .port = VF_PORT,
    .options = {VMNIC_OPTION(NULL)}},
   {.op = CMD_NIC_LIST, .handler = nicList, .lineEnd = false, .output = TYPED,
    .port = NO_PORT,
    .options = {}},
   {.op = CMD_SUPPORT_REPORT, .handler = supportReport, .lineEnd = false, .output = PLAIN_TEXT,
    .port = NO_PORT,
    .options = {}},
};

#define COMMAND_NAME_MAX 32

/* The row of an exact name, or NULL. */
static const Command *VorakLookupFunction(const char *name)
{
   for (const Command &c : commands) {
      if (strncmp(name, c.op, COMMAND_NAME_MAX) == 0)
         return &c;
   }
   return NULL;
}

/* A command's option rows: those up to the first without a letter. */
static Options optionsOf(const Command *c)
{
   size_t count = 0;
   while (count < MAX_OPTIONS && c->options[count].letter != '\0')
      count++;
   return {c->options, count};
}

/* The port checks: the refusal, else NULL with `*p` the port (NULL for a
 * command that takes none, or whose optional -n was left out). */
static const char *checkPort(const Command *c, const Value *args, port **p)
{
   *p = NULL;
   if (c->port == NO_PORT)
      return NULL;
   const char *name = args[ARG_VMNIC].text;
   if (name == NULL || isPlaceholder(&c->options[0], name))
      return c->options[0].missing;
   *p = portLookup(name);
   if (*p == NULL) {
      /* It may be a port start-up lost: a failure then, not a typing
       * error. */
      if (run.portsLost)
         commandFailed();
      return ERR_NO_VMNIC;
   }
   if (c->port == VF_PORT && !(*p)->driver->family->vfPrivileges)
      return ERR_NO_VF_PRIVILEGES;
   return NULL;
}

/*
 * The steps every command shares, in order: read the words; check the
 * port (given, found, of a family that takes the command); check the
 * options; run the handler, inside the string block where the command
 * prints one. A refusal at any step is the one line of a string block (a
 * plain line for plain text), and nothing is sent.
 */
static void runCommand(const Command *c, int argc, char **argv)
{
   Value args[ARG_NUMBER_OF_ARGS] = {};
   const Options options = optionsOf(c);
   const Block block = {c->lineEnd, c->output == PLAIN_TEXT};
   if (!readWords(argc, argv, options, block, args))
      return;
   port *p = NULL;
   const char *refusal = checkPort(c, args, &p);
   if (refusal == NULL)
      refusal = checkOptions(options, args);
   if (c->output == TYPED && refusal == NULL) {
      c->handler(p, args);
      return;
   }
   openBlock(block);
   if (refusal != NULL)
      refuse(refusal);
   else
      c->handler(p, args);
   closeBlock(block);
}

/* One command's part of the help: its name, then a line per option. */
static void outCommandHelp(const Command *c)
{
   const Options options = optionsOf(c);
   outLine(c->op);
   if (options.count == 0)
      outText(HELP_NO_OPTIONS);
   if (c->output == PLAIN_TEXT)
      outText(HELP_PLAIN_TEXT);
   for (size_t i = 0; i < options.count; i++) {
      const Option *o = &options.rows[i];
      outText(HELP_OPTION_INDENT);
      outBytes(&o->letter, 1);
      outBytes(", --", 4);
      outText(o->name);
      outBytes(" ", 1);
      outText(o->kind->takes);
      outLine(o->missing != NULL ? HELP_REQUIRED : HELP_OPTIONAL);
   }
}

/* The help of one command, or of all (NULL) after the usage. */
static void outHelp(const Command *only)
{
   if (only != NULL) {
      outCommandHelp(only);
      return;
   }
   outText(HELP_USAGE);
   for (const Command &c : commands) {
      outBytes("\n", 1);
      outCommandHelp(&c);
   }
}

/* ------------------------------------------------------------------------
 * Start-up and shutdown
 * ------------------------------------------------------------------------ */

static const vmk_uint64 myCookie = 0;

static void openFamily(Driver *d)
{
   const Family *f = d->family;
   d->openRc = vmk_MgmtUserInit(&tvdrv_MgmtSignatures[f->driverId], myCookie, &d->mgmtHandle);
   if (d->openRc != 0) {
      errText(f->initFailed, f->initFailedLen);
      d->openRc = -1;
   }
}

/* The family's device list for discovery. A failed one (in either pass)
 * is reported once, and the family is marked: it then has no ports. */
static DeviceList enumerate(Driver *d)
{
   const DeviceList list = requestDeviceList(d);
   if (!list.answered) {
      if (!d->listFailed)
         errReport(d->family->name, NULL, 0, ERR_NO_DEVICE_LIST);
      d->listFailed = true;
   }
   return list;
}

/* Names a port from a driver-information answer. An empty name names
 * nothing, and one that fills the field without its NUL is not cut: the
 * port stays unnamed rather than answer to a prefix. */
static PortName namePort(port *p, const tvdrv_DrvInfo *info)
{
   const char *name = (const char *)info->vmnicName;
   size_t len = strnlen(name, sizeof info->vmnicName);
   if (len == 0 || len >= VMNIC_NAME_SIZE)
      return NAME_NOT_VALID;
   memcpy(p->vmnicname, name, len);
   p->vmnicname[len] = 0;
   return NAME_GIVEN;
}

/* Discovery, first pass: each open family's devices enter the port table
 * with their device handles, in list order, after the ports of the family
 * rows before it. */
static void enterPorts(void)
{
   for (Driver &d : run.drivers) {
      d.firstPort = run.numVmnics;
      if (!isOpen(&d))
         continue;
      const DeviceList list = enumerate(&d);
      for (int i = 0; i < list.devCount; i++) {
         port *p = &run.data[run.numVmnics++];
         p->pfHandle = list.devList[i].handle;
         p->driver = &d;
      }
      d.portCount = list.devCount;
   }
}

/* Discovery, second pass: each family's list once more, then a name
 * request per port. The second list is trusted only as far as it agrees in
 * length with the first; its handles are not compared. A family whose list
 * fails here loses the ports of the first pass: they stay unnamed, so
 * unreachable, and get no name request. */
static void namePorts(void)
{
   for (Driver &d : run.drivers) {
      if (!isOpen(&d))
         continue;
      const DeviceList list = enumerate(&d);
      if (d.listFailed) {
         run.portsLost = true;
         d.portCount = 0;
         continue;
      }
      for (int i = 0; i < d.portCount; i++) {
         port *p = &run.data[d.firstPort + i];
         if (i < list.devCount) {
            const DriverInfo answer = requestDriverInfo(&d, p->pfHandle);
            p->name = answer.answered ? namePort(p, &answer.info) : NAME_NOT_AVAILABLE;
            p->eepromLen = answer.info.eepromLen;
         }
         if (p->name != NAME_GIVEN)
            run.portsLost = true;
      }
   }
}

/* Each open family's register-dump length, asked family-wide; 0 when the
 * query fails, which is reported. */
static void readRegisterDumpLengths(void)
{
   for (Driver &d : run.drivers) {
      if (!isOpen(&d))
         continue;
      const DriverInfo answer = requestDriverInfo(&d, 0);
      if (answer.answered) {
         d.regLen = answer.info.regdumpLen;
      } else {
         errReport(d.family->name, NULL, 0, ERR_NO_REGISTER_DUMP_LENGTH);
         d.lengthFailed = true;
      }
   }
}

/* A run starts from nothing but the family rows. */
static void clearRun(void)
{
   /* The record starts zeroed in static storage, as a fresh one is, so only
    * a run after another in the same process pays for clearing it. */
   static bool used;
   if (used)
      new (&run) Run{};
   used = true;
   for (size_t k = 0; k < FAMILY_COUNT; k++)
      run.drivers[k].family = &FAMILIES[k];
}

/* In a report, after the families' opening: the names of those open. */
static void outFamiliesOpen(bool anyOpen)
{
   outText(REPORT_FAMILIES_OPEN);
   for (const Driver &d : run.drivers) {
      if (isOpen(&d)) {
         outBytes(" ", 1);
         outText(d.family->name);
      }
   }
   outLine(anyOpen ? "" : REPORT_NONE);
}

/* False when no family opened. */
static bool startUp(void)
{
   bool anyOpen = false;
   for (Driver &d : run.drivers) {
      openFamily(&d);
      anyOpen = anyOpen || isOpen(&d);
   }
   if (run.report)
      outFamiliesOpen(anyOpen);
   if (!anyOpen) {
      commandFailed();
      return false;
   }
   enterPorts();
   namePorts();
   readRegisterDumpLengths();
   return true;
}

static void shutDown(void)
{
   /* All three, opened or not. */
   for (const Driver &d : run.drivers)
      vmk_MgmtUserDestroy(d.mgmtHandle);
   if (!run.report)
      outText(TRAILER_LINE);
   outFlush();
}

/* Reports output that was not written, on standard error even in a
 * report; returns the exit status. */
static int outputFailed(int error)
{
   char line[256];
   int len = snprintf(line, sizeof line, "%s%s\n", ERR_OUTPUT, strerror(error));
   if (len > 0)
      (void)writeAll(STDERR_FILENO, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
   return 1;
}

/* Opens a closed standard descriptor on /dev/null, so that no file opened
 * later (by the library, for one) takes its place. */
static void openOnDevNull(int fd, int flags)
{
   if (fcntl(fd, F_GETFD) != -1)
      return;
   int n = open("/dev/null", flags);
   if (n >= 0 && n != fd) {
      dup2(n, fd);
      close(n);
   }
}

/* ------------------------------------------------------------------------
 * main
 * ------------------------------------------------------------------------ */

/* What a command name in no row, or none, gets on standard error. */
static void usage(const char *name)
{
   if (name != NULL) {
      errString(ERR_UNKNOWN_COMMAND);
      errString(name);
      errString(ERR_UNKNOWN_COMMAND_END);
   } else {
      errString(ERR_NO_COMMAND);
   }
   errString(USAGE);
   for (const Command &c : commands) {
      errString(USAGE_COMMAND_INDENT);
      errString(c.op);
      errText("\n", 1);
   }
}

/* "--help", "-h" or "help" in place of a command: the help of all. */
static bool isHelpCommand(const char *name)
{
   return strcmp(name, HELP_WORD) == 0 || strcmp(name, HELP_SHORT) == 0 ||
          strcmp(name, HELP_COMMAND) == 0;
}

/*
 * One whole run; returns the exit status. The command is argv[2]
 * (argv[1] is never read) and its words start after it. The help is
 * answered without opening any driver and without the XML envelope;
 * everything else runs from start-up to shutdown, in the envelope unless
 * the command prints plain text (which has its own first line). A command
 * name in no
 * row, or none, still runs start-up before the usage is printed, and
 * start-up sends the same requests whatever the command: the tests and
 * the fuzz targets learn start-up's requests from such a run, and tell
 * each command's own requests from them. Keep both so.
 */
static int runProgram(int argc, char **argv)
{
   clearRun();
   const char *name = argc > 2 ? argv[2] : NULL;
   const Command *command = name != NULL ? VorakLookupFunction(name) : NULL;
   if (name != NULL && isHelpCommand(name)) {
      outHelp(NULL);
      outFlush();
   } else if (command != NULL && helpAsked(argc - 2, argv + 2, optionsOf(command))) {
      outHelp(command);
      outFlush();
   } else {
      run.report = command != NULL && command->output == PLAIN_TEXT;
      outText(run.report ? REPORT_FIRST_LINE : HEADER_LINE);
      const bool anyOpen = startUp();
      if (command != NULL && (anyOpen || run.report)) {
         runCommand(command, argc - 2, argv + 2);
      } else if (anyOpen) {
         usage(name);
         commandRefused();
      }
      shutDown();
   }
   if (run.outError != 0)
      return outputFailed(run.outError);
   return run.exitStatus;
}

int main(int argc, char **argv)
{
   /* Without standard output nothing can be reported, so nothing is asked. */
   const bool outClosed = fcntl(STDOUT_FILENO, F_GETFD) == -1;
   openOnDevNull(STDIN_FILENO, O_RDONLY);
   openOnDevNull(STDERR_FILENO, O_WRONLY);
   if (outClosed)
      return outputFailed(EBADF);
   return runProgram(argc, argv);
}
