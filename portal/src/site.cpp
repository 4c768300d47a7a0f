#include "portal/src/portal.h"

namespace vxo::portal {

void RegisterSiteRoutes(httplib::Server&, Portal&) {}

}  // namespace vxo::portal
