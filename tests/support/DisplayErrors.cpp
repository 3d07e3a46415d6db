/*
 * Installs an X error handler that returns 0, so X errors never end the process.
 */
#include "support/DisplayErrors.h"

#include <X11/Xlib.h>

namespace tw::test
{

namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void ignoreDisplayErrors()
{
    XSetErrorHandler (ignoreError);
}

} // namespace tw::test
