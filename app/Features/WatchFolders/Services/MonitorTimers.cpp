#include "Features/WatchFolders/Services/MonitorTimers.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace WatchFolders {

std::unique_ptr<QTimer> MonitorTimers::make(Wait wait, double seconds) const
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(wait != Wait::rescan);
    timer->setTimerType(Qt::PreciseTimer);
    // A delay beyond what a timer holds (about 24 days) waits that long.
    const double msecs = std::clamp(seconds * 1000.0, 0.0, static_cast<double>(INT_MAX));
    timer->setInterval(static_cast<int>(std::lround(std::isnan(msecs) ? 0.0 : msecs)));
    return timer;
}

} // namespace WatchFolders
