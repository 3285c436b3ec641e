# Resources: text sources compiled by tools/rescomp into the blob format of
# platform/include/stand/modules.h, at build time.
#
#   qv_add_resource_blob(<target> <source.rc> <output> [<more.rc> ...])
#       a resource-only file (<output>, relative to the current binary dir),
#       made by the new custom target <target>; copy it into a machine folder
#       under a Windows name ("RES.DLL") and LoadLibrary finds a data module.
#       Further sources (generated ones, naming files by absolute path) are
#       compiled after the first.
#   qv_target_resources(<target> <source.rc>)
#       links the same bytes into the ELF module or program <target>, as
#       `qv_resources` in section ".qvrsrc"; one source per target.
#
# Files named in the source are relative to the source's folder; editing one
# recompiles (depfile).
include_guard(GLOBAL)

if(NOT TARGET qv_rescomp)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/rescomp ${CMAKE_BINARY_DIR}/tools/rescomp)
endif()

function(qv_add_resource_blob target source output)
  get_filename_component(src ${source} ABSOLUTE)
  get_filename_component(out ${output} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  # An executable target as COMMAND runs through CMAKE_CROSSCOMPILING_EMULATOR.
  add_custom_command(OUTPUT ${out}
    COMMAND qv_rescomp -o ${out} -d ${out}.d ${src} ${ARGN}
    DEPENDS ${src} ${ARGN} qv_rescomp
    DEPFILE ${out}.d
    COMMENT "Compiling resources ${source}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

function(qv_target_resources target source)
  get_target_property(done ${target} QV_RESOURCE_SOURCE)
  if(done)
    message(FATAL_ERROR "${target}: already has resources from ${done}; one source per module")
  endif()
  get_filename_component(src ${source} ABSOLUTE)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${cpp}
    COMMAND qv_rescomp --cpp ${cpp} -d ${cpp}.d ${src}
    DEPENDS ${src} qv_rescomp
    DEPFILE ${cpp}.d
    COMMENT "Compiling resources ${source} for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp})
  set_target_properties(${target} PROPERTIES QV_RESOURCE_SOURCE ${src})
endfunction()
