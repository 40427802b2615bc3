# Checks every #include between the folders of a source tree against the
# directions the design allows, and fails naming each one that goes the
# wrong way. Run: cmake -DSOURCE_DIR=<src> -P check_layering.cmake
#
# A folder may include itself and what it stands on: platform at the
# bottom; lzw and colorreduce on platform; gif and raster (one library) on
# those; the png and webp codecs and resize on platform; app on all of
# them; the window and cli on app, neither using
# the other.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src> -P check_layering.cmake")
endif()
get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)

set(uses_platform platform)
set(uses_lzw lzw ${uses_platform})
set(uses_colorreduce colorreduce ${uses_platform})
set(uses_gif gif raster lzw colorreduce ${uses_platform})
set(uses_raster ${uses_gif})
set(uses_png png ${uses_platform})
set(uses_webp webp ${uses_platform})
set(uses_resize resize ${uses_platform})
set(uses_app app png webp resize ${uses_gif})
set(uses_window window ${uses_app})
set(uses_cli cli ${uses_app})
set(folders platform lzw colorreduce gif raster png webp resize app window cli)

# The folder a path (relative to the tree) belongs to; empty outside all.
function(folder_of path out)
  set(found "")
  foreach(folder ${folders})
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${folder}/")
      set(found ${folder})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "${SOURCE_DIR} holds no sources")
endif()
set(wrong 0)
foreach(file ${files})
  folder_of("${file}" from)
  if(from STREQUAL "")
    message("${file}: lies in no folder of the design")
    math(EXPR wrong "${wrong} + 1")
    continue()
  endif()
  get_filename_component(beside ${SOURCE_DIR}/${file} DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    string(REGEX MATCH "[\"<]([^\">]*)[\">]" match "${line}")
    set(header "${CMAKE_MATCH_1}")
    string(SUBSTRING "${match}" 0 1 quote)
    folder_of("${header}" to)
    if(to STREQUAL "")
      # System headers come in angle brackets; a quoted header without a
      # folder is the includer's neighbour.
      if(quote STREQUAL "<")
        continue()
      endif()
      if(NOT header MATCHES "/" AND EXISTS ${beside}/${header})
        continue()
      endif()
      message("${file}: includes \"${header}\", which is in no folder of the design")
      math(EXPR wrong "${wrong} + 1")
      continue()
    endif()
    list(FIND uses_${from} ${to} allowed)
    if(allowed EQUAL -1)
      message("${file}: includes \"${header}\", but ${from} may not use ${to}")
      math(EXPR wrong "${wrong} + 1")
    endif()
  endforeach()
endforeach()

if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} include(s) go against the layering")
endif()
