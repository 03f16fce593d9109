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
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
static const char ERR_GET[] = "ERROR: Unable to get parameter from kernel";
static const char ERR_SET[] = "ERROR: Unable to set parameter ";
static const char ERR_RANGE[] = "ERROR: Address specified is out of range";
static const char ERR_NO_ADDRESS[] = "ERROR: Address not specified";
static const char ERR_NO_VALUE[] = "ERROR: Value not specified";
static const char ERR_NO_OFFSET[] = "ERROR: Offset not specified";
static const char ERR_LENGTH_RANGE[] = "ERROR: Length specified is out of range";
static const char ERR_ADDRESS_INVALID[] = "ERROR: Address specified is not valid";
static const char ERR_VALUE_INVALID[] = "ERROR: Value specified is not valid";
static const char ERR_VFID_INVALID[] = "ERROR: VF ID specified is not valid";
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

/* Texts printed without a line end. */
static const char MSG_WRITTEN[] = "Value is successfully written";
static const char MSG_INVALID_VF[] =
   "Invalid VF ID %d. VF ID should be in range 0 to %d";
static const char MSG_VF_SET[] =
   "Trusted mode is set to %s and spoof check is set to %s";

static const char REGISTER_HEADER[] = "\nAddress \t Value";
static const char EEPROM_HEADER[] = "\nOffset \t Value";
static const char VF_TABLE_HEADER[] =
   "\nVF ID\t\tTrusted\t\tSpoof Check\n-----\t\t-------\t\t-----------\n";
static const char VF_ROW[] = "%d\t\t%s\t\t%s\n";

/* Placeholders esxcli passes for an optional parameter left out. */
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
 * Everything of one driver family: what is fixed, then what a run learns
 * (zero at start). A handler reaches a family only through its row.
 */
typedef struct Family {
   const char *const name; /* drivername of its ports */
   const int driverId;     /* row of tvdrv_MgmtSignatures */
   const char *const initFailed; /* on standard error when it does not open */
   const size_t initFailedLen;
   const RegisterLine readFirst;   /* the first register of a read */
   const RegisterLine readFurther; /* each further one */
   /* The 40G driver takes one read of address 0 before a register dump. */
   const bool dumpPreliminaryRead;

   vmk_MgmtUserHandle mgmtHandle = nullptr;
   vmk_int32 openRc = 0;               /* 0 when open, else -1 */
   tvdrv_Data3Kbytes ifData3KB = {};   /* device enumeration */
   tvdrv_Data500Bytes ifData500B = {}; /* driver information */
   vmk_uint32 regLen = 0;              /* register-dump length */
   /* Its ports: entries firstPort to firstPort + portCount - 1 of the
    * port table, in the order of its device list. */
   vmk_int32 firstPort = 0;
   vmk_int32 portCount = 0;
} Family;

enum { FAMILY_1G, FAMILY_10G, FAMILY_40G, FAMILY_COUNT };

/* In the order of opening, which is not the signature table's order. */
static Family families[FAMILY_COUNT] = {
   {URVO, TVDRV_DRIVER_ID_URVO, INIT_FAILED_1G, sizeof INIT_FAILED_1G - 1,
    WIDE_BYTE, NARROW_HEX, false},
   {PEMRAX, TVDRV_DRIVER_ID_PEMRAX, INIT_FAILED_10G, sizeof INIT_FAILED_10G - 1,
    WIDE_BYTE, NARROW_BYTE, false},
   {ZORMI, TVDRV_DRIVER_ID_ZORMI, INIT_FAILED_40G, sizeof INIT_FAILED_40G - 1,
    WIDE_HEX, NARROW_HEX, true},
};

/* Only the 40G family has VF privileges. */
static Family *const vfFamily = &families[FAMILY_40G];

static bool isOpen(const Family *f)
{
   return f->openRc == 0;
}

/* Requests that do not reuse a family's own envelopes. */
static tvdrv_Data100Bytes mgmtIfDataTemp100B;
static tvdrv_Data5Kbytes mgmtIfDataTemp5KB;

/* ------------------------------------------------------------------------
 * Port table
 * ------------------------------------------------------------------------ */

/* Every device a driver can report (devCount is one byte), of all three
 * families; a vmnic name as long as the driver's field holds with its NUL. */
#define MAX_DEVICES_PER_FAMILY UINT8_MAX
#define MAX_PORTS (MAX_DEVICES_PER_FAMILY * FAMILY_COUNT)
#define VMNIC_NAME_SIZE TVDRV_TEXT_LEN /* 31 characters and the NUL */
#define DRIVER_NAME_SIZE 10
static_assert(sizeof(tvdrv_DrvDevices::devCount) == 1, "a family reports at most 255 devices");

typedef struct port {
   vmk_uint64 pfHandle; /* first: the record's address is the handle's */
   vmk_int8 vmnicname[VMNIC_NAME_SIZE];
   vmk_int8 drivername[DRIVER_NAME_SIZE];
} port;

/* 1G ports first, then 10G, then 40G. */
static port data[MAX_PORTS];
static vmk_int32 numVmnics;

/* ------------------------------------------------------------------------
 * Output: one buffer over standard output, so that a dump byte costs a
 * few stores rather than a formatted print. Both descriptors are written
 * with write(2) directly, so that every failure is seen.
 * ------------------------------------------------------------------------ */

static char outBuf[16384];
static size_t outLen;
/* errno of the first failed write to standard output, 0 while none failed.
 * After a failure nothing more is written: a reader must not take a cut
 * text for a whole one. */
static int outError;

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
   if (outError == 0)
      outError = writeAll(STDOUT_FILENO, outBuf, outLen);
   outLen = 0;
}

/* Standard error has no one to report its own failure to. */
static void errText(const char *text, size_t len)
{
   (void)writeAll(STDERR_FILENO, text, len);
}

static void errString(const char *text)
{
   errText(text, strlen(text));
}

/* Every text the program prints is far shorter than the buffer. */
static inline char *outReserve(size_t len)
{
   if (len > sizeof outBuf - outLen)
      outFlush();
   return outBuf + outLen;
}

static inline void outBytes(const char *text, size_t len)
{
   memcpy(outReserve(len), text, len);
   outLen += len;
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

/*
 * The exit status: 1 when the command did not do what was asked (its block
 * holds an error line, the command is unknown or missing, no family opened,
 * a register dump had nothing to dump) or the output failed, else 0.
 */
static int exitStatus;

/* An error line of the command's block: the command failed. */
static void outFailure(const char *text)
{
   outLine(text);
   exitStatus = 1;
}

/* "<string>", with a line end where the command puts one after it. */
static void openBlock(bool lineEnd)
{
   outText(STRING_OPEN);
   if (lineEnd)
      outBytes("\n", 1);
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

/* Text as the user typed it, of any length, inside the XML block: "&", "<"
 * and ">" as entities, and "?" for each byte XML cannot carry. */
static void outTyped(const char *text, size_t len)
{
   const unsigned char *s = (const unsigned char *)text;
   for (size_t i = 0; i < len;) {
      const size_t n = xmlCharLength(s + i, len - i);
      if (n == 0)
         outBytes("?", 1);
      else if (s[i] == '&')
         outText("&amp;");
      else if (s[i] == '<')
         outText("&lt;");
      else if (s[i] == '>')
         outText("&gt;");
      else
         outBytes(text + i, n);
      i += n == 0 ? 1 : n;
   }
}

static const char hexDigits[] = "0123456789abcdef";

/* "%x", or "%0<minDigits>x" for up to 8 digits. */
static inline void outHex(vmk_uint32 value, int minDigits = 1)
{
   int n = value == 0 ? 1 : (32 - __builtin_clz(value) + 3) / 4;
   if (n < minDigits)
      n = minDigits;
   char *p = outReserve(8);
   for (int i = n - 1; i >= 0; i--, value >>= 4)
      p[i] = hexDigits[value & 0xf];
   outLen += (size_t)n;
}

/* One byte of a hex table: `gap` blanks (0, 2 or 3), then "%02x". */
static inline void outGapByte(size_t gap, vmk_uint8 value)
{
   char *p = outReserve(5);
   p[0] = p[1] = p[2] = ' ';
   p[gap] = hexDigits[value >> 4];
   p[gap + 1] = hexDigits[value & 0xf];
   outLen += gap + 2;
}

/* A row of up to 16 bytes that arrived together: "\n0x", the label in hex,
 * `sep`, the first byte as "%02x", and each further one after `gap` blanks. */
static void outHexRow(vmk_uint32 label, const char *sep, const vmk_uint8 *bytes,
                      size_t n, size_t gap)
{
   outBytes("\n0x", 3);
   outHex(label);
   outText(sep);
   outGapByte(0, bytes[0]);
   char *p = outReserve(16 * 5);
   char *start = p;
   for (size_t b = 1; b < n; b++) {
      p[0] = p[1] = p[2] = ' ';
      p[gap] = hexDigits[bytes[b] >> 4];
      p[gap + 1] = hexDigits[bytes[b] & 0xf];
      p += gap + 2;
   }
   outLen += (size_t)(p - start);
}

/* A register read's line for one register, in the family's format. */
static void outRegisterLine(const RegisterLine *format, vmk_uint32 address, vmk_uint32 value)
{
   outBytes("\n0x", 3);
   outHex(address);
   outText(format->separator);
   outText(format->valuePrefix);
   outHex(value, format->valueDigits);
}

/* ------------------------------------------------------------------------
 * Number conversions
 * ------------------------------------------------------------------------ */

/* Lenient conversions, for the commands that only read: leading white
 * space, a sign and (in hex) 0x are taken, the number ends at the first
 * other character, and a text without digits gives 0. */

/* Hexadecimal text as a signed 64-bit number on every build. */
static vmk_int64 hexArgument(const char *text)
{
   return strtoll(text, NULL, 16);
}

/* A number outside the signed 32-bit range is clamped, never wrapped. */
static vmk_int32 clamp32(long long value)
{
   if (value > INT32_MAX)
      return INT32_MAX;
   if (value < INT32_MIN)
      return INT32_MIN;
   return (vmk_int32)value;
}

/* Decimal text as a signed 32-bit number. */
static vmk_int32 decimalArgument(const char *text)
{
   return clamp32(strtoll(text, NULL, 10));
}

/* Whole-number checks, for the commands that change an adapter: what is
 * sent must be what was typed, so the text is one number with nothing
 * after it (leading white space and a sign still allowed). False for any
 * other text. */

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

/* Decimal; a number outside 32 bits is clamped as the lenient one is. */
static bool decimalWhole(const char *text, vmk_int32 *value)
{
   char *end;
   long long v = strtoll(text, &end, 10);
   if (end == text || *end != '\0')
      return false;
   *value = clamp32(v);
   return true;
}

/* An option left out comes as no text, or as esxcli's placeholder. */
static bool given(const char *text, const char *placeholder)
{
   return text != NULL && strcmp(text, placeholder) != 0;
}

/* A yes/no option of a changing command: exactly "true" or "false". */
static bool trueFalseWhole(const char *text, bool *value)
{
   if (strcmp(text, TRUE_TEXT) == 0)
      *value = true;
   else if (strcmp(text, FALSE_TEXT) == 0)
      *value = false;
   else
      return false;
   return true;
}

static const char *trueFalse(bool value)
{
   return value ? TRUE_TEXT : FALSE_TEXT;
}

/* ------------------------------------------------------------------------
 * Option parsing
 * ------------------------------------------------------------------------ */

typedef enum OptionKind {
   OPTION_TEXT,    /* const char *: the text */
   OPTION_DECIMAL, /* vmk_int32: the text as a lenient decimal number */
   /* const char *: the text, except esxcli's "{vfid}", which is passed
    * over as if the option were absent (an earlier number stays). */
   OPTION_VFID,
} OptionKind;

/* One option of a command; every option takes a value. */
typedef struct Option {
   char letter;
   const char *name; /* its esxcli parameter name, the long name */
   OptionKind kind;
   void *value;      /* the handler's local that receives it */
} Option;

static void storeOption(const Option *o, const char *text)
{
   if (o->kind == OPTION_DECIMAL)
      *static_cast<vmk_int32 *>(o->value) = decimalArgument(text);
   else if (o->kind == OPTION_TEXT || strcmp(text, PLACEHOLDER_VFID) != 0)
      *static_cast<const char **>(o->value) = text;
}

static const Option *letterOption(const Option *options, size_t count, char letter)
{
   for (size_t i = 0; i < count; i++) {
      if (options[i].letter == letter)
         return &options[i];
   }
   return NULL;
}

/* The option whose long name is the `len` bytes at `name`, else the one
 * option whose long name starts with them (as getopt_long takes
 * abbreviations); NULL for none, and for several. */
static const Option *longOption(const Option *options, size_t count, const char *name,
                                size_t len)
{
   const Option *found = NULL;
   size_t fits = 0;
   for (size_t i = 0; i < count; i++) {
      if (strncmp(options[i].name, name, len) != 0)
         continue;
      if (options[i].name[len] == '\0')
         return &options[i];
      found = &options[i];
      fits++;
   }
   return fits == 1 ? found : NULL;
}

/* The block of a command line that does not parse: `before`, the `len`
 * bytes of `text` as typed, `after`. Nothing is sent. */
static bool refuseWords(const char *before, const char *text, size_t len, const char *after,
                        bool lineEnd)
{
   openBlock(lineEnd);
   outText(before);
   outTyped(text, len);
   outText(after);
   outBytes("\n", 1);
   outText(STRING_CLOSE);
   exitStatus = 1;
   return false;
}

/*
 * Reads the words after the command name (argv[1] on), in order and alike
 * whatever the environment holds. A word "-x..." gives option x the rest
 * of the word, "--name=..." gives it the text after the "=", and "-x" or
 * "--name" alone take the next word, whatever it holds. "--" ends the
 * options; "-", "" and any word not starting with "-" are stray. The last
 * value of an option wins.
 *
 * False, with the block printed and closed, when the words do not parse:
 * the first unknown option or option without a value, else the first
 * stray word, is the one line of the block. `lineEnd` is the command's
 * line end after "<string>".
 */
static bool readWords(int argc, char **argv, const Option *options, size_t count, bool lineEnd)
{
   const char *stray = NULL;
   bool optionsEnded = false;
   for (int k = 1; k < argc; k++) {
      const char *word = argv[k];
      if (!optionsEnded && strcmp(word, "--") == 0) {
         optionsEnded = true;
         continue;
      }
      if (optionsEnded || word[0] != '-' || word[1] == '\0') {
         if (stray == NULL)
            stray = word;
         continue;
      }
      const bool isLong = word[1] == '-';
      /* What a message names: "-x", or "--" and the name up to any "=". */
      const size_t shown = isLong ? 2 + strcspn(word + 2, "=") : 2;
      const Option *o = isLong ? longOption(options, count, word + 2, shown - 2)
                               : letterOption(options, count, word[1]);
      if (o == NULL)
         return refuseWords(ERR_UNKNOWN_OPTION, word, shown, "", lineEnd);
      const char *rest = word + shown;
      const char *value;
      if (isLong ? rest[0] == '=' : rest[0] != '\0')
         value = isLong ? rest + 1 : rest;
      else if (k + 1 < argc)
         value = argv[++k];
      else
         return refuseWords(ERR_OPTION, word, shown, ERR_OPTION_NEEDS_VALUE, lineEnd);
      storeOption(o, value);
   }
   if (stray != NULL)
      return refuseWords(ERR_UNEXPECTED_WORD, stray, strlen(stray), "", lineEnd);
   return true;
}

/* A handler's options: a few rows, one per option it takes. */
template <size_t N>
static bool parseOptions(int argc, char **argv, const Option (&options)[N], bool lineEnd)
{
   return readWords(argc, argv, options, N, lineEnd);
}

/* ------------------------------------------------------------------------
 * Requests, port lookup, family selection, string block
 * ------------------------------------------------------------------------ */

/* One synchronous request: device handle IN, envelope INOUT. */
static int invoke(vmk_MgmtUserHandle mgmtHandle, vmk_uint64 callbackId,
                  vmk_uint64 *deviceHandle, void *envelope)
{
   return vmk_MgmtUserCallbackInvokeInt(mgmtHandle, 0, callbackId, 2,
                                        (void *)deviceHandle, envelope);
}

/* A request for the whole family: device handle 0. */
static int invokeFamilyWide(const Family *f, vmk_uint64 callbackId, void *envelope)
{
   vmk_uint64 familyWide = 0;
   return invoke(f->mgmtHandle, callbackId, &familyWide, envelope);
}

static bool isFamily(const port *p, const Family *f)
{
   return strcmp((const char *)p->drivername, f->name) == 0;
}

/*
 * Opens the string block (with a line end after "<string>" where the
 * command wants one) and returns the first port named `nic`. Without one
 * it prints the error, closes the block and returns NULL. An empty or
 * missing name matches nothing, so a port left unnamed is never reached.
 */
static port *portLookup(const char *nic, bool lineEnd)
{
   port *found = NULL;
   if (nic != NULL && nic[0] != '\0') {
      for (vmk_int32 k = 0; k < numVmnics; k++) {
         if (strcmp(nic, (const char *)data[k].vmnicname) == 0) {
            found = &data[k];
            break;
         }
      }
   }
   openBlock(lineEnd);
   if (found == NULL) {
      outFailure(ERR_NO_VMNIC);
      outText(STRING_CLOSE);
   }
   return found;
}

/* The three-way rule: "urvo", else "pemrax", else the 40G family ("zormi"
 * itself is not compared). */
static Family *familySelect(const port *p)
{
   if (isFamily(p, &families[FAMILY_1G]))
      return &families[FAMILY_1G];
   if (isFamily(p, &families[FAMILY_10G]))
      return &families[FAMILY_10G];
   return &families[FAMILY_40G];
}

/*
 * True when `registers` registers (1 or more) from `address` on lie inside
 * the family's register window of regLen bytes: an access outside a
 * device's window can hang the host. The address is compared with the
 * length before anything is added to it, so nothing wraps.
 */
static bool inWindow(const Family *f, vmk_int64 address, vmk_int32 registers)
{
   const vmk_int64 len = f->regLen;
   return address >= 0 && address <= len && 4 * (vmk_int64)registers <= len - address;
}

/* Ends the command with one error line and closes the block; nothing more
 * is sent. */
static void refuse(const char *message)
{
   outFailure(message);
   outText(STRING_CLOSE);
}

/* ------------------------------------------------------------------------
 * tarvex.register.write
 * ------------------------------------------------------------------------ */

static void registerWrite(int argc, char **argv)
{
   const char *nic = NULL;
   const char *address = NULL;
   const char *value = NULL;
   const Option options[] = {
      {'n', "vmnic", OPTION_TEXT, &nic},
      {'a', "address", OPTION_TEXT, &address},
      {'v', "value", OPTION_TEXT, &value},
   };
   if (!parseOptions(argc, argv, options, true))
      return;

   port *p = portLookup(nic, true);
   if (p == NULL)
      return;
   if (address == NULL) {
      refuse(ERR_NO_ADDRESS);
      return;
   }
   if (value == NULL) {
      refuse(ERR_NO_VALUE);
      return;
   }
   vmk_int64 retAddress, retValue;
   if (!hexWhole(address, &retAddress)) {
      refuse(ERR_ADDRESS_INVALID);
      return;
   }
   if (!hexWhole(value, &retValue)) {
      refuse(ERR_VALUE_INVALID);
      return;
   }

   const Family *f = familySelect(p);
   if (!inWindow(f, retAddress, 1)) {
      refuse(ERR_RANGE);
      return;
   }

   mgmtIfDataTemp100B.cmd = TVDRV_CMD_RW_REG;
   mgmtIfDataTemp100B.cmdReq.regAccess.address = (vmk_uint32)retAddress;
   mgmtIfDataTemp100B.cmdReq.regAccess.value = (vmk_uint32)retValue;
   mgmtIfDataTemp100B.cmdReq.regAccess.cmd = TVDRV_REG_WRITE;

   int rcTemp = invoke(f->mgmtHandle, TVDRV_CB_ACCESS_100B, &p->pfHandle,
                       &mgmtIfDataTemp100B);
   /* A driver that answers but leaves a non-zero status refused the write. */
   if (rcTemp != 0 || mgmtIfDataTemp100B.status != 0)
      outFailure(ERR_SET);
   else
      outText(MSG_WRITTEN);
   outText(STRING_CLOSE);
}

/* ------------------------------------------------------------------------
 * tarvex.register.read
 * ------------------------------------------------------------------------ */

static void registerRead(int argc, char **argv)
{
   const char *nic = NULL;
   const char *address = NULL;
   vmk_int32 count = 0;
   const Option options[] = {
      {'n', "vmnic", OPTION_TEXT, &nic},
      {'a', "address", OPTION_TEXT, &address},
      {'c', "count", OPTION_DECIMAL, &count},
   };
   if (!parseOptions(argc, argv, options, false))
      return;

   port *p = portLookup(nic, false);
   if (p == NULL)
      return;
   if (address == NULL) {
      refuse(ERR_NO_ADDRESS);
      return;
   }
   vmk_int64 ret = hexArgument(address);
   tvdrv_RegisterAccess *request = &mgmtIfDataTemp100B.cmdReq.regAccess;
   mgmtIfDataTemp100B.cmd = TVDRV_CMD_RW_REG;
   request->cmd = TVDRV_REG_READ;
   request->address = (vmk_uint32)ret;

   const Family *f = familySelect(p);
   /* A count of 0 or less reads one register. */
   const vmk_int32 registers = count > 1 ? count : 1;
   if (!inWindow(f, ret, registers)) {
      refuse(ERR_RANGE);
      return;
   }

   for (vmk_int32 i = 0; i < registers; i++) {
      request->address = (vmk_uint32)(ret + 4 * (vmk_int64)i);
      if (invoke(f->mgmtHandle, TVDRV_CB_ACCESS_100B, &p->pfHandle,
                 &mgmtIfDataTemp100B) != 0) {
         outFailure(ERR_GET);
         continue;
      }
      if (i == 0)
         outText(REGISTER_HEADER);
      outRegisterLine(i == 0 ? &f->readFirst : &f->readFurther, request->address,
                      request->value);
   }
   outText(STRING_CLOSE);
}

/* ------------------------------------------------------------------------
 * tarvex.eeprom.read
 * ------------------------------------------------------------------------ */

static void eepromRead(int argc, char **argv)
{
   const char *nic = NULL;
   const char *offset = NULL;
   vmk_int32 length = 0;
   const Option options[] = {
      {'n', "vmnic", OPTION_TEXT, &nic},
      {'l', "length", OPTION_DECIMAL, &length},
      {'o', "offset", OPTION_TEXT, &offset},
   };
   if (!parseOptions(argc, argv, options, true))
      return;

   port *p = portLookup(nic, true);
   if (p == NULL)
      return;
   if (offset == NULL) {
      refuse(ERR_NO_OFFSET);
      return;
   }
   /* The answer has room for one data array. */
   if (length < 0 || length > TVDRV_NVM_DATA_LEN) {
      refuse(ERR_LENGTH_RANGE);
      return;
   }
   vmk_int64 retOffset = hexArgument(offset);

   tvdrv_DrvNvm *request = &mgmtIfDataTemp5KB.cmdReq.drvNvm;
   mgmtIfDataTemp5KB.cmd = TVDRV_CMD_ESXCLI_GET_EEPROM;
   request->cmd = TVDRV_NVM_READ_EEPROM;
   request->len = (vmk_uint32)length;
   request->offset = (vmk_uint32)retOffset;

   const Family *f = familySelect(p);
   if (invoke(f->mgmtHandle, TVDRV_CB_ACCESS_5KB, &p->pfHandle, &mgmtIfDataTemp5KB) != 0) {
      outFailure(ERR_SET);
   } else {
      outText(EEPROM_HEADER);
      /* Rows count from the start of the read, labelled by the offset
       * the driver left in the request. */
      for (vmk_int32 l = 0; l < length; l += 16) {
         vmk_int32 n = length - l < 16 ? length - l : 16;
         outHexRow(request->offset + (vmk_uint32)l, "\t", &request->data[l], (size_t)n, 2);
      }
   }
   outText(STRING_CLOSE);
}

/* ------------------------------------------------------------------------
 * tarvex.register.dump
 * ------------------------------------------------------------------------ */

/* One register read per byte offset, each byte printed as it arrives:
 * "\n%x:\t%02x" opens every 16th, "   %02x" the others. */
static void dumpRegisters(const Family *f, port *p)
{
   tvdrv_RegisterAccess *request = &mgmtIfDataTemp100B.cmdReq.regAccess;
   const vmk_MgmtUserHandle mgmtHandle = f->mgmtHandle;
   const vmk_uint32 len = f->regLen;
   for (vmk_uint32 i = 0; i < len; i++) {
      request->address = i;
      if (invoke(mgmtHandle, TVDRV_CB_ACCESS_100B, &p->pfHandle, &mgmtIfDataTemp100B) != 0) {
         outFailure(ERR_GET);
         continue;
      }
      if ((i & 0xf) == 0) {
         outBytes("\n", 1);
         outHex(request->address);
         outBytes(":\t", 2);
         outGapByte(0, (vmk_uint8)request->value);
      } else {
         outGapByte(3, (vmk_uint8)request->value);
      }
   }
}

static void registerDump(int argc, char **argv)
{
   const char *nic = NULL;
   const Option options[] = {{'n', "vmnic", OPTION_TEXT, &nic}};
   if (!parseOptions(argc, argv, options, false))
      return;
   port *p = portLookup(nic, false);
   if (p == NULL)
      return;
   mgmtIfDataTemp100B.cmd = TVDRV_CMD_RW_REG;
   mgmtIfDataTemp100B.cmdReq.regAccess.cmd = TVDRV_REG_READ;

   const Family *f = familySelect(p);
   /* Its answer is not used; it comes whatever the length. */
   if (f->dumpPreliminaryRead)
      invoke(f->mgmtHandle, TVDRV_CB_ACCESS_100B, &p->pfHandle, &mgmtIfDataTemp100B);
   /* A register set of no bytes is no dump. */
   if (f->regLen == 0)
      exitStatus = 1;
   dumpRegisters(f, p);
   outText(STRING_CLOSE);
}

/* ------------------------------------------------------------------------
 * tarvex.eeprom.dump
 * ------------------------------------------------------------------------ */

/* Reads `len` bytes at `offset` and prints them in rows: "\n0x%x:\t%02x"
 * opens a row, "   %02x" continues it. */
static void dumpEepromChunk(vmk_MgmtUserHandle mgmtHandle, port *p,
                            vmk_uint32 offset, vmk_uint32 len)
{
   tvdrv_DrvNvm *request = &mgmtIfDataTemp5KB.cmdReq.drvNvm;
   request->offset = offset;
   if (invoke(mgmtHandle, TVDRV_CB_ACCESS_5KB, &p->pfHandle, &mgmtIfDataTemp5KB) != 0) {
      outFailure(ERR_GET);
      return;
   }
   /* Chunks start at multiples of 4096, so every row starts at a multiple
    * of 16 and is labelled by its own EEPROM offset. */
   for (vmk_uint32 row = 0; row < len; row += 16) {
      vmk_uint32 n = len - row < 16 ? len - row : 16;
      outHexRow(offset + row, ":\t", &request->data[row], n, 3);
   }
}

static void eepromDump(int argc, char **argv)
{
   const char *nic = NULL;
   const Option options[] = {{'n', "vmnic", OPTION_TEXT, &nic}};
   if (!parseOptions(argc, argv, options, false))
      return;
   port *p = portLookup(nic, false);
   if (p == NULL)
      return;
   tvdrv_DrvNvm *request = &mgmtIfDataTemp5KB.cmdReq.drvNvm;
   mgmtIfDataTemp5KB.cmd = TVDRV_CMD_ESXCLI_GET_EEPROM;
   request->cmd = TVDRV_NVM_READ_EEPROM;
   request->offset = 0;

   /* The length query reuses the family's start-up envelope as it stands. */
   Family *f = familySelect(p);
   f->ifData500B.cmd = TVDRV_CMD_GET_DRV_INFO;
   int rcTemp = invoke(f->mgmtHandle, TVDRV_CB_ACCESS_500B, &p->pfHandle, &f->ifData500B);
   vmk_uint32 eepromLen = 0;
   if (rcTemp != 0)
      outFailure(ERR_GET);
   else
      eepromLen = f->ifData500B.cmdReq.drvInfo.eepromLen;

   /* The drivers expect one read at offset 0 before the chunks. */
   request->len = TVDRV_NVM_DATA_LEN;
   invoke(f->mgmtHandle, TVDRV_CB_ACCESS_5KB, &p->pfHandle, &mgmtIfDataTemp5KB);

   vmk_uint64 i = 0;
   for (; i + TVDRV_NVM_DATA_LEN <= eepromLen; i += TVDRV_NVM_DATA_LEN)
      dumpEepromChunk(f->mgmtHandle, p, (vmk_uint32)i, TVDRV_NVM_DATA_LEN);
   /* The tail after the whole chunks, so the dump shows every byte. */
   if (i < eepromLen) {
      request->len = (vmk_uint32)(eepromLen - i);
      dumpEepromChunk(f->mgmtHandle, p, (vmk_uint32)i, request->len);
   }
   outText(STRING_CLOSE);
}

/* ------------------------------------------------------------------------
 * VF privileges: only the 40G family has them
 * ------------------------------------------------------------------------ */

/* False, with the message and the block closed, for a port of another
 * family: its device handle means nothing to the 40G driver, which might
 * take it for one of its own devices. */
static bool vfPort(const port *p)
{
   if (isFamily(p, vfFamily))
      return true;
   refuse(ERR_NO_VF_PRIVILEGES);
   return false;
}

/* The port's VF count; 0 when the query fails. */
static vmk_int32 vfCountQuery(port *p)
{
   vfFamily->ifData500B.cmd = TVDRV_CMD_GET_DRV_INFO;
   int rcTemp = invoke(vfFamily->mgmtHandle, TVDRV_CB_ACCESS_500B, &p->pfHandle,
                       &vfFamily->ifData500B);
   if (rcTemp != 0) {
      outFailure(ERR_GET);
      return 0;
   }
   return (vmk_int32)vfFamily->ifData500B.cmdReq.drvInfo.numVfs;
}

/* Asks for one VF's privileges; they stand in the envelope's vfPriv then.
 * Its trusted and spoofStatus go out as the envelope holds them. */
static int vfPrivilegeQuery(port *p, vmk_int32 vfid)
{
   mgmtIfDataTemp5KB.cmd = TVDRV_CMD_GET_VF_PRIVILEGE;
   mgmtIfDataTemp5KB.cmdReq.vfPriv.vfId = (vmk_uint8)vfid;
   return invoke(vfFamily->mgmtHandle, TVDRV_CB_ACCESS_5KB, &p->pfHandle, &mgmtIfDataTemp5KB);
}

/* False, with the message and the block closed, unless 0 <= vfid < numVfs. */
static bool vfIdCheck(vmk_int32 vfid, vmk_int32 numVfs)
{
   if (vfid >= numVfs || vfid < 0) {
      outFormat(MSG_INVALID_VF, vfid, numVfs - 1);
      exitStatus = 1;
      outText(STRING_CLOSE);
      return false;
   }
   return true;
}

/* ------------------------------------------------------------------------
 * tarvex.sriovnic.vf.set
 * ------------------------------------------------------------------------ */

static void vfSet(int argc, char **argv)
{
   const char *nic = NULL;
   const char *vfText = NULL;
   const char *privilege = NULL;
   const char *spoofChk = NULL;
   const Option options[] = {
      {'n', "vmnic", OPTION_TEXT, &nic},
      {'v', "vfid", OPTION_TEXT, &vfText},
      {'t', "trusted", OPTION_TEXT, &privilege},
      {'s', "spoofchk", OPTION_TEXT, &spoofChk},
   };
   if (!parseOptions(argc, argv, options, false))
      return;

   port *p = portLookup(nic, false);
   if (p == NULL || !vfPort(p))
      return;
   /* Every option is judged before any request; "{vfid}" is no number. */
   vmk_int32 vfid = -1;
   if (vfText != NULL && !decimalWhole(vfText, &vfid)) {
      refuse(ERR_VFID_INVALID);
      return;
   }
   const bool trustGiven = given(privilege, PLACEHOLDER_TRUSTED);
   const bool spoofGiven = given(spoofChk, PLACEHOLDER_SPOOFCHK);
   bool trusted = false;
   bool spoofReq = false;
   if (trustGiven && !trueFalseWhole(privilege, &trusted)) {
      refuse(ERR_TRUSTED_INVALID);
      return;
   }
   if (spoofGiven && !trueFalseWhole(spoofChk, &spoofReq)) {
      refuse(ERR_SPOOFCHK_INVALID);
      return;
   }
   if (!trustGiven && !spoofGiven) {
      refuse(ERR_NO_PRIVILEGE_GIVEN);
      return;
   }
   vmk_int32 numVfs = vfCountQuery(p);
   if (!vfIdCheck(vfid, numVfs))
      return;
   /* The privilege left out is sent back as the VF has it now. */
   if (!trustGiven || !spoofGiven) {
      if (vfPrivilegeQuery(p, vfid) != 0) {
         refuse(ERR_GET);
         return;
      }
      const tvdrv_DrvVfPriv now = mgmtIfDataTemp5KB.cmdReq.vfPriv;
      if (!trustGiven)
         trusted = now.trusted != 0;
      if (!spoofGiven)
         spoofReq = now.spoofStatus != 0;
   }

   mgmtIfDataTemp5KB.cmd = TVDRV_CMD_SET_VF_PRIVILEGE;
   mgmtIfDataTemp5KB.cmdReq.vfPriv.trusted = trusted ? 1 : 0;
   mgmtIfDataTemp5KB.cmdReq.vfPriv.spoofStatus = spoofReq ? 1 : 0;
   mgmtIfDataTemp5KB.cmdReq.vfPriv.vfId = (vmk_uint8)vfid;

   if (invoke(vfFamily->mgmtHandle, TVDRV_CB_ACCESS_5KB, &p->pfHandle, &mgmtIfDataTemp5KB) != 0)
      outFailure(ERR_GET);
   else
      outFormat(MSG_VF_SET, trueFalse(trusted), trueFalse(spoofReq));
   outText(STRING_CLOSE);
}

/* ------------------------------------------------------------------------
 * tarvex.sriovnic.vf.get
 * ------------------------------------------------------------------------ */

static void vfGet(int argc, char **argv)
{
   const char *nic = NULL;
   const char *vfText = NULL;
   const Option options[] = {
      {'n', "vmnic", OPTION_TEXT, &nic},
      {'v', "vfid", OPTION_VFID, &vfText},
   };
   if (!parseOptions(argc, argv, options, false))
      return;
   const bool userVfId = vfText != NULL;
   const vmk_int32 vfid = userVfId ? decimalArgument(vfText) : -1;

   port *p = portLookup(nic, false);
   if (p == NULL || !vfPort(p))
      return;
   vmk_int32 numVfs = vfCountQuery(p);
   if (userVfId && !vfIdCheck(vfid, numVfs))
      return;

   outText(VF_TABLE_HEADER);
   for (vmk_int32 i = 0; i < numVfs; i++) {
      if (userVfId)
         i = vfid;
      if (vfPrivilegeQuery(p, i) != 0) {
         outFailure(ERR_GET);
      } else {
         const tvdrv_DrvVfPriv answer = mgmtIfDataTemp5KB.cmdReq.vfPriv;
         outFormat(VF_ROW, i, trueFalse(answer.trusted != 0),
                   trueFalse(answer.spoofStatus != 0));
      }
      if (userVfId)
         break;
   }
   outText(STRING_CLOSE);
}

/* ------------------------------------------------------------------------
 * Commands
 * ------------------------------------------------------------------------ */

typedef struct Command {
   const char *op; /* full command name */
   void (*handler)(int argc, char **argv);
} Command;

static const Command commands[] = {
   {CMD_REGISTER_WRITE, registerWrite},
   {CMD_REGISTER_READ, registerRead},
   {CMD_EEPROM_READ, eepromRead},
   {CMD_REGISTER_DUMP, registerDump},
   {CMD_EEPROM_DUMP, eepromDump},
   {CMD_VF_SET, vfSet},
   {CMD_VF_GET, vfGet},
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

/* ------------------------------------------------------------------------
 * Start-up and shutdown
 * ------------------------------------------------------------------------ */

static const vmk_uint64 myCookie = 0;

static void openFamily(Family *f)
{
   f->openRc = vmk_MgmtUserInit(&tvdrv_MgmtSignatures[f->driverId], myCookie, &f->mgmtHandle);
   if (f->openRc != 0) {
      errText(f->initFailed, f->initFailedLen);
      f->openRc = -1;
   }
}

/* Asks for the family's device list; the answer is read as the call left
 * it, so an envelope never filled reads as no devices. */
static vmk_uint8 enumerate(Family *f)
{
   f->ifData3KB.cmd = TVDRV_CMD_GET_DEVICE_INFO;
   invokeFamilyWide(f, TVDRV_CB_ACCESS_3KB, &f->ifData3KB);
   return f->ifData3KB.cmdReq.drvDevices.devCount;
}

/* Names a port from a driver-information answer. A name that does not fit
 * is not cut: the port stays unnamed rather than answer to a prefix. */
static void namePort(port *p, const tvdrv_DrvInfo *info)
{
   const char *name = (const char *)info->vmnicName;
   size_t len = strnlen(name, sizeof info->vmnicName);
   if (len < VMNIC_NAME_SIZE) {
      memcpy(p->vmnicname, name, len);
      p->vmnicname[len] = 0;
   }
}

/*
 * Two passes over the open families: the first enters each family's ports
 * with their device handles, the second names them. The second list is
 * trusted only as far as it agrees in length with the first; its handles
 * are not compared.
 */
static void discoverPorts(void)
{
   vmk_int32 j = 0;
   for (Family &f : families) {
      if (!isOpen(&f))
         continue;
      vmk_uint8 devCount = enumerate(&f);
      f.firstPort = j;
      for (int i = 0; i < devCount; i++) {
         data[j].pfHandle = f.ifData3KB.cmdReq.drvDevices.devList[i].handle;
         memcpy(data[j].drivername, f.name, strlen(f.name) + 1);
         j++;
      }
      f.portCount = j - f.firstPort;
   }
   numVmnics = j;

   for (Family &f : families) {
      if (!isOpen(&f))
         continue;
      vmk_uint8 devCount = enumerate(&f);
      f.ifData500B.cmd = TVDRV_CMD_GET_DRV_INFO;
      for (int i = 0; i < devCount && i < f.portCount; i++) {
         port *p = &data[f.firstPort + i];
         /* A failed answer names nothing: the envelope may hold an old one. */
         if (invoke(f.mgmtHandle, TVDRV_CB_ACCESS_500B, &p->pfHandle, &f.ifData500B) == 0)
            namePort(p, &f.ifData500B.cmdReq.drvInfo);
      }
   }
}

/* Each open family's register-dump length, asked family-wide. */
static void readRegisterDumpLengths(void)
{
   for (Family &f : families) {
      f.regLen = 0;
      if (!isOpen(&f))
         continue;
      f.ifData500B.cmd = TVDRV_CMD_GET_DRV_INFO;
      /* Printed before any block: not the command's failure. */
      if (invokeFamilyWide(&f, TVDRV_CB_ACCESS_500B, &f.ifData500B) != 0)
         outLine(ERR_GET);
      else
         f.regLen = f.ifData500B.cmdReq.drvInfo.regdumpLen;
   }
}

/* False when no family opened: the run then goes straight to shutdown. */
static bool startUp(void)
{
   outText(HEADER_LINE);
   bool anyOpen = false;
   for (Family &f : families) {
      openFamily(&f);
      anyOpen = anyOpen || isOpen(&f);
   }
   if (!anyOpen) {
      exitStatus = 1;
      return false;
   }
   discoverPorts();
   readRegisterDumpLengths();
   return true;
}

static void shutDown(void)
{
   /* All three, opened or not. */
   for (const Family &f : families)
      vmk_MgmtUserDestroy(f.mgmtHandle);
   outText(TRAILER_LINE);
   outFlush();
}

/* Reports output that was not written; returns the exit status. */
static int outputFailed(int error)
{
   char line[256];
   int len = snprintf(line, sizeof line, "%s%s\n", ERR_OUTPUT, strerror(error));
   if (len > 0)
      errText(line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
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

/* Runs the handler of the command in argv[2]; argv[1] is never read. The
 * handler's words start after the command name. */
static void dispatch(int argc, char **argv)
{
   const char *name = argc > 2 ? argv[2] : NULL;
   const Command *command = name != NULL ? VorakLookupFunction(name) : NULL;
   if (command == NULL) {
      usage(name);
      exitStatus = 1;
      return;
   }
   command->handler(argc - 2, argv + 2);
}

int main(int argc, char **argv)
{
   /* Without standard output nothing can be reported, so nothing is asked. */
   const bool outClosed = fcntl(STDOUT_FILENO, F_GETFD) == -1;
   openOnDevNull(STDIN_FILENO, O_RDONLY);
   openOnDevNull(STDERR_FILENO, O_WRONLY);
   if (outClosed)
      return outputFailed(EBADF);

   if (startUp())
      dispatch(argc, argv);
   shutDown();
   if (outError != 0)
      return outputFailed(outError);
   return exitStatus;
}
