# Third-party libraries: imported targets over what scripts/deps.sh cross-built into
# OSV_DEPS_DIR (static libraries for 64-bit Windows), plus the header-only libraries.
# Every include directory is a SYSTEM one, so dependency headers never add warnings to ours.
# Targets: dep::luajit dep::luabind dep::protobuf dep::ogg dep::vorbis dep::vorbisfile
#          dep::tinyxml dep::pugixml dep::curl dep::re2 dep::boost dep::json
#          dep::gtest dep::gtest_main dep::gmock
# Also osv_protobuf_generate() for .proto files (host protoc, same version as the library).

set(OSV_DEPS_DIR "${CMAKE_BINARY_DIR}/../deps" CACHE PATH "Cross-built dependencies (scripts/deps.sh)")

set(_osv_deps_prefix "${OSV_DEPS_DIR}/prefix")
set(_osv_deps_inc "${_osv_deps_prefix}/include")
set(_osv_deps_lib "${_osv_deps_prefix}/lib")
set(_osv_deps_sysinc "${OSV_DEPS_DIR}/sysinclude")

if(NOT IS_DIRECTORY "${_osv_deps_inc}" OR NOT IS_DIRECTORY "${_osv_deps_sysinc}")
  message(FATAL_ERROR "No dependencies in OSV_DEPS_DIR=${OSV_DEPS_DIR}: run scripts/deps.sh "
                      "(or pass -DOSV_DEPS_DIR=<its DEPS_DIR>).")
endif()

# _osv_import_static(<target> <library file> INCLUDES dirs... [DEFINES defs...] [LINKS libs...])
function(_osv_import_static target file)
  cmake_parse_arguments(D "" "" "INCLUDES;DEFINES;LINKS" ${ARGN})
  set(_path "${_osv_deps_lib}/${file}")
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "${target}: ${_path} is missing; run scripts/deps.sh")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${_path}"
    INTERFACE_INCLUDE_DIRECTORIES "${D_INCLUDES}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${D_INCLUDES}")
  if(D_DEFINES)
    set_property(TARGET ${target} PROPERTY INTERFACE_COMPILE_DEFINITIONS ${D_DEFINES})
  endif()
  if(D_LINKS)
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${D_LINKS})
  endif()
endfunction()

# _osv_import_headers(<target> INCLUDES dirs...)
function(_osv_import_headers target)
  cmake_parse_arguments(D "" "" "INCLUDES" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${D_INCLUDES}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${D_INCLUDES}")
endfunction()

# Header-only: sysinclude holds just boost/ and nlohmann/, never the host's /usr/include.
_osv_import_headers(dep::boost INCLUDES "${_osv_deps_sysinc}")
_osv_import_headers(dep::json INCLUDES "${_osv_deps_sysinc}")

_osv_import_static(dep::luajit libluajit-5.1.a
  INCLUDES "${_osv_deps_inc}/luajit-2.1")
# luabind was built with LUABIND_USE_CXX11; a user without it declares other signatures
# (std::auto_ptr) and fails to link, so every user gets the definition.
_osv_import_static(dep::luabind libluabind.a
  INCLUDES "${_osv_deps_inc}"
  DEFINES LUABIND_USE_CXX11
  LINKS dep::luajit dep::boost)

_osv_import_static(dep::protobuf libprotobuf.a INCLUDES "${_osv_deps_inc}")

_osv_import_static(dep::ogg libogg.a INCLUDES "${_osv_deps_inc}")
_osv_import_static(dep::vorbis libvorbis.a INCLUDES "${_osv_deps_inc}" LINKS dep::ogg)
_osv_import_static(dep::vorbisfile libvorbisfile.a INCLUDES "${_osv_deps_inc}" LINKS dep::vorbis)

# Built as Debian builds it, with the STL interface (its tinyxml.h defines this too).
_osv_import_static(dep::tinyxml libtinyxml.a INCLUDES "${_osv_deps_inc}" DEFINES TIXML_USE_STL)
_osv_import_static(dep::pugixml libpugixml.a INCLUDES "${_osv_deps_inc}")

# libcurl with Schannel TLS and SSPI, no LDAP: Winsock, CryptoAPI and bcrypt (random numbers).
_osv_import_static(dep::curl libcurl.a
  INCLUDES "${_osv_deps_inc}"
  DEFINES CURL_STATICLIB
  LINKS ws2_32 crypt32 bcrypt advapi32)

_osv_import_static(dep::re2 libre2.a INCLUDES "${_osv_deps_inc}")

_osv_import_static(dep::gtest libgtest.a INCLUDES "${_osv_deps_inc}")
_osv_import_static(dep::gtest_main libgtest_main.a INCLUDES "${_osv_deps_inc}" LINKS dep::gtest)
_osv_import_static(dep::gmock libgmock.a INCLUDES "${_osv_deps_inc}" LINKS dep::gtest)

# Code generation for protobuf: the host's protoc must match the library's version, since
# generated code only compiles against the runtime it was generated for.
find_program(OSV_PROTOC protoc REQUIRED)
execute_process(COMMAND "${OSV_PROTOC}" --version OUTPUT_VARIABLE _osv_protoc_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(STRINGS "${_osv_deps_inc}/google/protobuf/stubs/common.h" _osv_protobuf_version
     REGEX "^#define GOOGLE_PROTOBUF_VERSION [0-9]+")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" _osv_protobuf_version "${_osv_protobuf_version}")
math(EXPR _major "${_osv_protobuf_version} / 1000000")
math(EXPR _minor "${_osv_protobuf_version} / 1000 % 1000")
math(EXPR _patch "${_osv_protobuf_version} % 1000")
if(NOT _osv_protoc_version STREQUAL "libprotoc ${_major}.${_minor}.${_patch}")
  message(FATAL_ERROR "${OSV_PROTOC} is '${_osv_protoc_version}' but the cross-built protobuf "
                      "is ${_major}.${_minor}.${_patch}")
endif()

# osv_protobuf_generate(<srcs var> <hdrs var> files.proto...)
# Generates NAME.pb.cc/.pb.h into the current binary dir at build time and returns their
# paths; the caller adds the sources to a target that links dep::protobuf and has
# ${CMAKE_CURRENT_BINARY_DIR} on its include path. Imports resolve against each file's folder.
function(osv_protobuf_generate out_srcs out_hdrs)
  if(NOT ARGN)
    message(FATAL_ERROR "osv_protobuf_generate: no .proto files given")
  endif()
  set(_srcs "")
  set(_hdrs "")
  foreach(_proto IN LISTS ARGN)
    get_filename_component(_abs "${_proto}" ABSOLUTE)
    get_filename_component(_dir "${_abs}" DIRECTORY)
    get_filename_component(_name "${_abs}" NAME_WE)
    set(_cc "${CMAKE_CURRENT_BINARY_DIR}/${_name}.pb.cc")
    set(_h "${CMAKE_CURRENT_BINARY_DIR}/${_name}.pb.h")
    add_custom_command(
      OUTPUT "${_cc}" "${_h}"
      COMMAND "${OSV_PROTOC}" "--cpp_out=${CMAKE_CURRENT_BINARY_DIR}" "-I${_dir}" "${_abs}"
      DEPENDS "${_abs}" "${OSV_PROTOC}"
      COMMENT "Generating C++ from ${_name}.proto"
      VERBATIM)
    list(APPEND _srcs "${_cc}")
    list(APPEND _hdrs "${_h}")
  endforeach()
  set(${out_srcs} "${_srcs}" PARENT_SCOPE)
  set(${out_hdrs} "${_hdrs}" PARENT_SCOPE)
endfunction()
