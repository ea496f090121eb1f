/*
 * Runs the in-place editing of a job's title and the request for a generated one, on top of two
 * replaceable operations, rename and generate. Typed text is held in `m_editedTitle` until
 * `saveTitle` passes it on, while the title itself is read from the `JobName` each time. Both
 * operations finish later through futures, whose handlers update the flags here and emit
 * `changed`. Generation ends in the same rename operation as a typed title.
 */
#include "Screens/Transcript/Models/TitleEditing.h"

#include "Core/Error.h"
#include "Features/TitleGeneration/Services/Service.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/JobName.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/AsyncUtils/AsyncUtils.h"

namespace TranscriptView {

// The operations hold the job weakly and watch the settings through a `QPointer`, so neither is
// kept alive by them; once either is gone, the operation that needs it answers with a failed
// future. The job's id and store are copied in, so generating does not need the job itself.
TitleEditing::TitleEditing(const std::shared_ptr<Model::TranscribeJob>& job, const Settings& settings, QObject* parent)
    : TitleEditing(
        job->name(),
        [weak = std::weak_ptr(job)](const QString& name) {
            if (const auto job = weak.lock())
                return job->rename(name);
            return QtFuture::makeExceptionalFuture(
                std::make_exception_ptr(Core::Error(tr("The job is no longer open."))));
        },
        [id = job->id(), store = job->store(), settings = QPointer<const Settings>(&settings)] {
            if (!settings) {
                return QtFuture::makeExceptionalFuture<QString>(
                    std::make_exception_ptr(Core::Error(tr("Cannot generate title: the settings are gone."))));
            }
            return TitleGeneration::Service::generateInBackground(id, store, *settings);
        },
        parent)
{
}

TitleEditing::TitleEditing(Model::JobName* name, Rename rename, Generate generate, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_rename(std::move(rename))
    , m_generate(std::move(generate))
{
    if (m_name)
        connect(m_name, &Model::JobName::titleChanged, this, &TitleEditing::titleChanged);
}

QString TitleEditing::title() const
{
    return m_name ? m_name->title() : QString();
}

void TitleEditing::startEditing()
{
    // Editing starts from the current title, so text left from an earlier cancelled edit does not
    // come back.
    m_editedTitle = title();
    m_showError = false;
    m_isEditing = true;
    Q_EMIT changed();
}

void TitleEditing::cancelEditing()
{
    m_isEditing = false;
    m_showError = false;
    Q_EMIT changed();
}

void TitleEditing::saveTitle()
{
    const QString trimmed = m_editedTitle.trimmed();
    // The comparison uses the trimmed text: "  Talk " against the title "Talk" ends editing
    // without a rename.
    if (trimmed.isEmpty() || trimmed == title()) {
        cancelEditing();
        return;
    }
    // The rename may finish after this object is gone, so the handlers check `self` before they
    // touch it.
    QPointer<TitleEditing> self(this);
    m_rename(trimmed)
        .then(this,
            [self] {
                if (!self)
                    return;
                self->m_showError = false;
                self->endEditing();
            })
        .onFailed(this, [self](const std::exception&) {
            if (!self)
                return;
            // The typed text is dropped for the title still in force. Editing ends after a failure
            // too, with `m_showError` left set, which is why `endEditing` does not clear that flag
            // as `cancelEditing` does.
            self->m_editedTitle = self->title();
            self->m_errorMessage = tr("Unable to rename: ") + AsyncUtils::failureText(std::current_exception());
            self->m_showError = true;
            self->endEditing();
        });
}

void TitleEditing::endEditing()
{
    m_isEditing = false;
    Q_EMIT changed();
}

void TitleEditing::generateTitle()
{
    // One request at a time: a second call while one is pending does nothing.
    if (m_isGeneratingTitle)
        return;
    m_isGeneratingTitle = true;
    Q_EMIT changed();
    QPointer<TitleEditing> self(this);
    // The continuation gets its own copy, so renaming to the answer does not reach into this
    // object.
    const Rename rename = m_rename;
    // `unwrap` flattens the future of a future that the rename step returns. Success is therefore
    // reported only after the rename has finished, and a failure of either step lands in the one
    // handler below.
    m_generate()
        .then(this, [rename](const QString& title) { return rename(title); })
        .unwrap()
        .then(this,
            [self] {
                if (!self)
                    return;
                self->m_isGeneratingTitle = false;
                Q_EMIT self->changed();
                Analytics::instance().track(QStringLiteral("App_PropertiesSidebar_generateAITitle_success"));
            })
        .onFailed(this, [self](const std::exception&) {
            if (!self)
                return;
            // The flag is cleared before the signals, so a listener that reacts by calling
            // `generateTitle` again is not turned away.
            self->m_isGeneratingTitle = false;
            Q_EMIT self->changed();
            Q_EMIT self->generationFailed(AsyncUtils::failureText(std::current_exception()));
        });
}

void TitleEditing::acknowledgeGenerationFailure(const QString& message)
{
    Analytics::instance().track(
        QStringLiteral("App_PropertiesSidebar_generateAITitle_failed"), {{QStringLiteral("error"), message}});
}

} // namespace TranscriptView
