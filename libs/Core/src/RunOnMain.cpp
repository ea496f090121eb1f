#include "Core/RunOnMain.h"

#include "Core/MainThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Core {

bool runOnMain(const std::function<void()>& work, std::stop_token stop)
{
    if (isMainThread()) {
        work();
        return true;
    }
    struct Call {
        std::mutex mutex;
        std::condition_variable_any done;
        bool running = false;
        bool ran = false;
        bool abandoned = false;
    };
    auto call = std::make_shared<Call>();
    postToMain([call, work] {
        {
            std::lock_guard lock(call->mutex);
            if (call->abandoned)
                return;
            call->running = true;
        }
        work();
        std::lock_guard lock(call->mutex);
        call->ran = true;
        call->done.notify_all();
    });
    std::unique_lock lock(call->mutex);
    if (call->done.wait(lock, stop, [&] { return call->ran; }))
        return true;
    if (call->running) {
        call->done.wait(lock, [&] { return call->ran; });
        return true;
    }
    call->abandoned = true;
    return false;
}

} // namespace Core
