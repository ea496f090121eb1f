/*
 * Switches the web engine's sandbox off through an environment variable when the process runs as
 * root.
 */
#include "Utilities/Extensions/WebEngineSandbox.h"

#include <QLoggingCategory>

#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcWebEngine, "orvanta.WebEngine")

constexpr const char* disableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
} // namespace

namespace WebEngineSandbox {

void prepare(uid_t uid)
{
    // A variable that is already set, whatever its value, is left alone and nothing is logged.
    if (uid != 0 || qEnvironmentVariableIsSet(disableSandbox))
        return;
    qputenv(disableSandbox, "1");
    qCInfo(lcWebEngine,
        "Running as root: the web views run without the web engine's sandbox, which cannot start for root");
}

void prepare()
{
    prepare(geteuid());
}

} // namespace WebEngineSandbox
