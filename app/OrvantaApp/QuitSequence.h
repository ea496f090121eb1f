#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// The one orderly way out of the application, whichever road leads there
// (either Quit, the last window, a termination signal, a restart): its
// steps run once, in the order they were added, each logged as it starts.
// A step that throws is logged and the next one runs. Main thread.
class QuitSequence {
public:
    using Step = std::function<void()>;

    void add(QString name, Step step);

    // Runs the steps; false when they ran before (nothing is done then).
    bool run();
    bool hasRun() const { return m_ran; }

    QStringList stepNames() const;

private:
    std::vector<std::pair<QString, Step>> m_steps;
    bool m_ran = false;
};
