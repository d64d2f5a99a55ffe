# Makes the C++ source that holds the viewer page: viewer.html with the
# style sheet and the script put in its place, split where the frames' data
# goes. The installed tool then needs no file beside it.
#
#   cmake -DVIEW_DIR=<tools/view> -DOUT=<file.cpp> -P embed.cmake
file(READ "${VIEW_DIR}/viewer.html" page)
file(READ "${VIEW_DIR}/viewer.css" css)
file(READ "${VIEW_DIR}/viewer.js" js)
foreach(marker "/*@VIEWER_CSS@*/" "/*@VIEWER_JS@*/" "@FRAMES@")
  string(FIND "${page}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "viewer.html has no ${marker}")
  endif()
endforeach()
string(REPLACE "/*@VIEWER_CSS@*/" "${css}" page "${page}")
string(REPLACE "/*@VIEWER_JS@*/" "${js}" page "${page}")
string(FIND "${page}" "@FRAMES@" at)
string(SUBSTRING "${page}" 0 ${at} head)
math(EXPR after "${at} + 8")
string(SUBSTRING "${page}" ${after} -1 tail)

set(delim "scene_view_page")
string(FIND "${page}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the viewer's files hold the raw string delimiter ${delim}")
endif()

file(WRITE "${OUT}.tmp" "// Generated from tools/view/ by embed.cmake: do not edit.
#include <cstddef>

namespace scene_frame {

extern const char kViewPageHead[] = R\"${delim}(${head})${delim}\";
extern const size_t kViewPageHeadSize = sizeof kViewPageHead - 1;
extern const char kViewPageTail[] = R\"${delim}(${tail})${delim}\";
extern const size_t kViewPageTailSize = sizeof kViewPageTail - 1;

} // namespace scene_frame
")
file(RENAME "${OUT}.tmp" "${OUT}")
