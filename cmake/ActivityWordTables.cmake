# Writes the C++ header of the activity label word tables from the JSON file
# the status hooks read (resources/ZorvikPlugin/hooks/labels.json), so the
# application and the hooks share one copy of them. The file's "cases" are
# left to the tests, which read the file itself.
#   cmake -DIN=<labels.json> -DOUT=<header> -P ActivityWordTables.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${IN}" doc)

function(cxx_text value out)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

set(body "")
foreach(pair IN ITEMS "labelKeys:kLabelKeys" "verbs:kVerbs" "doubling:kDoubling" "nounish:kNounish"
                      "qualifiers:kQualifiers")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 key)
  list(GET pair 1 name)
  string(JSON count LENGTH "${doc}" ${key})
  if(count EQUAL 0)
    message(FATAL_ERROR "${IN}: \"${key}\" is empty")
  endif()
  math(EXPR last "${count} - 1")
  set(items "")
  foreach(i RANGE ${last})
    string(JSON word GET "${doc}" ${key} ${i})
    cxx_text("${word}" word)
    string(APPEND items "    ${word},\n")
  endforeach()
  string(APPEND body "inline constexpr std::array<std::string_view, ${count}> ${name}{\n${items}};\n\n")
endforeach()
string(JSON limit GET "${doc}" limit)
string(JSON argument_limit GET "${doc}" argumentLimit)

set(text "// Generated at build time from resources/ZorvikPlugin/hooks/labels.json: edit that file.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zorvik::ActivityWords {

inline constexpr std::size_t kLabelLimit = ${limit};
inline constexpr std::size_t kArgumentLimit = ${argument_limit};

${body}} // namespace zorvik::ActivityWords
")
# Written only when it changes, so an unrelated edit of the file rebuilds nothing.
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
