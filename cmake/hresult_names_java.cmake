# Writes the Java class HResultNames from the native status-code table, so that Java names every
# code exactly as the native layer does. Run as a script:
#   cmake -DHEADER=hresult.h -DTABLE=hresult.cpp -DOUTPUT=HResultNames.java -P hresult_names_java.cmake
file(STRINGS ${HEADER} code_lines REGEX "constexpr (HRESULT|uint32_t) [A-Z_0-9]+ = ")
foreach(line ${code_lines})
  if(line MATCHES "constexpr HRESULT ([A-Z_0-9]+) = MakeHresult\\((0x[0-9A-Fa-f]+)\\);")
    set(value_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  elseif(line MATCHES "constexpr HRESULT ([A-Z_0-9]+) = ([0-9]+);")
    math(EXPR hex "${CMAKE_MATCH_2}" OUTPUT_FORMAT HEXADECIMAL)
    set(value_${CMAKE_MATCH_1} ${hex})
  elseif(line MATCHES "constexpr uint32_t (ERROR_[A-Z_0-9]+) = ([0-9]+);")
    math(EXPR hex "0x80070000 | (${CMAKE_MATCH_2} & 0xFFFF)" OUTPUT_FORMAT HEXADECIMAL)
    set(value_win32_${CMAKE_MATCH_1} ${hex})
  endif()
endforeach()

file(STRINGS ${TABLE} entry_lines REGEX "^ *\\{.*\"\\},")
set(codes "")
set(names "")
foreach(line ${entry_lines})
  if(NOT line MATCHES "\\{([A-Za-z_0-9()]+), \"([^\"]+)\"\\}")
    message(FATAL_ERROR "cannot read the status-code entry: ${line}")
  endif()
  set(symbol ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  if(symbol MATCHES "^HresultFromWin32\\(([A-Z_0-9]+)\\)$")
    set(symbol win32_${CMAKE_MATCH_1})
  endif()
  if(NOT DEFINED value_${symbol})
    message(FATAL_ERROR "no value for ${symbol} in ${HEADER}")
  endif()
  string(APPEND codes "    ${value_${symbol}},\n")
  string(APPEND names "    \"${name}\",\n")
endforeach()

file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "package dolvek.varnesk2.core;

// Written by the build from the native layer's status-code table; edit that table instead.
final class HResultNames {
  private HResultNames() {}

  static final int[] CODES = {
${codes}  };

  static final String[] NAMES = {
${names}  };
}
" @ONLY)
