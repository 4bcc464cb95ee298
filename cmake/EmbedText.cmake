# Turns a text file into a header holding it as a C++ raw string, so that the
# viewer script and the stylesheet stay real files in the tree.
set(DUVO2_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_text_run.cmake")

function(duvo2_embed_text target input symbol)
  get_filename_component(name "${input}" NAME)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(output "${dir}/${name}.h")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P "${DUVO2_EMBED_SCRIPT}"
    DEPENDS "${input}" "${DUVO2_EMBED_SCRIPT}"
    COMMENT "Embedding ${name}")
  # A custom target carries the rule, so the library may live in another folder.
  add_custom_target(${target}_embed_${symbol} DEPENDS "${output}")
  add_dependencies(${target} ${target}_embed_${symbol})
  target_include_directories(${target} PUBLIC "${dir}")
endfunction()
