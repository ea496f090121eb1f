#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class Settings;

namespace Model {
class JobName;
class TranscribeJob;
} // namespace Model

namespace TranscriptView {

// The title section of the properties sidebar without its widgets: editing
// the job's title in place, renaming it, and asking the title service for a
// title. Main thread.
class TitleEditing : public QObject {
    Q_OBJECT

public:
    using Rename = std::function<QFuture<void>(const QString& name)>;
    using Generate = std::function<QFuture<QString>()>;

    // Renames through the job and asks the shared title service with the
    // job's id, store and `settings`.
    TitleEditing(const std::shared_ptr<Model::TranscribeJob>& job, const Settings& settings, QObject* parent = nullptr);
    // Tests give their own operations.
    TitleEditing(Model::JobName* name, Rename rename, Generate generate, QObject* parent = nullptr);

    QString title() const;
    bool isEditing() const { return m_isEditing; }
    const QString& editedTitle() const { return m_editedTitle; }
    void setEditedTitle(const QString& text) { m_editedTitle = text; }
    bool showError() const { return m_showError; }
    const QString& errorMessage() const { return m_errorMessage; }
    bool isGeneratingTitle() const { return m_isGeneratingTitle; }

    void startEditing();
    void cancelEditing();
    // Renames to the trimmed text; an empty or unchanged text only ends
    // editing. Editing ends when the rename has finished.
    void saveTitle();
    // Asks the title service, then renames to its answer. A failure is told
    // by `generationFailed`; the failure signal follows the user's
    // acknowledgement.
    void generateTitle();
    void acknowledgeGenerationFailure(const QString& message);

Q_SIGNALS:
    void changed();
    void titleChanged();
    void generationFailed(const QString& message);

private:
    void endEditing();

    QPointer<Model::JobName> m_name;
    Rename m_rename;
    Generate m_generate;
    bool m_isEditing = false;
    QString m_editedTitle;
    bool m_showError = false;
    QString m_errorMessage;
    bool m_isGeneratingTitle = false;
};

} // namespace TranscriptView
