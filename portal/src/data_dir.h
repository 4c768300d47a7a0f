// Where the portal finds its bundled data when no option names it: beside an
// installed executable (PREFIX/share/velmora-portal, see portal/CMakeLists.txt),
// otherwise in the source tree it was built from.
#pragma once

#include <string>

namespace vxo::portal {

// The folder holding seed.json and portal.conf.
std::string DefaultDataDir();

// The folder holding the face pictures 1.gif..36.gif.
std::string DefaultFacesDir();

}  // namespace vxo::portal
