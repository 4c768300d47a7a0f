# Windows, messages, the loop, keyboard, screen, message boxes, hot keys and
# the single-instance channel on GTK 3, GLib and X11.
if(VELMORA_WITH_GUI)
  pkg_check_modules(VXO_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0 x11)
  add_library(vxo_win STATIC
    window.cpp
    loop.cpp
    keyboard.cpp
    screen.cpp
    msgbox_gtk.cpp
    hotkey_x11.cpp
    instance_channel.cpp)
  target_include_directories(vxo_win PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(vxo_win PUBLIC vxo_win_base vxo_win_sys PkgConfig::VXO_GTK3)
endif()
