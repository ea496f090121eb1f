#include "Features/Recording/SheetIndicators.h"

#include "Features/Recording/SessionManager.h"
#include "Features/Recording/Services/Manager.h"
#include "Utilities/CoreAudio/Devices.h"

#include <QCoreApplication>

namespace Recording::SheetIndicators {

QList<bool> litSegments(int level, State::Kind state)
{
    QList<bool> lit(meterSegments, false);
    if (state != State::recording)
        return lit;
    for (int segment = 1; segment <= meterSegments; ++segment)
        lit[segment - 1] = level >= segment;
    return lit;
}

QString systemDefault()
{
    return QStringLiteral("SYSTEM_DEFAULT");
}

QString selectedMicName(const std::optional<QString>& device, const Devices& devices)
{
    const QString none = QCoreApplication::translate("RecordingSheet", "No microphone");
    if (!device || *device == SessionManager::noMicrophone())
        return none;
    // The one a recording would take, so the label never names a
    // microphone that is not connected.
    const auto recorded = Session::microphoneFor(devices, *device);
    return recorded ? recorded->localizedName : none;
}

QString deviceItemText(const QString& name, bool inUse)
{
    QString text = name;
    // Menu texts take "&" as a shortcut mark.
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    if (inUse)
        text += QCoreApplication::translate("RecordingSheet", " (in use)");
    return text;
}

QString lostMicrophoneNotice(const Manager& recorder)
{
    const auto lost = recorder.lostMicrophone();
    if (!lost)
        return {};
    if (const auto now = recorder.recordingMicrophone())
        return QCoreApplication::translate("RecordingSheet", "%1 was disconnected: recording from %2 now.")
            .arg(lost->localizedName, now->localizedName);
    return QCoreApplication::translate("RecordingSheet", "%1 was disconnected: the recording goes on without a microphone.")
        .arg(lost->localizedName);
}

} // namespace Recording::SheetIndicators
