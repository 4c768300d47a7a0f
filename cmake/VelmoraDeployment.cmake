# Deployment values: where the portal's services and the product's sites live.
# The defaults point at the reference portal on loopback (portal/); a run-time
# configuration file overrides them without a rebuild.
set(VELMORA_PORTAL_BASE "http://127.0.0.1:8090/" CACHE STRING "Base address of the reference portal")
