# Run by `cmake --install`: writes the units for the prefix being installed to
# and installs them. Two installs to different prefixes at once each use a
# work directory of their own.

function(full_path out path)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${path}" PARENT_SCOPE)
  endif()
endfunction()

full_path(TEMPOLET_BINDIR "${TEMPOLET_UNIT_BINDIR}")
string(MD5 prefix_key "${CMAKE_INSTALL_PREFIX}")
set(work "${TEMPOLET_UNIT_WORK_DIR}/units-${prefix_key}")

foreach(kind system user)
  if(kind STREQUAL "system")
    set(template "${TEMPOLET_UNIT_SOURCE_DIR}/tempolet@.service.in")
    full_path(destination "${TEMPOLET_SYSTEM_UNIT_DIR}")
  else()
    set(template "${TEMPOLET_UNIT_SOURCE_DIR}/user/tempolet@.service.in")
    full_path(destination "${TEMPOLET_USER_UNIT_DIR}")
  endif()
  configure_file("${template}" "${work}/${kind}/tempolet@.service" @ONLY)
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${work}/${kind}/tempolet@.service")
endforeach()
