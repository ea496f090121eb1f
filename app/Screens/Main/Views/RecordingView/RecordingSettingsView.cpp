#include "Screens/Main/Views/RecordingView/RecordingSettingsView.h"

#include "Models/Settings/General.h"
#include "Views/Styles/Symbols.h"

#include <QMenu>

namespace {

using General = SettingsSections::General;

// A check item showing one flag of the section and storing each change.
// Without an icon: a menu draws an item's icon where its check mark goes,
// and the mark is what tells the flag.
void addOption(QMenu& menu, const QString& title, General& settings, bool (General::*get)() const,
    void (General::*set)(bool), void (General::*changed)())
{
    QAction* option = menu.addAction(title);
    option->setCheckable(true);
    option->setChecked((settings.*get)());
    QObject::connect(option, &QAction::toggled, &settings, [&settings, set, get](bool on) {
        if ((settings.*get)() != on)
            (settings.*set)(on);
    });
    QObject::connect(&settings, changed, option, [option, &settings, get] { option->setChecked((settings.*get)()); });
}

} // namespace

RecordingSettingsView::RecordingSettingsView(General& settings, QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("RecordingSettings"));
    setAccessibleName(tr("Settings"));
    setToolTip(tr("Settings"));
    setIcon(Styles::symbolIcon(QStringLiteral("ellipsis.circle"), style()));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    auto* menu = new QMenu(this);
    addOption(*menu, tr("Show Title"), settings, &General::showRecordingTitle,
        &General::setShowRecordingTitle, &General::showRecordingTitleChanged);
    addOption(*menu, tr("3 Seconds Countdown"), settings, &General::enableCountdown,
        &General::setEnableCountdown, &General::enableCountdownChanged);
    addOption(*menu, tr("Transcribe After Recording"), settings, &General::autoTranscribeAfterRecording,
        &General::setAutoTranscribeAfterRecording, &General::autoTranscribeAfterRecordingChanged);
    menu->addSeparator();
    m_showSettings = menu->addAction(tr("Show settings"));
    m_showSettings->setCheckable(true);
    connect(m_showSettings, &QAction::toggled, this, &RecordingSettingsView::showSettingsChanged);
    setMenu(menu);
}

bool RecordingSettingsView::showSettings() const
{
    return m_showSettings->isChecked();
}

void RecordingSettingsView::setShowSettings(bool shown)
{
    m_showSettings->setChecked(shown);
}
