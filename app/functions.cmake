# The Functions unit: settings store access and shell helpers. No display.
add_library(vxo_functions STATIC
  Functions.cpp
  FunctionsInternal.h
  FunctionsProtected.cpp
  FunctionsShell.cpp
  FunctionsVersion.cpp)
target_include_directories(vxo_functions PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(vxo_functions PUBLIC
  vxo_win_base vxo_vcl_base vxo_registry vxo_crypt vxo_resource vxo_keyring
  PRIVATE vxo_deployment vxo_text)
