#pragma once

namespace sonarglow::test {

// Gives the test's application the program's name, maker and version, and loads the program's bundled
// fonts from ":/fonts", so that windows made in the test read settings and draw text as the program's do.
void takeTheProgramsIdentity();

} // namespace sonarglow::test
