// The 36 face pictures of the update site, drawn when no artwork is given.
#pragma once

#include <string>

namespace vxo::portal {

// A 20 x 20 GIF picture of face `number` (1..36) with a transparent
// background; each number has its own expression.
std::string DrawFaceGif(int number);

}  // namespace vxo::portal
