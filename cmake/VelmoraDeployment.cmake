# Deployment values: where the portal's services and the product's sites live.
# The defaults point at the reference portal on loopback (portal/); a run-time
# configuration file overrides them without a rebuild.
set(VELMORA_PORTAL_BASE "http://127.0.0.1:8090/" CACHE STRING "Base address of the reference portal")

# One cache value per setting. Empty means "derived from VELMORA_PORTAL_BASE"
# (the path shown in brackets), so that changing the base alone moves them
# all. G_QUOTESAPIKEY has no built-in value.
set(_velmora_deployment_paths
  "G_APIPATH=api/"
  "G_WEBPATH=web/"
  "G_QUOTESPATH=quotes/"
  "G_FACEPICPATH=qanonline/fp/"
  "G_UPDATEPATH="
  "G_PASSPORTPATH="
  "G_CHARTPATH=charts/"
  "G_MAKERPATH=maker/"
  "ProductSite="
  "AboutAddress=qanvelmora/about/")
foreach(_entry IN LISTS _velmora_deployment_paths)
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 _key)
  list(LENGTH _pair _n)
  set(_path "")
  if(_n GREATER 1)
    list(GET _pair 1 _path)
  endif()
  set(VELMORA_DEPLOY_${_key} "" CACHE STRING
      "Deployment value ${_key} (empty: VELMORA_PORTAL_BASE + \"${_path}\")")
  if(VELMORA_DEPLOY_${_key} STREQUAL "")
    set(VELMORA_DEPLOYMENT_${_key} "${VELMORA_PORTAL_BASE}${_path}")
  else()
    set(VELMORA_DEPLOYMENT_${_key} "${VELMORA_DEPLOY_${_key}}")
  endif()
endforeach()
set(VELMORA_DEPLOY_G_QUOTESAPIKEY "" CACHE STRING
    "Deployment value G_QUOTESAPIKEY (no built-in key; set it in velmora.conf)")
set(VELMORA_DEPLOYMENT_G_QUOTESAPIKEY "${VELMORA_DEPLOY_G_QUOTESAPIKEY}")
set(VELMORA_DEPLOYMENT_KEYS G_APIPATH G_WEBPATH G_QUOTESPATH G_QUOTESAPIKEY G_FACEPICPATH
    G_UPDATEPATH G_PASSPORTPATH G_CHARTPATH G_MAKERPATH ProductSite AboutAddress)
