# The warnings policy. Every target of ours compiles with the warning flags of
# the interface target tavro_warnings; warnings fail the build only when
# TAVRO_WARNINGS_AS_ERRORS is on, as in our presets and CI. A packager's plain
# build with another compiler then still builds.
include(${CMAKE_CURRENT_LIST_DIR}/Targets.cmake)

option(TAVRO_WARNINGS_AS_ERRORS "Fail the build on a compiler warning (on in our presets)" OFF)

# tavro_warning_flags(OUT COMPILER_ID COMPILER_VERSION): the flags for that
# compiler, for the few checks that run a compiler themselves (tests/sim).
function(tavro_warning_flags out id version)
  set(flags -Wall -Wextra -Wpedantic -Wshadow)
  # Known false positives, by compiler version; nowhere else turns a warning off.
  # GCC 12: -Wrestrict warns inside libstdc++'s own std::string code once
  # std::operator+(const char*, std::string&&) is inlined (-O3, a plain Release
  # build): "__builtin_memcpy ... may overlap". The overlap cannot happen.
  if(id STREQUAL "GNU" AND version VERSION_GREATER_EQUAL 12 AND version VERSION_LESS 13)
    list(APPEND flags -Wno-restrict)
  endif()
  if(TAVRO_WARNINGS_AS_ERRORS)
    list(APPEND flags -Werror)
  endif()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

tavro_warning_flags(tavro_flags ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION})
add_library(tavro_warnings INTERFACE)
target_compile_options(tavro_warnings INTERFACE ${tavro_flags})

# tavro_link_warnings(): links tavro_warnings into every target that compiles
# code in this folder and those below it. Called once, at the end of the top
# CMakeLists.txt, so that no target can be added without the policy.
function(tavro_link_warnings)
  tavro_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      # As a private link, set directly: target_link_libraries would clash
      # with a target's plain (keyword-less) signature.
      set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES tavro_warnings)
    endif()
  endforeach()
endfunction()
