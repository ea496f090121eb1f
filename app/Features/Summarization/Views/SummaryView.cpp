#include "Features/Summarization/Views/SummaryView.h"

#include <utility>

namespace Summarization {

namespace {

SummaryView::Maker& installed()
{
    static SummaryView::Maker maker;
    return maker;
}

} // namespace

bool SummaryView::isRegistered()
{
    return bool(installed());
}

QWidget* SummaryView::make(const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent)
{
    return installed() ? installed()(job, parent) : nullptr;
}

SummaryView::Maker SummaryView::registerMaker(Maker maker)
{
    return std::exchange(installed(), std::move(maker));
}

} // namespace Summarization
