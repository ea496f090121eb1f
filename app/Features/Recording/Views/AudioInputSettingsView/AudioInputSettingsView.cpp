/*
 * Builds the microphone settings page and keeps its controls in step with the stored settings and
 * the connected devices. User choices are written to the settings, whose change signals lead back
 * to the methods that update the controls. Device changes come through a registered handler, which
 * refreshes the model, reconciles the stored choices and refills the fixed-microphone box. The
 * model holds the device snapshot that the rest of the page reads, so it has to be updated before
 * anything that calls allDevices().
 */
#include "Features/Recording/Views/AudioInputSettingsView/AudioInputSettingsView.h"

#include "Models/MicrophoneMode/PriorityListModel.h"
#include "Models/Settings/General.h"
#include "Features/Recording/Views/AudioInputSettingsView/PriorityListView.h"
#include "Features/Recording/Views/AudioInputSettingsView/PriorityMicrophoneRow.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Styles/PlatformColors.h"
#include "Views/Styles/Symbols.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>

using General = SettingsSections::General;

AudioInputSettingsView::AudioInputSettingsView(General& settings, const Devices& devices, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_devices(devices)
    , m_model(new PriorityListModel(settings, devices, this))
{
    setObjectName(QStringLiteral("AudioInputSettingsView"));
    QVBoxLayout* layout = SettingsRows::pageLayout(this);
    // The sections come before the connections and the first fill, because followMode(),
    // fillFixedBox() and attachRemoveButtons() use the widgets made here without checking for
    // null.
    layout->addWidget(makeModeSection());
    layout->addWidget(makeFixedSection());
    layout->addWidget(makePrioritySection());
    layout->addStretch(1);

    connect(&m_settings, &General::microphoneModeChanged, this, &AudioInputSettingsView::followMode);
    connect(&m_settings, &General::fixedMicrophoneIdChanged, this, &AudioInputSettingsView::selectFixed);
    // Connected before the first setConnected(), so that a rebuild announced by that call already
    // gets its remove buttons.
    connect(m_model, &PriorityListModel::rowsRebuilt, this, &AudioInputSettingsView::attachRemoveButtons);
    m_devicesToken = m_devices.addDevicesChangedHandler([this] { refreshDevices(); });
    m_model->setConnected(m_devices.all());
    // The constructor only displays the stored choices; reconciling them with the devices waits
    // for a device change or the first show.
    fillFixedBox();
    followMode();
}

AudioInputSettingsView::~AudioInputSettingsView()
{
    // The handler captures `this`, so it must not outlive the view. This also means the devices
    // object has to live longer than the page.
    m_devices.removeDevicesChangedHandler(m_devicesToken);
}

QWidget* AudioInputSettingsView::makeModeSection()
{
    auto* box = new QGroupBox(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(4);

    m_mode = new QComboBox(box);
    m_mode->setAccessibleName(tr("Microphone Mode"));
    // Each item carries its mode as an integer, so the handler below and followMode() go by that
    // value and not by the item's position or text.
    for (const MicrophoneMode mode : MicrophoneMode::allCases())
        m_mode->addItem(mode.rawValue(), int(MicrophoneMode::Case(mode)));
    // `activated` is sent for a choice by the user, not for setCurrentIndex(), so followMode()
    // does not write the mode back to the settings.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        m_settings.setMicrophoneMode(MicrophoneMode::Case(m_mode->itemData(index).toInt()));
    });
    auto* title = new QLabel(tr("Microphone Mode"), box);
    title->setBuddy(m_mode);
    auto* row = new QHBoxLayout;
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_mode);
    column->addLayout(row);

    // Symbol and name share one widget so that followMode() can hide both at once.
    m_defaultLine = new QWidget(box);
    auto* line = new QHBoxLayout(m_defaultLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* symbol = new QLabel(m_defaultLine);
    const QColor secondary = Styles::paint(Styles::PlatformColor::secondaryLabel)
                                 .resolve(Styles::appearanceOf(palette()), palette());
    symbol->setPixmap(
        Styles::tintedSymbol(QStringLiteral("mic.fill"), secondary, 11, devicePixelRatioF(), style()));
    m_defaultName = new QLabel(m_defaultLine);
    m_defaultName->setObjectName(QStringLiteral("DefaultDevice"));
    // Device names come from outside the program; plain text keeps one that contains markup from
    // being rendered as rich text.
    m_defaultName->setTextFormat(Qt::PlainText);
    SettingsRows::makeSecondary(m_defaultName);
    line->addWidget(symbol);
    line->addWidget(m_defaultName, 1);
    column->addWidget(m_defaultLine);
    return box;
}

QWidget* AudioInputSettingsView::makeFixedSection()
{
    auto* box = new QGroupBox(this);
    m_fixedSection = box;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(6, 4, 6, 4);
    m_fixed = new QComboBox(box);
    m_fixed->setAccessibleName(tr("Always use"));
    m_fixed->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_fixed, &QComboBox::activated, this,
        [this](int index) { m_settings.setFixedMicrophoneId(m_fixed->itemData(index).toString()); });
    auto* title = new QLabel(tr("Always use"), box);
    title->setBuddy(m_fixed);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_fixed);
    return box;
}

QWidget* AudioInputSettingsView::makePrioritySection()
{
    m_prioritySection = new QWidget(this);
    auto* column = new QVBoxLayout(m_prioritySection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* box = new QGroupBox(m_prioritySection);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 4, 0, 4);
    m_list = new PriorityListView(box);
    m_list->setAccessibleName(tr("Microphone priority"));
    m_list->setItemDelegate(new PriorityMicrophoneRow(m_list));
    m_list->setModel(m_model);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view only reports a drop. The model carries out the move, so the view never reorders
    // rows by itself.
    connect(m_list, &PriorityListView::rowDropped, m_model, &PriorityListModel::move);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_list->indexAt(position);
        if (!index.isValid())
            return;
        // rowMenu() gives null for an available row, and then nothing opens. exec() blocks until
        // the menu closes, so the pointer keeps the menu alive just long enough. The position is
        // relative to the viewport, hence the mapping through it.
        if (const std::unique_ptr<QMenu> menu = rowMenu(index.row()))
            menu->exec(m_list->viewport()->mapToGlobal(position));
    });
    boxLayout->addWidget(m_list);
    column->addWidget(box);

    auto* caption = new QLabel(
        tr("Drag microphones to your preferred order. The first available microphone will be used."),
        m_prioritySection);
    caption->setWordWrap(true);
    SettingsRows::makeSecondary(caption, 0.85);
    auto* reset = new QPushButton(tr("Reset priority list"), m_prioritySection);
    reset->setFlat(true);
    reset->setIcon(Styles::symbolIcon(QStringLiteral("arrow.counterclockwise.circle"), style()));
    connect(reset, &QPushButton::clicked, this, &AudioInputSettingsView::resetPriorityList);
    auto* row = new QHBoxLayout;
    row->addWidget(caption, 1, Qt::AlignTop);
    row->addWidget(reset, 0, Qt::AlignTop);
    column->addLayout(row);
    return m_prioritySection;
}

// Gives the model's latest snapshot, not a new query. The reference is to the model's own data, so
// copy it if it has to survive a later setConnected().
const PriorityList::DeviceList& AudioInputSettingsView::allDevices() const
{
    return m_model->connected();
}

void AudioInputSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example when a minimized window is
    // restored; only a show made by the application refreshes the page.
    if (event->spontaneous())
        return;
    refreshDevices();
    // Runs after the refresh because it fills the list from the snapshot that the refresh has just
    // stored.
    initializePriorityListIfNeeded();
}

void AudioInputSettingsView::refreshDevices()
{
    const PriorityList::DeviceList devices = m_devices.all();
    m_model->setConnected(devices);
    // Each part of the result is set only when that setting has to change, so a refresh that
    // alters nothing writes nothing and sets off no change signals.
    const PriorityList::Refresh refresh = PriorityList::reconcile(
        m_settings.microphoneMode(), m_settings.fixedMicrophoneId(), m_settings.prioritizedMicrophones(), devices);
    if (refresh.fixedMicrophoneId)
        m_settings.setFixedMicrophoneId(*refresh.fixedMicrophoneId);
    if (refresh.prioritizedMicrophones)
        m_settings.setPrioritizedMicrophones(*refresh.prioritizedMicrophones);
    // Filled after the settings are written, so the selected item is the replacement microphone if
    // one was just stored.
    fillFixedBox();
    followMode();
}

void AudioInputSettingsView::initializePriorityListIfNeeded()
{
    // initialList() decides whether there is anything to store; without a value the user's list is
    // left as it is.
    if (const auto list = PriorityList::initialList(m_settings.prioritizedMicrophones(), allDevices()))
        m_settings.setPrioritizedMicrophones(*list);
}

void AudioInputSettingsView::resetPriorityList()
{
    m_settings.setPrioritizedMicrophones(PriorityList::reset(allDevices()));
}

void AudioInputSettingsView::removeMicrophone(int row)
{
    m_model->remove(row);
}

QString AudioInputSettingsView::getCurrentMicrophoneId() const
{
    return m_model->currentMicrophoneId();
}

std::unique_ptr<QMenu> AudioInputSettingsView::rowMenu(int row)
{
    // The range test comes first so that isAvailable() is asked only about rows that exist. The
    // caller owns the returned menu, which has no parent.
    if (row < 0 || row >= m_model->rowCount() || m_model->isAvailable(row))
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    QAction* remove = menu->addAction(Styles::symbolIcon(QStringLiteral("trash"), style()), tr("Remove"));
    connect(remove, &QAction::triggered, this, [this, row] { removeMicrophone(row); });
    return menu;
}

void AudioInputSettingsView::followMode()
{
    const MicrophoneMode mode = m_settings.microphoneMode();
    {
        const QSignalBlocker blocker(m_mode);
        m_mode->setCurrentIndex(m_mode->findData(int(MicrophoneMode::Case(mode))));
    }
    const auto fallback = m_devices.defaultDevice();
    m_defaultName->setText(fallback ? fallback->localizedName : QString());
    // The name line needs both the system-default mode and an actual default device; with no
    // device the line disappears instead of showing an empty name.
    m_defaultLine->setVisible(mode == MicrophoneMode::systemDefault && fallback.has_value());
    m_fixedSection->setVisible(mode == MicrophoneMode::fixedMicrophone);
    m_prioritySection->setVisible(mode == MicrophoneMode::priorityList);
}

void AudioInputSettingsView::fillFixedBox()
{
    // clear() and the first addItem() both change the current index, and the blocker keeps those
    // passing states from being signalled. selectFixed() adds its own blocker, which on leaving
    // restores the blocked state it found, so signals stay off until this method ends.
    const QSignalBlocker blocker(m_fixed);
    m_fixed->clear();
    for (const Devices::Device& device : allDevices())
        m_fixed->addItem(device.localizedName, device.uniqueId);
    selectFixed();
}

void AudioInputSettingsView::selectFixed()
{
    // A fixed id of no connected device shows no choice.
    const QSignalBlocker blocker(m_fixed);
    // findData() returns -1 for an id that is not in the box, and index -1 leaves the box without
    // a selection. With ids "a" and "b" listed, a stored "b" selects index 1 and a stored "c"
    // selects none.
    m_fixed->setCurrentIndex(m_fixed->findData(m_settings.fixedMicrophoneId()));
}

// Runs whenever the model reports rebuilt rows. Opening a persistent editor makes the delegate
// create the button, which indexWidget() then hands back for connecting. Each button captures its
// row number, so the connections hold for the row order of this rebuild.
void AudioInputSettingsView::attachRemoveButtons()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->isAvailable(row))
            continue;
        const QModelIndex index = m_model->index(row);
        m_list->openPersistentEditor(index);
        if (auto* button = qobject_cast<QToolButton*>(m_list->indexWidget(index)))
            connect(button, &QToolButton::clicked, this, [this, row] { removeMicrophone(row); });
    }
    // The list's size hint is the sum of its row heights, so the layout must be told to ask for it
    // again.
    m_list->updateGeometry();
}
