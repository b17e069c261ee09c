# Warnings, sanitizers and the fuzzing switch, applied to every target.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# GCC marks static data of inline functions and inline variables
# STB_GNU_UNIQUE, and one such symbol keeps a shared library mapped after
# dlclose. Applied to what goes into libqzstream.so, which must unload.
function(qz_no_unique_symbols)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(target ${ARGN})
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
    endforeach()
  endif()
endfunction()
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
