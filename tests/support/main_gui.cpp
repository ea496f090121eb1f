#include "TestSupport/TestEnvironment.h"
#include "Utilities/Extensions/WebEngineSandbox.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    TestSupport::isolateHome();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests make web views as the application does, set up the same
    // way before the application object exists.
    WebEngineSandbox::prepare();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The results are written. Tearing the application object down would
    // drop what the last tests left posted, and Qt 6.4 drops it holding the
    // lock that a continuation's cancelled chain then takes again, or runs a
    // cancelled chain's failure handler on a result that is not there.
    std::fflush(nullptr);
    std::_Exit(status);
}
