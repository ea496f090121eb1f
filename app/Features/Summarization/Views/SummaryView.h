#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace Model {
class TranscribeJob;
}

namespace Summarization {

// The summary pane of a job. The summarization views install their maker;
// while none is installed the transcript screen has no summary mode to offer.
class SummaryView {
public:
    using Maker = std::function<QWidget*(const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent)>;

    static bool isRegistered();
    // The pane for `job`, or none while no maker is installed.
    static QWidget* make(const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent);
    // Installs `maker` (an empty one removes it) and answers the previous one.
    static Maker registerMaker(Maker maker);
};

} // namespace Summarization
