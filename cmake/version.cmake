# The version of Tempolet, written here alone: the programs take it from the
# header that tempolet_version_header() makes, the package from the project.
set(TEMPOLET_VERSION 1.03)
set(TEMPOLET_VERSION_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../support/version.h.in)

# Writes DIR/support/version.h; DIR then goes on the include path.
function(tempolet_version_header dir)
  configure_file(${TEMPOLET_VERSION_TEMPLATE} ${dir}/support/version.h @ONLY)
endfunction()
