#include "TestSupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

QString isolateHome()
{
    static std::unique_ptr<QTemporaryDir> home;
    if (!home) {
        home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvanta-test-XXXXXX"));
        qputenv("ORVANTA_HOME", QFile::encodeName(home->path()));
    }
    return home->path();
}

} // namespace TestSupport
