/*
 * Builds the General settings page as a column of sections, each putting its rows on the shared
 * General object. Most switches are tied to a getter, a setter and a change signal through
 * boundSwitch, while the view radios and the folder row do the same by hand: input calls a setter,
 * and the signal refreshes what is shown. GeneralView discards all sections and builds new ones
 * whenever Settings reports generalChanged, so a section must not outlive the General it was
 * given.
 */
#include "Screens/Settings/Views/GeneralView.h"

#include "Features/Permissions/Models/Permissions.h"
#include "Features/Permissions/Views/MainView.h"
#include "Models/Settings/Settings.h"
#include "Screens/Settings/Models/RecordingsFolderSize.h"
#include "Services/UpdateManager/UpdateManager.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/LaunchAtLogin/LaunchAtLoginManager.h"
#include "Views/Components/Sheet.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Styles/Symbols.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

using SettingsSections::General;

namespace {

QPushButton* textButton(const QString& title)
{
    auto* button = new QPushButton(title);
    button->setContentsMargins(4, 4, 4, 4);
    return button;
}

} // namespace

GeneralView::GeneralView(Settings& settings, UpdateManager& updates, std::function<void()> restart, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_updates(updates)
    , m_restart(std::move(restart))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    connect(&settings, &Settings::generalChanged, this, &GeneralView::build);
}

// The sections keep references to the General they were made with, so after generalChanged they
// are replaced as a whole rather than refreshed. Deleting the old content also ends its widgets'
// connections. On the first call m_content has to be null, which delete ignores. The pointer from
// general() is dereferenced unchecked and must not be null.
void GeneralView::build()
{
    delete m_content;
    m_content = new QWidget;
    QVBoxLayout* column = SettingsRows::pageLayout(m_content);
    General& general = *m_settings.general();
    column->addWidget(new GeneralSections::ApplicationSection(general, m_updates));
    column->addWidget(new GeneralSections::BehaviourSection(general));
    column->addWidget(new GeneralSections::RecordingSection(general));
    column->addWidget(new GeneralSections::PermissionsSection(m_restart));
    column->addWidget(new GeneralSections::AnalyticsSection(general));
    column->addStretch();
    layout()->addWidget(m_content);
}

namespace GeneralSections {

// m_launchAtLogin starts as the stored setting, so opening the page does not touch the login item;
// only a later change does.
ApplicationSection::ApplicationSection(General& general, UpdateManager& updates, QWidget* parent)
    : QWidget(parent)
    , m_general(general)
    , m_launchAtLogin(general.launchAtLogin())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsRows::Section(tr("Application"));
    layout->addWidget(section);

    QPushButton* check = textButton(tr("Check for Updates"));
    check->setObjectName(QStringLiteral("checkForUpdates"));
    check->setEnabled(updates.canCheckForUpdates());
    // The button is the context of this connection, so the lambda, which holds a pointer to it,
    // goes away with it when the page is rebuilt while updates lives on.
    connect(&updates, &UpdateManager::canCheckForUpdatesChanged, check,
        [check, &updates] { check->setEnabled(updates.canCheckForUpdates()); });
    connect(check, &QPushButton::clicked, &updates, [&updates] { updates.checkForUpdates(); });
    section->addRow(SettingsRows::row(tr("Update application"), {}, check));

    section->addRow(SettingsRows::row(tr("Launch on login"), tr("Launches the app automatically when you log in"),
        SettingsRows::boundSwitch(tr("Launch on login"), general, &General::launchAtLogin, &General::setLaunchAtLogin,
            &General::launchAtLoginChanged)));
    // A second listener beside the switch: the switch deals with the setting, and this one carries
    // a change over to the login item, whichever code made it.
    connect(&general, &General::launchAtLoginChanged, this, &ApplicationSection::reconcileLoginItem);

    section->addRow(SettingsRows::row(tr("Always on top"), tr("Keeps the app on top of other applications"),
        SettingsRows::boundSwitch(tr("Keep window always on top"), general, &General::alwaysOnTop,
            &General::setAlwaysOnTop, &General::alwaysOnTopChanged)));
    section->addRow(
        SettingsRows::row(tr("Show in system tray"), tr("Shows the app in the system tray for quick access"),
            SettingsRows::boundSwitch(tr("Show in system tray"), general, &General::menubarEnabled,
                &General::setMenubarEnabled, &General::menubarEnabledChanged)));
}

// Applies a changed setting to the system. If the page opened with false and the switch is turned
// on, wanted is true and differs from m_launchAtLogin; the new value is remembered and, if the app
// is not registered yet, setEnabled(true) is called. A repeated signal with the same value returns
// early.
void ApplicationSection::reconcileLoginItem()
{
    const bool wanted = m_general.launchAtLogin();
    if (wanted == m_launchAtLogin)
        return;
    // Remembered before the system call, so a signal arriving during that call finds nothing left
    // to do.
    m_launchAtLogin = wanted;
    // The login item may already be as wanted, and is then left untouched.
    if (LaunchAtLoginManager::isRegistered() != wanted)
        LaunchAtLoginManager::setEnabled(wanted);
}

BehaviourSection::BehaviourSection(General& general, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsRows::Section(tr("Behavior"));
    layout->addWidget(section);

    auto* choices = new QWidget;
    auto* radios = new QHBoxLayout(choices);
    radios->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(choices);
    // The first text is translated for display; the second is the stored value and must stay the
    // same in every language.
    const std::pair<QString, QString> options[] = {
        {tr("Plain"), QStringLiteral("transcript")},
        {tr("Segments"), QStringLiteral("segments")},
    };
    for (const auto& [title, value] : options) {
        auto* radio = new QRadioButton(title);
        // Carries the stored value on the button, so that showPresentation can match it without
        // relying on the translated title.
        radio->setProperty("presentation", value);
        group->addButton(radio);
        radios->addWidget(radio);
        // Going from Plain to Segments makes both radios emit toggled, one with false and one with
        // true; acting on true alone writes "segments" once. The value is captured by copy because
        // the options array is gone when the constructor returns.
        connect(radio, &QRadioButton::toggled, &general, [&general, value = value](bool on) {
            if (on)
                general.setPresentation(value);
        });
    }
    // A stored value that is neither choice marks neither.
    const auto showPresentation = [group, &general] {
        // An exclusive group refuses to uncheck its checked button. Lifting that for a moment lets
        // both radios end up off when the stored value matches neither.
        group->setExclusive(false);
        for (QAbstractButton* radio : group->buttons()) {
            // Keeps this refresh from emitting toggled, which would write to the setting that is
            // being read.
            const QSignalBlocker blocker(radio);
            radio->setChecked(radio->property("presentation").toString() == general.presentation());
        }
        // Needed again for the user's clicks, where choosing one radio has to clear the other.
        group->setExclusive(true);
    };
    showPresentation();
    // The connection ends with choices, which also owns the group that the lambda points to.
    connect(&general, &General::presentationChanged, choices, showPresentation);
    section->addRow(SettingsRows::row(tr("Default view"), {}, choices));

    section->addRow(SettingsRows::row(tr("Show notifications"), {},
        SettingsRows::boundSwitch(tr("Show notifications"), general, &General::showNotifications,
            &General::setShowNotifications, &General::showNotificationsChanged)));
    section->addRow(SettingsRows::row(tr("Play sound effects"), {},
        SettingsRows::boundSwitch(tr("Show play sound effects"), general, &General::playSound, &General::setPlaySound,
            &General::playSoundChanged)));
    section->addRow(SettingsRows::row(tr("Show Save dialogs"), {},
        SettingsRows::boundSwitch(tr("Show Save dialogs"), general, &General::showSaveDialog,
            &General::setShowSaveDialog, &General::showSaveDialogChanged)));
}

// The row joins two things that change separately, the folder path and the text of its size.
// m_size supplies the second and announces it with textChanged.
RecordingSection::RecordingSection(General& general, QWidget* parent)
    : QWidget(parent)
    , m_general(general)
    , m_size(new RecordingsFolderSize(&RecordingsFolder::formattedFolderSize, this))
    , m_folder(new QLabel)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsRows::Section(tr("Recording"));
    layout->addWidget(section);

    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(6, 4, 6, 4);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(new QLabel(tr("Save destination")));
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    m_folder->setObjectName(QStringLiteral("folder"));
    // A path may contain characters such as "<" or "&"; as plain text they are shown literally
    // instead of being read as markup.
    m_folder->setTextFormat(Qt::PlainText);
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsRows::makeSecondary(m_folder);
    line->addWidget(m_folder);
    auto* open = new QToolButton;
    open->setObjectName(QStringLiteral("openFolder"));
    open->setAutoRaise(true);
    open->setIcon(Styles::symbolIcon(QStringLiteral("arrowshape.right.circle.fill"), style()));
    open->setAccessibleName(tr("Open in file manager"));
    open->setToolTip(tr("Open in file manager"));
    // The folder is read at the time of the click, so the button follows later changes without
    // being connected again.
    connect(open, &QToolButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(RecordingsFolder::folderToOpen(m_general.recordingsFolder())));
    });
    line->addWidget(open);
    line->addStretch();
    left->addLayout(line);
    rowLayout->addLayout(left, 1);
    QPushButton* change = textButton(tr("Change Folder"));
    change->setObjectName(QStringLiteral("changeFolder"));
    connect(change, &QPushButton::clicked, this, &RecordingSection::pickFolder);
    rowLayout->addWidget(change, 0, Qt::AlignVCenter);
    section->addRow(row);

    // Connected before the first update call below, so that a size reported during that call is
    // not missed.
    connect(m_size, &RecordingsFolderSize::textChanged, this, &RecordingSection::showFolder);
    // The new path is shown at once with whatever size text m_size holds, and then the size is
    // asked for; its textChanged brings the label up to date.
    connect(&general, &General::recordingsFolderChanged, this, [this] {
        showFolder();
        m_size->update(m_general.recordingsFolder());
    });
    showFolder();
    m_size->update(general.recordingsFolder());
}

// Puts the label together from both current values each time, so it does not matter which of the
// two signals comes first.
void RecordingSection::showFolder()
{
    m_folder->setText(RecordingsFolder::folderText(m_general.recordingsFolder(), m_size->text()));
}

// Does not touch the label or the size: setting the folder is enough, as recordingsFolderChanged
// leads to both. When nothing is chosen the setting stays as it was.
void RecordingSection::pickFolder()
{
    FilePanels::OpenOptions options;
    options.allowedTypes = {UTType::directory()};
    options.allowsMultipleSelection = false;
    options.canChooseDirectories = true;
    const auto chosen = FilePanels::shared()->runOpenPanel(options);
    if (!chosen)
        return;
    // Stored as a local path, not a URL, which is the form that fromLocalFile expects when the
    // folder is opened.
    m_general.setRecordingsFolder(chosen->toLocalFile());
}

PermissionsSection::PermissionsSection(std::function<void()> restart, QWidget* parent)
    : QWidget(parent)
    , m_restart(std::move(restart))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsRows::Section(tr("Onboarding"));
    layout->addWidget(section);
    QPushButton* show = textButton(tr("Show"));
    show->setObjectName(QStringLiteral("showPermissions"));
    show->setDefault(true);
    connect(show, &QPushButton::clicked, this, &PermissionsSection::showPermissions);
    section->addRow(
        SettingsRows::row(tr("Permissions"), tr("Manage microphone, system audio, and input control access"), show));
}

Sheet* PermissionsSection::sheet() const
{
    return m_sheet;
}

// Does nothing while m_sheet is set, so repeated clicks cannot stack several sheets.
void PermissionsSection::showPermissions()
{
    if (m_sheet)
        return;
    // A new onboarding each time; only its own "Done" (or a restart) ends it.
    auto* model = new Permissions::Model;
    // The view gets a copy of m_restart, so this section keeps its own for the next time the sheet
    // is shown.
    auto* view = new Permissions::MainView(*model, m_restart);
    auto* sheet = new Sheet(view, nullptr, false, tr("Welcome"), window());
    // The view works on a reference to the model, so the model is tied to the sheet and not to
    // this section or the click.
    model->setParent(sheet);
    // Closing the sheet deletes it, and its children, the model among them, go with it. Each
    // opening therefore starts from a new model.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(view, &Permissions::MainView::doneClicked, sheet, &QDialog::accept);
    m_sheet = sheet;
    // open returns at once instead of waiting for the sheet to close. For this reason everything
    // above lives on the heap and is connected beforehand.
    sheet->open();
}

// Keeps no reference to general in the constructor itself: the getter, setter and signal handed to
// boundSwitch are all this section needs.
AnalyticsSection::AnalyticsSection(General& general, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsRows::Section(tr("Analytics"), nullptr, 8);
    layout->addWidget(section);
    section->addRow(SettingsRows::row(tr("Anonymous usage data"),
        tr("Share anonymous usage data to help improve the app. No personal data or transcriptions are collected."),
        SettingsRows::boundSwitch(tr("Share usage data"), general, &General::sendAnalytics, &General::setSendAnalytics,
            &General::sendAnalyticsChanged)));
}

} // namespace GeneralSections
