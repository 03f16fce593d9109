// Where the kit tests find the stand-in kit and the two kit builds that
// the fixture kit.build (build.sh) makes.
#pragma once

#include <string>

namespace tarvex_test {

inline const std::string STANDIN_KIT = TARVEX_STANDIN_KIT;
inline const std::string KIT_BUILD_FIRST = std::string(TARVEX_KIT_BUILDS) + "/first";
inline const std::string KIT_BUILD_SECOND =
    std::string(TARVEX_KIT_BUILDS) + "/second-fresh-directory";

// The stand-in libvmkmgmt on the library path, both classes: the loader
// passes over the one of the wrong class.
inline std::string standinLibraryPath() {
   return "LD_LIBRARY_PATH=" + STANDIN_KIT + "/lib64:" + STANDIN_KIT + "/lib32";
}

} // namespace tarvex_test
