#include "Screens/Main/Views/RecordingView/RecordingView.h"

#include "Features/Recording/RecordingSheetController.h"
#include "Features/Recording/Services/Manager.h"
#include "Features/Recording/SessionManager.h"
#include "Features/Recording/SystemAudioAppManager.h"
#include "Models/Settings/Settings.h"
#include "Features/Recording/Views/RecordButton/RecordButton.h"
#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Views/RecordingView/DevicesView.h"
#include "Screens/Main/Views/RecordingView/MicLevelView.h"
#include "Screens/Main/Views/RecordingView/RecordingSettingsView.h"
#include "Screens/Main/Views/RecordingView/SystemAudioAppPickerView.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Styles/StyledButton.h"
#include "Views/Styles/Symbols.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVariantAnimation>

using Recording::State;

namespace {

constexpr int meterEntryMs = 300;
constexpr int sheetWidth = 400;
constexpr int startOverIconSize = 22;

QFont buttonFont(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

// Start Over and Done: their own look while they take a press, the
// disabled look otherwise.
Styles::CustomRecordingButtonStyle recordingButton(Styles::RecordingButtonState state, int fontPixelSize)
{
    return {state, 70, 40, buttonFont(fontPixelSize)};
}

} // namespace

RecordingView::RecordingView(Model::Main& model, Recording::Manager& recorder, Services services, QWidget* parent)
    : QWidget(parent)
    , m_settings(services.settings)
    , m_recorder(recorder)
    , m_apps(std::make_unique<Recording::SystemAudioAppManager>(services.sound, QCoreApplication::applicationPid()))
{
    setObjectName(QStringLiteral("RecordingSheet"));
    setFixedWidth(sheetWidth);
    m_controller = std::make_unique<Recording::RecordingSheetController>(Recording::RecordingSheetController::Parts{
        recorder, m_settings, model, services.devices, nullptr, nullptr, services.hasScreenPermission});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("RecordingToolbar"));
    auto* top = new QHBoxLayout(m_toolbar);
    top->setContentsMargins(0, 0, 0, 0);
    m_devices = new DevicesView(*m_settings.general(), services.devices, services.inUse, m_toolbar);
    m_menu = new RecordingSettingsView(*m_settings.general(), m_toolbar);
    m_menu->setShowSettings(true);
    top->addWidget(m_devices);
    top->addWidget(m_menu);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(15, 8, 15, 0);
    head->addStretch(1);
    head->addWidget(m_toolbar);
    column->addLayout(head);

    auto* meters = new QVBoxLayout;
    meters->setContentsMargins(15, 10, 15, 0);
    meters->setSpacing(10);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("RecordingTitleField"));
    // A plain field on a softly outlined rounded box of the text colour.
    m_title->setStyleSheet(QStringLiteral("QLineEdit { background: palette(base); border: 1px solid rgba(142, 142, "
                                          "147, 51); border-radius: 5px; padding: 6px; }"));
    m_title->setPlaceholderText(tr("New Recording"));
    m_title->setAccessibleName(tr("New Recording"));
    m_title->setMaxLength(Recording::RecordingSheetController::maximumNameLength);
    meters->addWidget(m_title);
    m_time = new QLabel(this);
    QFont timeFont = m_time->font();
    timeFont.setPointSize(30);
    timeFont.setWeight(QFont::DemiBold);
    timeFont.setStyleHint(QFont::Monospace);
    m_time->setFont(timeFont);
    m_time->setAlignment(Qt::AlignCenter);
    meters->addWidget(m_time);
    m_systemMeter = new MicLevelView(
        {MicLevelView::AudioMeterType::systemAudio, true, {}}, recorder.systemLevelsListener(), this);
    m_micMeter = new MicLevelView({MicLevelView::AudioMeterType::microphone, true, {}}, recorder.micLevelsListener(), this);
    m_mutedMeter
        = new MicLevelView({MicLevelView::AudioMeterType::microphone, false, {}}, recorder.micLevelsListener(), this);
    for (MicLevelView* meter : {m_systemMeter, m_micMeter, m_mutedMeter})
        meters->addWidget(meter, 0, Qt::AlignHCenter);
    m_microphoneNotice = new QLabel(this);
    m_microphoneNotice->setObjectName(QStringLiteral("MicrophoneNotice"));
    m_microphoneNotice->setTextFormat(Qt::PlainText);
    m_microphoneNotice->setWordWrap(true);
    m_microphoneNotice->setAlignment(Qt::AlignCenter);
    SettingsRows::makeSecondary(m_microphoneNotice, 0.85);
    m_microphoneNotice->hide();
    meters->addWidget(m_microphoneNotice);
    column->addLayout(meters);
    m_systemMeter->hide();
    m_systemMeterEntry = new QVariantAnimation(this);
    m_systemMeterEntry->setDuration(meterEntryMs);
    m_systemMeterEntry->setEasingCurve(QEasingCurve::InOutQuad);
    m_systemMeterEntry->setStartValue(0.0);
    m_systemMeterEntry->setEndValue(1.0);
    connect(m_systemMeterEntry, &QVariantAnimation::valueChanged, m_systemMeter,
        [this](const QVariant& value) { m_systemMeter->setScale(value.toDouble()); });

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(15, 20, 15, 20);
    buttons->setSpacing(15);
    m_startOver
        = new Styles::StyledButton(recordingButton(Styles::RecordingButtonState::disabled, startOverIconSize), this);
    m_startOver->setObjectName(QStringLiteral("StartOverButton"));
    m_startOver->setAccessibleName(tr("Start Over"));
    m_startOver->setToolTip(tr("Start Over"));
    m_startOver->setIconSize(QSize(startOverIconSize, startOverIconSize));
    m_record = new RecordButton(this);
    m_record->setFixedSize(50, 50);
    m_done = new Styles::StyledButton(tr("Done"), recordingButton(Styles::RecordingButtonState::disabled, 15), this);
    m_done->setObjectName(QStringLiteral("DoneButton"));
    m_done->setShortcut(QKeySequence(Qt::Key_Return));
    buttons->addStretch(1);
    buttons->addWidget(m_startOver);
    buttons->addWidget(m_record);
    buttons->addWidget(m_done);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_settingsSection = new QWidget(this);
    m_settingsSection->setObjectName(QStringLiteral("RecordingSettingsSection"));
    auto* section = new QVBoxLayout(m_settingsSection);
    section->setContentsMargins(15, 15, 15, 15);
    section->setSpacing(8);
    m_systemAudio = new QCheckBox(tr("Record System Audio"), m_settingsSection);
    m_systemAudio->setObjectName(QStringLiteral("RecordSystemAudioToggle"));
    m_appPicker = new SystemAudioAppPickerView(*m_settings.general(), *m_apps, m_settingsSection);
    auto* row = new QHBoxLayout;
    row->addWidget(m_systemAudio);
    row->addStretch(1);
    row->addWidget(m_appPicker);
    section->addLayout(row);
    auto* caption = new QLabel(
        tr("Record audio from other system audio, including from applications like Zoom, Meet, Teams, etc."),
        m_settingsSection);
    caption->setWordWrap(true);
    SettingsRows::makeSecondary(caption, 0.85);
    section->addWidget(caption);
    m_mute = new QCheckBox(tr("Mute microphone"), m_settingsSection);
    section->addWidget(m_mute);
    column->addWidget(m_settingsSection);

    Recording::RecordingSheetController& sheet = *m_controller;
    connect(m_record, &RecordButton::isRecordingChanged, &sheet,
        [this](bool on) { if (!m_refreshing) m_controller->setRecordingLocal(on); });
    connect(m_startOver, &QAbstractButton::clicked, &sheet, &Recording::RecordingSheetController::startOver);
    connect(m_done, &QAbstractButton::clicked, &sheet, &Recording::RecordingSheetController::done);
    connect(m_title, &QLineEdit::textEdited, &sheet, &Recording::RecordingSheetController::setRecordingName);
    connect(m_systemAudio, &QCheckBox::toggled, &sheet, [this](bool on) {
        if (!m_refreshing)
            m_controller->setRecordSystemAudio(on);
    });
    connect(m_mute, &QCheckBox::toggled, &sheet, [this](bool on) {
        if (!m_refreshing)
            m_controller->setMuted(on);
    });
    connect(m_devices, &DevicesView::deviceChanged, &sheet, [this] {
        if (!m_refreshing && m_devices->device() != m_controller->selectedDevice())
            m_controller->setSelectedDevice(m_devices->device());
    });
    connect(m_menu, &RecordingSettingsView::showSettingsChanged, this, &RecordingView::refresh);
    connect(m_settings.general(), &SettingsSections::General::showRecordingTitleChanged, this, &RecordingView::refresh);
    connect(&sheet, &Recording::RecordingSheetController::changed, this, &RecordingView::refresh);
    connect(&sheet, &Recording::RecordingSheetController::dismissRequested, this, [this] { window()->close(); });
    refresh();
}

RecordingView::~RecordingView()
{
    delete m_toolbar;
}

QSize RecordingView::sizeHint() const
{
    QLayout* rows = layout();
    const int height = rows->hasHeightForWidth() ? rows->totalHeightForWidth(sheetWidth) : rows->totalSizeHint().height();
    return {sheetWidth, height};
}

QWidget* RecordingView::takeToolbar()
{
    if (m_toolbar->parentWidget() == this) {
        layout()->removeWidget(m_toolbar);
        if (QLayoutItem* head = layout()->itemAt(0); head && head->layout()) {
            head->layout()->removeWidget(m_toolbar);
            delete layout()->takeAt(0);
        }
        m_toolbar->setParent(nullptr);
    }
    return m_toolbar;
}

void RecordingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_controller->appear();
}

void RecordingView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_controller->disappear();
}

void RecordingView::refresh()
{
    const Recording::RecordingSheetController& sheet = *m_controller;
    m_refreshing = true;
    const State::Kind state = sheet.recordingState();
    const auto controls = sheet.controls();
    m_title->setVisible(m_settings.general()->showRecordingTitle());
    m_title->setEnabled(controls.title);
    if (m_title->text() != sheet.recordingName())
        m_title->setText(sheet.recordingName());
    const bool countdown = sheet.showsCountdown();
    m_time->setText(countdown ? QString::number(sheet.countdownValue()) : sheet.elapsedTime());
    m_time->setObjectName(countdown ? QStringLiteral("CountdownText") : QStringLiteral("ElapsedTimeText"));
    m_time->setAccessibleName(m_time->text());
    const bool muted = sheet.selectedDevice() == Recording::SessionManager::noMicrophone();
    showSystemMeter(sheet.recordSystemAudio());
    m_micMeter->setVisible(!muted);
    m_mutedMeter->setVisible(muted);
    for (MicLevelView* meter : {m_systemMeter, m_micMeter, m_mutedMeter})
        meter->setState(state);
    const QString notice = sheet.microphoneNotice();
    m_microphoneNotice->setText(notice);
    m_microphoneNotice->setAccessibleName(notice);
    m_microphoneNotice->setVisible(!notice.isEmpty());
    const bool takesPress = controls.startOverAndDone;
    m_startOver->setEnabled(takesPress);
    m_done->setEnabled(takesPress);
    const auto look = [takesPress](Styles::RecordingButtonState own) {
        return takesPress ? own : Styles::RecordingButtonState::disabled;
    };
    if (std::get<Styles::CustomRecordingButtonStyle>(m_startOver->buttonStyle()).state
            != look(Styles::RecordingButtonState::startOver)
        || m_startOver->icon().isNull()) {
        m_startOver->setButtonStyle(recordingButton(look(Styles::RecordingButtonState::startOver), startOverIconSize));
        m_done->setButtonStyle(recordingButton(look(Styles::RecordingButtonState::done), 15));
        // The arrow is red whenever it can be pressed.
        const QColor arrow = takesPress
            ? Styles::paint(Styles::PlatformColor::systemRed).resolve(Styles::appearanceOf(palette()), palette())
            : m_startOver->look().text.resolve(Styles::appearanceOf(palette()), palette());
        const QPixmap picture = Styles::tintedSymbol(
            QStringLiteral("arrow.uturn.left"), arrow, startOverIconSize, devicePixelRatioF(), style());
        m_startOver->setIcon(picture.isNull() ? Styles::symbolIcon(QStringLiteral("arrow.uturn.left"), style())
                                              : QIcon(picture));
    }
    m_record->setRecording(sheet.isRecordingLocal());
    m_record->setResumes(state == State::paused);
    m_record->setObjectName(state == State::recording ? QStringLiteral("PauseButton")
            : state == State::paused                  ? QStringLiteral("ResumeButton")
                                                      : QStringLiteral("SheetRecordButton"));
    if (m_toolbar) {
        m_devices->setState(state);
        if (m_devices->device() != sheet.selectedDevice() && sheet.selectedDevice().has_value())
            m_devices->setDevice(sheet.selectedDevice());
        m_settingsSection->setVisible(m_menu->showSettings());
    }
    m_systemAudio->setChecked(sheet.recordSystemAudio());
    m_systemAudio->setEnabled(controls.systemAudio);
    m_appPicker->setEnabled(controls.appMenuAndMute);
    m_mute->setChecked(sheet.isMuted());
    m_mute->setEnabled(controls.appMenuAndMute);
    m_refreshing = false;
    // The sheet is as tall as what it shows: shown or hidden rows resize
    // the frame too, never squeeze the rows or cut them off.
    adjustSize();
    if (QWidget* frame = window(); frame != this)
        frame->adjustSize();
}

void RecordingView::showSystemMeter(bool shown)
{
    if (!shown) {
        // It leaves at once.
        m_systemMeterEntry->stop();
        m_systemMeter->setScale(1);
        m_systemMeter->hide();
        return;
    }
    if (!m_systemMeter->isHidden())
        return;
    m_systemMeter->show();
    if (isVisible()) {
        m_systemMeter->setScale(0);
        m_systemMeterEntry->start();
    }
}
