#include "Screens/Main/Views/RecordingView/DevicesView.h"

#include "Features/Recording/SessionManager.h"
#include "Features/Recording/SheetIndicators.h"
#include "Models/Settings/General.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/CoreAudio/Devices.h"

#include <QActionGroup>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace Indicators = Recording::SheetIndicators;

DevicesView::DevicesView(SettingsSections::General& settings, const Devices& devices, InUse inUse, QWidget* parent)
    : QToolButton(parent)
    , m_settings(settings)
    , m_devices(devices)
    , m_inUse(std::move(inUse))
    , m_group(new QActionGroup(this))
{
    setObjectName(QStringLiteral("MicrophoneMenu"));
    setAccessibleDescription(tr("Select Microphone:"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMenu(new QMenu(this));
    // The list of who uses which device is read when the menu opens.
    connect(menu(), &QMenu::aboutToShow, this, &DevicesView::rebuildMenu);
    m_devicesToken = m_devices.addDevicesChangedHandler([this] { followDevice(); });
    followDevice();
}

DevicesView::~DevicesView()
{
    m_devices.removeDevicesChangedHandler(m_devicesToken);
}

void DevicesView::showEvent(QShowEvent* event)
{
    QToolButton::showEvent(event);
    takeDeviceList();
}

void DevicesView::takeDeviceList()
{
    m_allDevices.clear();
    for (const Devices::Device& device : m_devices.all())
        m_allDevices.append(device.uniqueId);
    // The first fill is no choice of the user's: nothing is sent.
    if (!m_device) {
        m_device = m_settings.effectiveMicrophoneId(m_devices);
        followDevice();
        Q_EMIT deviceChanged();
    }
    rebuildMenu();
}

void DevicesView::setDevice(std::optional<QString> device)
{
    if (device == m_device)
        return;
    const bool chosenBefore = m_device.has_value();
    m_device = std::move(device);
    if (chosenBefore)
        Analytics::instance().track(QStringLiteral("App_micRecodring_Device_changed"));
    followDevice();
    // Marked in place: the menu may be handling one of its own items.
    for (QAction* item : m_group->actions())
        item->setChecked(item->data().toString() == m_device);
    Q_EMIT deviceChanged();
}

void DevicesView::setState(Recording::State::Kind state)
{
    m_state = state;
    followDevice();
}

int DevicesView::caretWidth() const
{
    return style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
}

QSize DevicesView::sizeHint() const
{
    // The style keeps no room for the caret of a button whose menu opens on
    // a press, and draws it over the end of the text.
    const QSize plain = QToolButton::sizeHint();
    return {plain.width() + 2 * caretWidth(), plain.height()};
}

void DevicesView::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const int caret = caretWidth();
    // The frame over the whole button, the name left of the caret, the
    // caret at the end.
    QStyleOptionToolButton frame = option;
    frame.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
    frame.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, frame);
    QStyleOptionToolButton label = option;
    label.rect = option.rect.adjusted(caret / 2, 0, -3 * caret / 2, 0);
    painter.drawControl(QStyle::CE_ToolButtonLabel, label);
    QStyleOption arrow = option;
    arrow.rect = QRect(option.rect.right() - 3 * caret / 2, option.rect.top(), caret, option.rect.height());
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}

QString DevicesView::selectedMicName() const
{
    return Indicators::selectedMicName(m_device, m_devices);
}

void DevicesView::followDevice()
{
    setText(selectedMicName());
    setAccessibleName(selectedMicName());
    if (m_device == Recording::SessionManager::noMicrophone())
        hide();
    else if (parentWidget())
        show();
    const bool running = m_state == Recording::State::recording || m_state == Recording::State::paused;
    setEnabled(!running);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(fade);
    }
    fade->setOpacity(running ? 0.5 : 1.0);
}

void DevicesView::rebuildMenu()
{
    QMenu* items = menu();
    items->clear();
    if (m_allDevices.isEmpty()) {
        QAction* none = items->addAction(tr("No microphones available"));
        none->setEnabled(false);
        return;
    }
    const QList<Devices::Device> connected = m_devices.all();
    const QHash<QString, bool> inUse = m_inUse ? m_inUse() : QHash<QString, bool>();
    for (const QString& id : std::as_const(m_allDevices)) {
        const auto device = std::find_if(
            connected.cbegin(), connected.cend(), [&](const Devices::Device& d) { return d.uniqueId == id; });
        if (device == connected.cend())
            continue;
        QAction* item = items->addAction(Indicators::deviceItemText(device->localizedName, inUse.value(id, false)));
        item->setCheckable(true);
        item->setData(id);
        item->setChecked(m_device == id);
        m_group->addAction(item);
        connect(item, &QAction::triggered, this, [this, id] { setDevice(id); });
    }
}
