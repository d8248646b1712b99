# Settings every target of the project shares, carried by the interface target sonarglow_common.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

add_library(sonarglow_common INTERFACE)
target_include_directories(sonarglow_common INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(sonarglow_common INTERFACE -Wall -Wextra -Woverloaded-virtual)
target_compile_definitions(sonarglow_common INTERFACE
  SONARGLOW_VERSION="${PROJECT_VERSION}")
if(SONARGLOW_WERROR)
  # g++ 12 warns about std::atomic_thread_fence under ThreadSanitizer; that warning stays a warning.
  target_compile_options(sonarglow_common INTERFACE -Werror -Wno-error=tsan)
endif()

if(SONARGLOW_SANITIZE)
  target_compile_options(sonarglow_common INTERFACE -fsanitize=${SONARGLOW_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(sonarglow_common INTERFACE -fsanitize=${SONARGLOW_SANITIZE})
  if(SONARGLOW_SANITIZE MATCHES "undefined")
    target_compile_options(sonarglow_common INTERFACE -fno-sanitize-recover=undefined)
  endif()
endif()

# sonarglow_library(NAME SOURCES... [PUBLIC ...] [PRIVATE ...]): one static library per source folder.
#   PUBLIC:  what the library's public headers include, so everything that uses the library gets it too;
#   PRIVATE: what only its sources and its own headers use.
function(sonarglow_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(sonarglow_${name} STATIC ${ARG_SOURCES})
  target_link_libraries(sonarglow_${name} PUBLIC sonarglow_common ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()
