#include "Core/MainThread.h"

namespace Core {

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace Core
