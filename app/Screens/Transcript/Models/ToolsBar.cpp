/*
 * Works out what the transcript tools bar shows, as plain functions of their arguments.
 * `Facts::of` takes a snapshot of the job, and `faceOf` turns that snapshot into switches and
 * texts with the help of the formatting functions. The language control is worked out separately
 * by `languageForm` from the speech model and the requested and detected languages. Neither result
 * is stored here, so a caller has to ask again after a change.
 */
#include "Screens/Transcript/Models/ToolsBar.h"

#include "Models/TrascribeJob/TranscribeJob.h"

#include "Sonari/VoiceModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace TranscriptView::ToolsBar {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ToolsView", text);
}

} // namespace

bool isRunning(Stage stage)
{
    // A stage may be neither running nor finished, as `Stage::none` is; `faceOf` then leaves
    // refresh, progress, cancel and the transcript tools off.
    return stage == Stage::transcripting || stage == Stage::transcoding || stage == Stage::detectingSpeakers;
}

bool isFinished(Stage stage)
{
    return stage == Stage::cancelled || stage == Stage::failed || stage == Stage::done;
}

Facts Facts::of(const Model::TranscribeJob& job)
{
    // Status and transcript are dereferenced unchecked, so the job must have both.
    const Model::TranscribeStatus& status = *job.status();
    Facts facts;
    facts.stage = status.stage();
    facts.isTranscribed = job.isTranscribed();
    facts.hasSegments = !job.transcript()->visibleSegments().isEmpty();
    facts.description = status.description();
    facts.progress = status.progress();
    facts.estimatedTimeRemaining = status.estimatedTimeRemaining();
    return facts;
}

Face faceOf(const Facts& facts)
{
    Face face;
    face.refreshEnabled = isFinished(facts.stage);
    // A failed job also needs segments, while a done or cancelled one needs only `isTranscribed`.
    face.togglesEnabled = facts.isTranscribed
        && (facts.stage == Stage::done || (facts.stage == Stage::failed && facts.hasSegments)
            || facts.stage == Stage::cancelled);
    face.progress = facts.progress;
    if (isRunning(facts.stage)) {
        face.showsProgress = true;
        face.description = facts.description;
        face.percent = percentText(facts.progress);
        // Transcoding shows its progress without an ETA, even when the status has an estimate.
        if ((facts.stage == Stage::transcripting || facts.stage == Stage::detectingSpeakers)
            && facts.estimatedTimeRemaining)
            face.eta = etaText(*facts.estimatedTimeRemaining);
    } else if (facts.stage == Stage::failed) {
        face.showsFailure = true;
        face.description = facts.description;
    }
    face.showsCancel = isRunning(facts.stage);
    face.showsTranscriptTools = isFinished(facts.stage) && facts.hasSegments;
    return face;
}

QString formatTimeRemaining(double seconds)
{
    // Toward zero; a value no int holds (or NaN) reads as no time at all.
    const double whole = std::trunc(seconds);
    // The range is tested before the cast because converting NaN, infinity or a value too large
    // for the integer type is undefined.
    const long long s = std::isfinite(whole) && std::abs(whole) < double(std::numeric_limits<int>::max())
        ? static_cast<long long>(whole)
        : 0;
    return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
}

QString percentText(double fraction)
{
    // The small allowance keeps 0.29 at 29 rather than 28.999….
    const double whole
        = std::isfinite(fraction) ? std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0 + 1e-9) : 0.0;
    // 0.999 becomes 99.9 and then 99, not 100. The finite test above makes NaN and infinity 0,
    // since NaN would pass through the clamp and could not be converted to an int.
    return tr("%1%").arg(int(whole));
}

QString etaText(double seconds)
{
    return tr("(ETA: %1)").arg(formatTimeRemaining(seconds));
}

QString refreshHelp()
{
    return tr("Re-run transcription with current settings");
}

QString speakersHelp(bool enabled)
{
    return enabled ? tr("Speakers") : tr("Speaker will be available after transcription is done");
}

QString propertiesHelp(bool enabled)
{
    return enabled ? tr("Properties") : tr("Properties will be available after transcription is done");
}

QString viewModeHelp(bool enabled)
{
    return enabled ? tr("Segments") : tr("Transcript");
}

QList<Sonari::VoiceLanguage> languageOptions(const Sonari::VoiceModel& model)
{
    // The order of the checks matters: a model that answers yes to both questions is offered all
    // languages.
    if (model.isMultiLingual())
        return Sonari::VoiceLanguage::allCases();
    if (model.isEnglishOnly())
        return {Sonari::VoiceLanguage::en};
    QList<Sonari::VoiceLanguage> options{Sonari::VoiceLanguage::auto_};
    for (const Sonari::VoiceLanguage language : model.supportedLanguages()) {
        // Drops repeats, and a second Auto if the model lists it among its own languages.
        if (!options.contains(language))
            options.append(language);
    }
    return options;
}

LanguageForm languageForm(
    const Sonari::VoiceModel& jobModel, Sonari::VoiceLanguage requested, Sonari::VoiceLanguage detected)
{
    LanguageForm form;
    // These models leave a choice, so the form keeps its enabled default; any other model falls
    // through to the fixed control below.
    if (jobModel.isMultiLingual() || jobModel.isLanguageLimited()) {
        form.options = languageOptions(jobModel);
        // Auto as the detected language means none was detected yet.
        form.shown = detected == Sonari::VoiceLanguage::auto_ ? requested : detected;
        // The help follows the requested language, not the shown one: with Auto requested and
        // English detected, the control shows English while the help still explains detection.
        form.help = requested == Sonari::VoiceLanguage::auto_ ? tr("Select language.") + QStringLiteral("\n\n")
                + tr("When choose Auto language detection, the app will use the first 30 sec to detect the "
                     "language. If there is music, silence or different languages this may cause incorrect "
                     "detection.")
                                                              : tr("Select language");
        return form;
    }
    form.singleLanguage = true;
    form.enabled = false;
    const QList<Sonari::VoiceLanguage> supported = jobModel.supportedLanguages();
    if (supported.isEmpty()) {
        // A model that names no language: nothing to fix the control on.
        form.options = {Sonari::VoiceLanguage::auto_};
        form.help = tr("Select language");
        return form;
    }
    // The model's first language is shown whatever was requested or detected, and it is the sole
    // option.
    form.shown = supported.first();
    form.options = {form.shown};
    form.help = tr("%1 supports only %2").arg(jobModel.name(), form.shown.rawValue());
    return form;
}

} // namespace TranscriptView::ToolsBar
