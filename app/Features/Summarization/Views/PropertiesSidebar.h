#pragma once

#include "Features/Summarization/Models/PropertiesSidebarModel.h"

#include <QWidget>

#include <memory>

class QToolButton;
class QVBoxLayout;
class Settings;

namespace Model {
class TranscribeJob;
}

namespace Summarization {

class Storage;

namespace Views {

// The side panel beside a job's summary: the model, provider and language
// set for summaries, the cached summary's words and compression, and the
// tokens its run used; "No summary generated yet" without one. It loads
// each time it comes on screen and whenever its model reloads. Its close
// button clears the job's flag.
class PropertiesSidebar : public QWidget {
    Q_OBJECT
public:
    // The shared summary store unless a test gives its own.
    PropertiesSidebar(std::shared_ptr<Model::TranscribeJob> job, ::Settings& settings, QWidget* parent = nullptr,
        Storage* storage = nullptr, QLocale locale = QLocale::system());

    PropertiesSidebarModel& model() const { return *m_model; }
    QToolButton* closeButton() const { return m_close; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    std::shared_ptr<Model::TranscribeJob> m_job;
    PropertiesSidebarModel* m_model;
    QToolButton* m_close;
    QVBoxLayout* m_sections;
    QWidget* m_content = nullptr;
};

} // namespace Views

} // namespace Summarization
