#include "Features/Summarization/Services/AutoSummaryRunner.h"

#include <mutex>

namespace Summarization {

namespace {

// No language-model summaries are made in this version, so no job is
// eligible.
class NoSummaryRunner final : public AutoSummaryRunner {
public:
    void runIfEligible(std::shared_ptr<Model::TranscribeJob>, ::Settings&) override { }
};

std::mutex sharedLock;
std::unique_ptr<AutoSummaryRunner>& sharedSlot()
{
    static std::unique_ptr<AutoSummaryRunner> slot;
    return slot;
}

} // namespace

AutoSummaryRunner& AutoSummaryRunner::shared()
{
    std::lock_guard lock(sharedLock);
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<NoSummaryRunner>();
    return *slot;
}

std::unique_ptr<AutoSummaryRunner> AutoSummaryRunner::replaceShared(std::unique_ptr<AutoSummaryRunner> replacement)
{
    std::lock_guard lock(sharedLock);
    auto previous = std::move(sharedSlot());
    sharedSlot() = std::move(replacement);
    return previous;
}

} // namespace Summarization
