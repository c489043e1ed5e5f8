# embed_file(TARGET SYMBOL FILE): builds FILE into TARGET as the array SYMBOL
# with its length in SYMBOLSize.
function(embed_file target symbol file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/write_embedded_array.cmake
    DEPENDS "${file}" ${PROJECT_SOURCE_DIR}/cmake/write_embedded_array.cmake
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
