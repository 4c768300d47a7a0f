# Deployment settings (display-less): compiled defaults from the CMake cache
# (cmake/VelmoraDeployment.cmake) and the run-time velmora.conf override.
pkg_check_modules(DEPLOYMENT_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_library(vxo_deployment STATIC deployment.cpp deployment.h)
target_include_directories(vxo_deployment PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(vxo_deployment PUBLIC PkgConfig::DEPLOYMENT_GLIB PRIVATE vxo_text vxo_xdg vxo_win_base)
foreach(_key IN LISTS VELMORA_DEPLOYMENT_KEYS)
  target_compile_definitions(vxo_deployment PRIVATE
    "VELMORA_DEFAULT_${_key}=\"${VELMORA_DEPLOYMENT_${_key}}\"")
endforeach()
