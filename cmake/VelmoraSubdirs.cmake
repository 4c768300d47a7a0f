# velmora_add_subdirs(DIR): adds every folder directly below DIR that has a
# CMakeLists.txt, in name order, so a new one builds without being listed.
function(velmora_add_subdirs dir)
  file(GLOB entries LIST_DIRECTORIES true "${dir}/*")
  list(SORT entries)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" AND EXISTS "${entry}/CMakeLists.txt")
      add_subdirectory("${entry}")
    endif()
  endforeach()
endfunction()
