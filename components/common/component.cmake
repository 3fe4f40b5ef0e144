# Shared reading engine of the archiver components and the helper that builds one
# component. Included by every component's CMakeLists.txt; the guard makes the
# library exist once whatever folder is read first.
include_guard(GLOBAL)

set(_common_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(tarrabel_component_common STATIC
  ${_common_dir}/ArchiveReader.cpp
  ${_common_dir}/ArchiveWriting.cpp
  ${_common_dir}/CommandLine.cpp
  ${_common_dir}/CompressedSize.cpp
  ${_common_dir}/CompressedStream.cpp
  ${_common_dir}/Destination.cpp
  ${_common_dir}/EntryNames.cpp
  ${_common_dir}/EntryPoints.cpp
  ${_common_dir}/Enumerator.cpp
  ${_common_dir}/Extractor.cpp
  ${_common_dir}/ExternalArchive.cpp
  ${_common_dir}/Host.cpp
  ${_common_dir}/ProgramReader.cpp
  ${_common_dir}/ProgramRunner.cpp
  ${_common_dir}/WriteCommand.cpp
  ${_common_dir}/ZipHeaders.cpp
  ${_common_dir}/lzh/LzhEncoder.cpp
  ${_common_dir}/lzh/LzhWriter.cpp)
target_include_directories(tarrabel_component_common PUBLIC
  ${_common_dir} ${_common_dir}/../include)
# zlib, bzip2 and liblzma decompress the tar component's streams (CompressedStream);
# GLib composes names to NFC.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(tarrabel_component_common PUBLIC PkgConfig::LIBARCHIVE PkgConfig::GLIB tarrabel_text z bz2 lzma deflate)
set_target_properties(tarrabel_component_common PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# A small packer on the LZH writer, for its benchmark and tests.
add_executable(lzh-pack ${_common_dir}/lzh/LzhPackMain.cpp)
target_link_libraries(lzh-pack PRIVATE tarrabel_component_common)

# tarrabel_add_component(<target> SOURCES ... [LIBS ...]): a shared library named
# <target>.so in the program folder that exports only its entry points; LIBS are
# the writing engine's libraries.
function(tarrabel_add_component target)
  cmake_parse_arguments(C "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${C_SOURCES})
  target_link_libraries(${target} PRIVATE tarrabel_component_common ${C_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${target} SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Code pulled in from static libraries stays private to the component.
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endfunction()
