# Warnings for the project's own code, and the optional sanitizers.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
