#include "OrvantaApp/QuitSequence.h"

#include <QLoggingCategory>

#include <exception>

namespace {
Q_LOGGING_CATEGORY(lcQuit, "orvanta.Quit")
}

void QuitSequence::add(QString name, Step step)
{
    m_steps.emplace_back(std::move(name), std::move(step));
}

bool QuitSequence::run()
{
    if (m_ran)
        return false;
    m_ran = true;
    for (const auto& [name, step] : m_steps) {
        qCInfo(lcQuit, "Quit step: %s", qUtf8Printable(name));
        try {
            step();
        } catch (const std::exception& error) {
            qCWarning(lcQuit, "Quit step %s failed: %s", qUtf8Printable(name), error.what());
        } catch (...) {
            qCWarning(lcQuit, "Quit step %s failed", qUtf8Printable(name));
        }
    }
    return true;
}

QStringList QuitSequence::stepNames() const
{
    QStringList names;
    for (const auto& step : m_steps)
        names.append(step.first);
    return names;
}
