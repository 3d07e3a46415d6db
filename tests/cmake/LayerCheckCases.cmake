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
    "symbolic_link|low/link|@LINK@ ../high|low/link: a symbolic link"
    # The same include however it is spelled, and in a file of any name.
    "in_a_file_of_another_kind|low/Bad.inc|#include \"../high/High.h\"|low/Bad.inc: #include \"../high/High.h\" (climbs out"
    "comment_in_the_directive|low/Bad.cpp|#/**/include \"../high/High.h\"|low/Bad.cpp: #include \"../high/High.h\" (climbs out"
    "line_spliced_in_the_directive|low/Bad.cpp|#inc\\@NL@lude \"../high/High.h\"|low/Bad.cpp: #include \"../high/High.h\" (climbs out"
    "digraph|low/sub/Bad.h|%:include \"../../high/High.h\"|low/sub/Bad.h: #include \"../../high/High.h\" (climbs out"
    # A source that no longer opens with its header's include, edited since the build was
    # configured: the header would be compiled on its own nowhere.
    "source_opens_otherwise|high/High.cpp|@AFTER@ #define TW_FIRST 1@NL@#include \"high/High.h\"|high/High.cpp (for high/High.h)"
    "source_opens_otherwise_in_a_comment|top/part/Part.cpp|@AFTER@ // the part \\@NL@#include \"top/part/Part.h\"|top/part/Part.cpp (for top/part/Part.h)"
    # A "/*" in a string hides the include from a reading of the text; the compiler opens it.
    "hidden_from_the_text|low/Bad.cpp|#define OPENER \"/*\"@NL@#include \"../high/High.h\"@NL@// */|low/Bad.cpp: includes high/High.h")

