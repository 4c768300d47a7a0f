# TVelmoraMainForm on the form framework (needs the display).
if(VELMORA_WITH_GUI AND TARGET vxo_browser AND TARGET vxo_trayicon)
  add_library(vxo_mainfrm STATIC MainFrm.cpp TrayPictures.cpp)
  target_include_directories(vxo_mainfrm PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(vxo_mainfrm PUBLIC
    vxo_mainfrm_core vxo_funfrm vxo_browser vxo_trayicon vxo_unzip vxo_deployment vxo_vcl vxo_webview)
endif()
