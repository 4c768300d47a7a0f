# The velmora executable: the entry point, the main bar window and the page
# bundle (resource "DEFAULTRES" and the version record, the project's
# version, from the object library vxo_bundle), with its desktop entry, its
# AppStream description and icon. The libraries are defined in folders added
# after this one; they are linked by name.
add_executable(velmora main.cpp)
target_link_libraries(velmora PRIVATE vxo_mainfrm vxo_bundle)

install(TARGETS velmora RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES velmora.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES example.vexo.velmora.metainfo.xml DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES velmora.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES velmora.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
# The same icon drawn at the usual sizes (tools/artwork/make_icons.py).
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES icons/${size}x${size}/apps/velmora.png
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
