# Warnings, sanitizers and the fuzzing switch, applied to every target.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(QZ_WERROR)
  add_compile_options(-Werror)
endif()

if(QZ_SANITIZE)
  if(QZ_SANITIZE STREQUAL "thread")
    set(_qz_san_flags -fsanitize=thread)
  else()
    set(_qz_san_flags -fsanitize=${QZ_SANITIZE} -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_qz_san_flags} -fno-omit-frame-pointer)
  add_link_options(${_qz_san_flags})
endif()

if(QZ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QZ_FUZZ=ON needs clang (CXX=clang++)")
  endif()
  # Everything is built with coverage for the fuzzer; only fuzz targets get
  # libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
