# kestrava_dicom_dictionary(<target>)
# Turns resources/dicom/dictionary.tsv (group, element and value representation of each DICOM
# data element) into rows of a C++ table that the target includes as "dicom_dictionary.inc".
# The file is rewritten only when its content changes, so a reconfigure rebuilds nothing.
function(kestrava_dicom_dictionary target)
  set(source "${PROJECT_SOURCE_DIR}/resources/dicom/dictionary.tsv")
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/generated")
  file(READ "${source}" rows)
  string(REGEX REPLACE "#[^\n]*\n" "" rows "${rows}")
  string(REGEX REPLACE "([0-9A-F][0-9A-F][0-9A-F][0-9A-F])\t([0-9A-F][0-9A-F][0-9A-F][0-9A-F])\t([^\n])([^\n])\n"
         "{0x\\1, 0x\\2, {'\\3', '\\4'}},\n" rows "${rows}")
  file(CONFIGURE OUTPUT "${folder}/dicom_dictionary.inc" CONTENT "${rows}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  target_include_directories(${target} PRIVATE "${folder}")
endfunction()
