# The cases of LayerChecksTest.cmake, one test each (tests/cmake/CMakeLists.txt).
# case | file added | its text (@NL@ a new line, @FIXTURE@ the tree's absolute path) |
# what the failure names
set(cases
    "clean|||"
    "climbs_out|low/Bad.cpp|#include \"../high/High.h\"|low/Bad.cpp: #include \"../high/High.h\" (climbs out"
    "climbs_out_of_sub_folder|low/sub/Bad.h|#include \"../../high/High.h\"|low/sub/Bad.h: #include \"../../high/High.h\" (climbs out"
    "climbs_out_with_include_next|high/inner/Bad.h|#include_next <../../top/Top.h>|high/inner/Bad.h: #include_next <../../top/Top.h> (climbs out"
    "absolute|low/Bad.cpp|#include \"@FIXTURE@/high/High.h\"|low/Bad.cpp: #include \"@FIXTURE@/high/High.h\" (an absolute path)"
    "absolute_angled_in_sub_folder|low/sub/Bad.h|#include <@FIXTURE@/top/Top.h>|low/sub/Bad.h: #include <@FIXTURE@/top/Top.h> (an absolute path)"
    "macro|low/Bad.cpp|#define TW_HIGH \"@FIXTURE@/high/High.h\"@NL@#include TW_HIGH|low/Bad.cpp: #include TW_HIGH (a name made by a macro)"
    "upward_from_sub_folder|low/sub/Bad.h|#include \"high/High.h\"|low/sub/Bad.h"
    "upward_from_part|top/part/Bad.h|#include \"high/High.h\"|top/part/Bad.h"
    "symbolic_link|low/link|@LINK@ ../high|low/link: a symbolic link")

