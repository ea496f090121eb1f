#include "Models/Transcriber/AfterRunStep.h"

#include <mutex>

namespace {

struct SharedSteps {
    std::mutex lock;
    std::shared_ptr<const AfterRunSteps> steps = std::make_shared<const AfterRunSteps>();
};

SharedSteps& sharedSteps()
{
    static SharedSteps shared;
    return shared;
}

} // namespace

std::shared_ptr<const AfterRunSteps> AfterRunSteps::shared()
{
    SharedSteps& shared = sharedSteps();
    std::lock_guard lock(shared.lock);
    return shared.steps;
}

void AfterRunSteps::setShared(AfterRunSteps steps)
{
    auto replacement = std::make_shared<const AfterRunSteps>(std::move(steps));
    SharedSteps& shared = sharedSteps();
    std::lock_guard lock(shared.lock);
    shared.steps = std::move(replacement);
}
