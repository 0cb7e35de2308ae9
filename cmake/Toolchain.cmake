# Compiler, linker and cache settings shared by every target.

find_program(DURN_CCACHE ccache)
if(DURN_CCACHE)
  # A clone in another folder must hit the same cache entries.
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros ${DURN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" DURN_HAVE_LLD)
if(DURN_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Floats that travel between client, server and replays must give the same bits everywhere.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(DURN_WERROR)
  add_compile_options(-Werror)
endif()
add_compile_options(-fno-omit-frame-pointer)
# The stack traces read file and line through the address ranges table, which clang leaves out unless
# asked; g++ always writes it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-gdwarf-aranges)
endif()

if(DURN_SANITIZE)
  add_compile_definitions(DURN_SANITIZE=1)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-sanitize=vptr)
  add_link_options(-fsanitize=address,undefined)
endif()

if(DURN_TSAN)
  # The C library's heap and the debug checks, as in the other sanitizer build: ThreadSanitizer only
  # understands the blocks it hands out itself.
  add_compile_definitions(DURN_TSAN=1 DURN_SANITIZE=1)
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

set(CMAKE_THREAD_PREFER_PTHREAD ON)
find_package(Threads REQUIRED)
