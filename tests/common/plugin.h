// The esxcli extension file, and the names esxcli's plug-in format gives
// the elements of a command that hold its parameters and the shape of its
// output: esxcli reads the file by these names, so they stand as esxcli
// has them.
#pragma once

#include <string>

namespace tarvex_test {

inline const std::string PLUGIN_FILE = std::string(TARVEX_SOURCE_DIR) + "/esxcli/tarvex.xml";
inline const char PLUGIN_PARAMETERS[] = "input-spec";
inline const char PLUGIN_OUTPUT[] = "output-spec";

} // namespace tarvex_test
