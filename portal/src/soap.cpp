#include "portal/src/portal.h"

namespace vxo::portal {

void RegisterQuoteRoutes(httplib::Server&, Portal&) {}

}  // namespace vxo::portal
