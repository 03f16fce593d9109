// The signature check: the name, vendor, revision and callback table must be
// exactly those of the family's driver.
#include <cstring>

#include "signature.h"

namespace vmksim {

namespace {

// Decides whether an API signature opens a family. The name, less its fixed suffix, picks the
// family; the other fields are then compared with what that family's driver expects, and the first
// difference comes back as a word for the trace, an empty string meaning a match. The number of
// callbacks is compared before the rows, because the row check reads a fixed number of them
// through the pointer.
const uint32_t revisions[FAMILY_COUNT] = {0x01000001, 0x01000001, 0x01000002};

// The first member of the callback table that a kernel would refuse.
std::string callbackMismatch(const vmk_MgmtCallbackInfo *rows) {
   if (!rows) return "callbacks";
   for (int r = 0; r < TVDRV_CB_NUMBER_OF_CALLBACKS; r++) {
      const vmk_MgmtCallbackInfo &row = rows[r];
      // Built by appending: GCC 12 at -O2 misreports "literal" + string.
      std::string at = "callbacks[";
      at += std::to_string(r);
      at += "].";
      if (row.location != VMK_MGMT_CALLBACK_KERNEL) return at + "location";
      if (row.callback != nullptr) return at + "callback";
      if (row.synchronous != 1) return at + "synchronous";
      if (row.numParms != 2) return at + "numParms";
      // Parameter 0 is the 8-byte device handle, parameter 1 the envelope, whose size depends on
      // the row. The two slots past numParms must still hold size 0 and type IN.
      const uint32_t sizes[VMK_MGMT_MAX_CALLBACK_PARMS] = {8, envelopeSizes[r], 0, 0};
      const vmk_MgmtParmType types[VMK_MGMT_MAX_CALLBACK_PARMS] = {
         VMK_MGMT_PARMTYPE_IN, VMK_MGMT_PARMTYPE_INOUT, VMK_MGMT_PARMTYPE_IN,
         VMK_MGMT_PARMTYPE_IN};
      for (int p = 0; p < VMK_MGMT_MAX_CALLBACK_PARMS; p++)
         if (row.parmSizes[p] != sizes[p]) return at + "parmSizes";
      for (int p = 0; p < VMK_MGMT_MAX_CALLBACK_PARMS; p++)
         if (row.parmTypes[p] != types[p]) return at + "parmTypes";
      // The order of the rows counts: row 0 must carry callback 16 and row 3 callback 19.
      if (row.callbackId != static_cast<uint64_t>(TVDRV_CB_FIRST + r)) return at + "callbackId";
   }
   return "";
}

std::string text(const vmk_Name &name) {
   // The length is bounded by the array, so a name that fills it without a zero byte is not read
   // past its end.
   return std::string(name.string, strnlen(name.string, sizeof name.string));
}

} // namespace

std::string signatureName(const vmk_MgmtApiSignature &sig) { return text(sig.name); }

std::optional<Family> familyOfSignature(const std::string &name) {
   static const std::string suffix = "_DrvMgmtToKernel";
   // A name no longer than the suffix has no family part, and ruling it out first keeps the
   // subtraction from wrapping. "urvo_DrvMgmtToKernel" has 20 characters, 16 of them suffix, which
   // leaves "urvo".
   if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      return std::nullopt;
   return familyNamed(std::string_view(name).substr(0, name.size() - suffix.size()));
}

std::string signatureError(const vmk_MgmtApiSignature &sig, Family family, const Host &host,
                           bool handleGiven) {
   if (!host.families[family].loaded) return "not loaded";
   if (!host.families[family].open) return "closed";
   if (text(sig.vendor) != TVDRV_VENDOR) return "vendor";
   if (sig.version != revisions[family]) return "version";
   if (sig.numCallbacks != TVDRV_CB_NUMBER_OF_CALLBACKS) return "numCallbacks";
   if (!handleGiven) return "handle";
   return callbackMismatch(sig.callbacks);
}

} // namespace vmksim
