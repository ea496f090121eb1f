#include "Views/Components/MicrophonePickerView/MicrophonePickerView.h"

#include "Models/Settings/General.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/CoreAudio/Devices.h"

#include <QActionGroup>

namespace {

// Menu texts take "&" as a shortcut mark; a device name is shown as it is.
QString plainMenuText(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

MicrophonePickerView::MicrophonePickerView(
    SettingsSections::General& settings, const Devices& devices, InUse inUse, QWidget* parent)
    : QMenu(tr("Input device"), parent)
    , m_settings(settings)
    , m_devices(devices)
    , m_inUse(std::move(inUse))
    , m_group(new QActionGroup(this))
    , m_fixedMicrophoneId(settings.fixedMicrophoneId())
{
    setObjectName(QStringLiteral("MicrophonePicker"));
    m_group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    m_devicesToken = m_devices.addDevicesChangedHandler([this] { updateDeviceList(); });
    // Opening shows who uses which device now; the sound server tells no
    // menu when that changes.
    connect(this, &QMenu::aboutToShow, this, &MicrophonePickerView::rebuild);
    for (auto changed : {&SettingsSections::General::microphoneModeChanged,
             &SettingsSections::General::prioritizedMicrophonesDataChanged})
        connect(&m_settings, changed, this, &MicrophonePickerView::updateSelection);
    connect(&m_settings, &SettingsSections::General::fixedMicrophoneIdChanged, this,
        &MicrophonePickerView::followFixedMicrophone);
    updateDeviceList();
}

MicrophonePickerView::~MicrophonePickerView()
{
    m_devices.removeDevicesChangedHandler(m_devicesToken);
}

void MicrophonePickerView::updateDeviceList()
{
    m_allDevices.clear();
    for (const Devices::Device& device : m_devices.all())
        m_allDevices.append(device.uniqueId);
    rebuild();
}

void MicrophonePickerView::rebuild()
{
    clear();
    if (m_allDevices.isEmpty()) {
        QAction* none = addAction(tr("No microphones available"));
        none->setCheckable(true);
        none->setEnabled(false);
        none->setData(QString());
        m_group->addAction(none);
    }
    addSeparator();
    // A device gone since the list was taken gets no item.
    const QList<Devices::Device> connected = m_devices.all();
    const QHash<QString, bool> inUse = m_inUse ? m_inUse() : QHash<QString, bool>();
    for (const QString& id : std::as_const(m_allDevices)) {
        const auto device = std::find_if(
            connected.cbegin(), connected.cend(), [&](const Devices::Device& d) { return d.uniqueId == id; });
        if (device == connected.cend())
            continue;
        QString text = plainMenuText(device->localizedName);
        if (inUse.value(id, false))
            text += tr(" (in use)");
        QAction* item = addAction(text);
        item->setCheckable(true);
        item->setData(id);
        m_group->addAction(item);
        connect(item, &QAction::triggered, this, [this, id] { choose(id); });
    }
    updateSelection();
}

void MicrophonePickerView::updateSelection()
{
    const QString current = m_settings.effectiveMicrophoneId(m_devices);
    const QList<QAction*> items = m_group->actions();
    for (QAction* item : items) {
        if (item->data().toString() == current) {
            item->setChecked(true);
            return;
        }
    }
    // The mode selects no listed device: nothing is checked.
    if (QAction* checked = m_group->checkedAction())
        checked->setChecked(false);
}

void MicrophonePickerView::choose(const QString& uniqueId)
{
    // Both on every choice, also of the microphone already chosen.
    m_settings.setMicrophoneMode(MicrophoneMode::fixedMicrophone);
    m_settings.setFixedMicrophoneId(uniqueId);
}

void MicrophonePickerView::followFixedMicrophone()
{
    const QString fixedId = m_settings.fixedMicrophoneId();
    if (fixedId != m_fixedMicrophoneId) {
        m_fixedMicrophoneId = fixedId;
        Analytics::instance().track(QStringLiteral("App_Settings_PreferredMicrophone_changed"));
    }
    updateSelection();
}
