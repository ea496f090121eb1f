#include "Features/Summarization/Services/AutoSummaryRunner.h"

#include "Core/SharedSlot.h"

namespace Summarization {

namespace {

// No language-model summaries are made in this version, so no job is
// eligible.
class NoSummaryRunner final : public AutoSummaryRunner {
public:
    void runIfEligible(std::shared_ptr<Model::TranscribeJob>, ::Settings&) override { }
};

Core::SharedSlot<AutoSummaryRunner, NoSummaryRunner>& sharedSlot()
{
    static Core::SharedSlot<AutoSummaryRunner, NoSummaryRunner> slot;
    return slot;
}

} // namespace

AutoSummaryRunner& AutoSummaryRunner::shared()
{
    return sharedSlot().get();
}

std::unique_ptr<AutoSummaryRunner> AutoSummaryRunner::replaceShared(std::unique_ptr<AutoSummaryRunner> replacement)
{
    return sharedSlot().replace(std::move(replacement));
}

} // namespace Summarization
