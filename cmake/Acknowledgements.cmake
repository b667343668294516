# The notices the acknowledgements sheet shows: for every entry of
# src/catalog/acknowledgements.json, each notice's "from" file (a Debian
# package's copyright file or a licence text it names) is copied into the
# build tree's generated resources as Acknowledgements/<directory>/<file>,
# and installed with the other resources. A file this machine lacks is
# left out with a warning; the sheet then says which one is missing.
function(zorvik_acknowledgement_notices manifest target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifest}")
  file(READ "${manifest}" doc)
  set(out_root "${PROJECT_BINARY_DIR}/generated-resources/Acknowledgements")
  set(outputs "")
  string(JSON entries LENGTH "${doc}")
  math(EXPR last_entry "${entries} - 1")
  foreach(e RANGE ${last_entry})
    string(JSON dir GET "${doc}" ${e} directory)
    string(JSON notices LENGTH "${doc}" ${e} notices)
    math(EXPR last_notice "${notices} - 1")
    foreach(n RANGE ${last_notice})
      string(JSON file GET "${doc}" ${e} notices ${n} file)
      string(JSON from GET "${doc}" ${e} notices ${n} from)
      if(NOT EXISTS "${from}")
        message(WARNING "Acknowledgements: ${from} not found; ${dir}/${file} is left out of this build")
        continue()
      endif()
      set(to "${out_root}/${dir}/${file}")
      add_custom_command(OUTPUT "${to}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${out_root}/${dir}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${from}" "${to}"
        DEPENDS "${from}" "${manifest}" VERBATIM)
      list(APPEND outputs "${to}")
    endforeach()
  endforeach()
  add_custom_target(${target} DEPENDS ${outputs})
  install(DIRECTORY "${out_root}" DESTINATION share/zorvik/resources)
endfunction()
