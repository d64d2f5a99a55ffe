# The library's C++ sources compiled with clang's -fsanitize=function must
# not call its handler: that handler lives in the C++ sanitizer runtime, and a
# C program linking a clang UBSan build of the library has only the C one.
# An indirect call (through a function pointer, even a constant template
# argument) is where clang puts the check.
#
#   cmake -DCLANGXX=<clang++> -DSOURCE_DIR=<src/> "-DSOURCES=a.cpp|b.cpp"
#         "-DINCLUDES=<dir>|<dir>" -DWORK_DIR=<scratch> -P check_sanitize_function.cmake
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" sources "${SOURCES}")
string(REPLACE "|" ";" includes "${INCLUDES}")
set(flags -std=c++17 -O0 -fsanitize=function -fno-exceptions)
foreach(dir IN LISTS includes)
  list(APPEND flags "-I${dir}")
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")
set(checked 0)
foreach(source IN LISTS sources)
  if(NOT source MATCHES "\\.cpp$")
    continue()
  endif()
  get_filename_component(name "${source}" NAME_WE)
  set(object "${WORK_DIR}/${name}.o")
  execute_process(COMMAND "${CLANGXX}" ${flags} -c "${SOURCE_DIR}/${source}" -o "${object}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${source} does not compile with -fsanitize=function:\n${err}")
  endif()
  execute_process(COMMAND "${CLANGXX}" -print-prog-name=llvm-nm OUTPUT_VARIABLE nm
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${nm}")
    set(nm nm)
  endif()
  execute_process(COMMAND "${nm}" -u "${object}" OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm -u ${object} failed")
  endif()
  if(undefined MATCHES "__ubsan_handle_function_type_mismatch")
    message(FATAL_ERROR "${source} calls through a function pointer that clang's "
                        "-fsanitize=function checks; call the function directly")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no C++ source among '${SOURCES}'")
endif()
message(STATUS "${checked} sources make no checked indirect call")
