file(READ "${INPUT}" content)
set(delim "duvo2_embedded")
string(FIND "${content}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
  "#pragma once\n#include <string_view>\ninline constexpr std::string_view ${SYMBOL} = R\"${delim}(${content})${delim}\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
