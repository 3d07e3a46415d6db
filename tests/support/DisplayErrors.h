#pragma once

namespace tw::test
{

// Test processes are no framework applications, so the framework leaves X's fatal default error
// handler in place; without a window manager (as under xvfb-run) some window properties name
// atoms that do not exist, and X would end the process. This installs a handler that ignores
// errors, as hosts and the framework's own applications do. Call it before opening windows; it
// does nothing without an X library.
void ignoreDisplayErrors();

} // namespace tw::test
