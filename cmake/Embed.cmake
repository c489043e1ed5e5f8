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

# bake_image(TARGET SYMBOL FORMAT WIDTHxHEIGHT FILE): builds FILE into TARGET
# as the pixels Qt decodes it to, the uint32_t array SYMBOL (the host tool
# tavro-bake-image, tools/bake_image, says how and checks format and size).
function(bake_image target symbol format size file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND tavro-bake-image ${format} ${size} ${file} ${out} ${symbol}
    DEPENDS "${file}" tavro-bake-image
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
