# Applied to every target of ours through jorv_warnings.
add_library(jorv_warnings INTERFACE)
target_compile_options(jorv_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(JORV_WERROR)
  target_compile_options(jorv_warnings INTERFACE -Werror)
endif()
if(JORV_SANITIZE)
  target_compile_options(jorv_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(jorv_warnings INTERFACE -fsanitize=address,undefined)
endif()
if(JORV_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz targets link the fuzzer's own main.
  target_compile_options(jorv_warnings INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(jorv_warnings INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
endif()
