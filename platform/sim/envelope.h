// Writers of answer fields shared by the drivers and the fault rules' answers.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tvdrv_mgmtInterface.h"

namespace vmksim {

// A text field of the driver information: `s`, zero-filled; 32 characters
// fill the field without a NUL.
inline void putText(vmk_uint8 (&field)[TVDRV_TEXT_LEN], const std::string &s) {
   memset(field, 0, sizeof field);
   memcpy(field, s.data(), std::min(s.size(), sizeof field));
}

// Writes `devices` (anything with handle, bus, device and function) into
// entries 0 to n-1 of `list` and sets devCount to n.
template <class Entry> void putDeviceList(tvdrv_DrvDevices &list, const std::vector<Entry> &devices) {
   for (size_t i = 0; i < devices.size(); i++) {
      list.devList[i].bus = devices[i].bus;
      list.devList[i].device = devices[i].device;
      list.devList[i].function = devices[i].function;
      list.devList[i].handle = devices[i].handle;
   }
   list.devCount = static_cast<uint8_t>(devices.size());
}

} // namespace vmksim
