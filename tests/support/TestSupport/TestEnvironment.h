#pragma once

#include <QString>

namespace TestSupport {

// Points ORVANTA_HOME at a fresh temporary folder for the whole test run, so
// no test touches the user's real files. Returns that folder.
QString isolateHome();

} // namespace TestSupport
