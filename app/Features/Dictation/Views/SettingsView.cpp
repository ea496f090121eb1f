#include "Features/Dictation/Views/SettingsView.h"

#include "Models/Settings/Dictation/Settings.h"
#include "Features/Dictation/Models/SettingsPagePresenter.h"
#include "Features/Dictation/Views/DictationDictionaryView.h"
#include "Features/Dictation/Views/ShortcutRecorder.h"
#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Models/ScopedListPresenter.h"
#include "Features/Prompts/Services/Storage.h"
#include "Features/Prompts/Views/ScopedListView.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Services/Desktop/DesktopSession.h"
#include "Services/Desktop/GlobalShortcuts.h"
#include "Services/Desktop/PortalGlobalShortcuts.h"
#include "Views/Components/SettingsBanner.h"
#include "Views/Components/SettingsRows.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Dictation::Views {

namespace {

// A push button keeps its menu's arrow beside its text; a tool button
// would draw it in its corner, under the text.
QPushButton* menuButton(const QString& hiddenLabel, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setAccessibleName(hiddenLabel);
    button->setMinimumWidth(150);
    button->setMenu(new QMenu(button));
    return button;
}

// A menu item's text: an ampersand in a stored name stays one.
QString itemText(const QString& name)
{
    QString text = name;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

SettingsView::SettingsView(::Settings& settings, QWidget* parent)
    : SettingsView(settings, Parts{}, parent)
{
}

SettingsView::SettingsView(::Settings& settings, Parts parts, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_parts(std::move(parts))
{
    Prompts::Registry& registry = m_parts.registry ? *m_parts.registry : Prompts::Registry::shared();
    Prompts::Storage& storage = m_parts.storage ? *m_parts.storage : Prompts::Storage::shared();
    m_presenter = new Models::SettingsPagePresenter(settings, registry, storage, this);
    const bool wayland = m_parts.waylandSession ? m_parts.waylandSession() : isWaylandSession();
    const bool portal = m_parts.shortcutsPortal
        ? m_parts.shortcutsPortal()
        : dynamic_cast<PortalGlobalShortcuts*>(&GlobalShortcuts::shared()) != nullptr;
    Models::Settings& dictation = *settings.dictation();

    QVBoxLayout* page = SettingsRows::pageLayout(this);
    auto* banner = new SettingsBanner(QStringLiteral(":/orvanta/icons/DictationBanner2.svg"), this);
    banner->setAccessibleName(tr("Dictation"));
    page->addWidget(banner);

    auto* enable = new SettingsRows::Section(QString(), this);
    enable->addRow(SettingsRows::row(tr("Enable dictation"), tr("Dictate instead of typing in any app"),
        SettingsRows::boundSwitch(tr("Enable dictation"), dictation, &Models::Settings::isEnabled,
            &Models::Settings::setIsEnabled, &Models::Settings::isEnabledChanged)));
    page->addWidget(enable);

    m_enabledGroups = new QWidget(this);
    auto* groups = new QVBoxLayout(m_enabledGroups);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(15);
    page->addWidget(m_enabledGroups);

    auto* activation = new SettingsRows::Section(QString(), m_enabledGroups);
    auto* radios = new QWidget;
    radios->setAccessibleName(tr("Activation mode"));
    auto* radioRow = new QHBoxLayout(radios);
    radioRow->setContentsMargins(0, 0, 0, 0);
    m_modes = new QButtonGroup(radios);
    for (const ActivationMode mode : {ActivationMode::toggle, ActivationMode::push}) {
        auto* radio = new QRadioButton(rawValue(mode), radios);
        radio->setChecked(dictation.activationMode() == mode);
        // Holding a key needs key-up, which only grabs and the portal tell.
        if (mode == ActivationMode::push && wayland && !portal) {
            radio->setEnabled(false);
            radio->setToolTip(tr("Push to Talk needs the desktop's global shortcuts portal"));
        }
        m_modes->addButton(radio, int(mode));
        radioRow->addWidget(radio);
        connect(radio, &QRadioButton::toggled, &dictation, [&dictation, mode](bool on) {
            if (on && dictation.activationMode() != mode)
                dictation.setActivationMode(mode);
        });
    }
    connect(&dictation, &Models::Settings::activationModeChanged, radios, [this, &dictation] {
        if (QAbstractButton* radio = m_modes->button(int(dictation.activationMode()))) {
            const QSignalBlocker blocker(radio);
            radio->setChecked(true);
        }
    });
    activation->addRow(SettingsRows::row(tr("Activation mode"), QString(), radios));
    activation->addRow(SettingsRows::row(
        tr("Activation key"), tr("Start and stop dictation"), keyControl(true, wayland, portal)));
    activation->addRow(SettingsRows::row(
        tr("Dictation history key"), tr("Show dictation history"), keyControl(false, wayland, portal)));
    if (!wayland) {
        m_heldKeys = new QLabel(activation);
        m_heldKeys->setTextFormat(Qt::PlainText);
        m_heldKeys->setWordWrap(true);
        SettingsRows::makeSecondary(m_heldKeys);
        activation->addRow(m_heldKeys);
        for (ShortcutRecorder* recorder : {m_activationRecorder, m_historyRecorder})
            // Queued: the recorder binds the new chord right after it
            // tells, and only then is it known whether the desktop let us
            // have it.
            connect(
                recorder, &ShortcutRecorder::shortcutChanged, this, &SettingsView::syncHeldKeys, Qt::QueuedConnection);
    }
    if (wayland && !portal) {
        auto* note = new QLabel(
            ShortcutAdvice::bindCommands() + u' ' + tr("Push to Talk needs the desktop's global shortcuts portal."),
            activation);
        note->setObjectName(QStringLiteral("bindCommands"));
        note->setTextFormat(Qt::PlainText);
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        note->setWordWrap(true);
        SettingsRows::makeSecondary(note);
        activation->addRow(note);
    }
    groups->addWidget(activation);

    auto* mute = new SettingsRows::Section(QString(), m_enabledGroups);
    mute->addRow(SettingsRows::row(tr("Mute audio output during dictation"),
        tr("Mute playing audio when you start dictating and resume after"),
        SettingsRows::boundSwitch(tr("Mute audio during dictation"), dictation, &Models::Settings::shouldPauseMusic,
            &Models::Settings::setShouldPauseMusic, &Models::Settings::shouldPauseMusicChanged)));
    groups->addWidget(mute);

    auto* intelligence = new SettingsRows::Section(tr("Intelligence"), m_enabledGroups, 8);
    auto* cleanupControl = new QWidget;
    auto* cleanupLayout = new QHBoxLayout(cleanupControl);
    cleanupLayout->setContentsMargins(0, 0, 0, 0);
    m_addModel = new QPushButton(tr("Add Intelligence Model"), cleanupControl);
    m_addModel->setAccessibleName(tr("Add Intelligence Model"));
    connect(m_addModel, &QPushButton::clicked, m_presenter, &Models::SettingsPagePresenter::openIntelligenceModels);
    m_cleanupModel = menuButton(tr("Cleanup model"), cleanupControl);
    connect(m_cleanupModel->menu(), &QMenu::aboutToShow, this, &SettingsView::fillCleanupMenu);
    cleanupLayout->addWidget(m_addModel);
    cleanupLayout->addWidget(m_cleanupModel);
    intelligence->addRow(
        SettingsRows::row(tr("Intelligence model"), tr("Use different model for dictation tasks"), cleanupControl));
    // The divider under the model row stays while the prompt row comes and
    // goes with the prompts.
    m_promptDivider = SettingsRows::divider();
    m_prompt = menuButton(tr("Prompt"), nullptr);
    connect(m_prompt->menu(), &QMenu::aboutToShow, this, &SettingsView::fillPromptMenu);
    m_promptRow = SettingsRows::row(
        tr("Dictation AI Prompt"), tr("Prompt that will be used to enhance dictation results"), m_prompt);
    auto* rows = static_cast<QVBoxLayout*>(intelligence->box()->layout());
    rows->addWidget(m_promptDivider);
    rows->addWidget(m_promptRow);
    groups->addWidget(intelligence);

    m_dictionary = new DictationDictionaryView(*settings.dictationDictionary(), m_enabledGroups);
    m_dictionary->setAccessibleName(tr("Dictation dictionary"));
    groups->addWidget(m_dictionary);
    auto* listPresenter = new Prompts::ScopedListPresenter(Prompts::Scope::dictation, settings, registry, storage, this);
    auto* list = new Prompts::ScopedListView(listPresenter, m_enabledGroups);
    list->setAccessibleName(tr("Dictation prompts"));
    connect(listPresenter, &Prompts::ScopedListPresenter::promptsLoaded, m_presenter,
        &Models::SettingsPagePresenter::setPrompts);
    m_promptList = list;
    groups->addWidget(list);
    page->addStretch(1);

    connect(m_presenter, &Models::SettingsPagePresenter::changed, this, &SettingsView::sync);
    SettingsRows::onEachShow(this, [this] {
        m_presenter->appeared();
        syncHeldKeys();
    });
    sync();
    syncHeldKeys();
}

void SettingsView::syncHeldKeys()
{
    if (!m_heldKeys)
        return;
    // A grabbed chord reaches no other window: the user is told which.
    const SettingsStore& store = m_parts.store ? *m_parts.store : SettingsStore::shared();
    GlobalShortcuts& shortcuts = m_parts.shortcuts ? *m_parts.shortcuts : GlobalShortcuts::shared();
    QStringList held;
    for (const GlobalShortcuts::Name* name :
        {&GlobalShortcuts::triggerDictation(), &GlobalShortcuts::triggerHistory()}) {
        const std::optional<QKeySequence> chord = GlobalShortcuts::storedChord(store, *name);
        if (chord && !shortcuts.isTaken(*name))
            held.append(chord->toString(QKeySequence::NativeText));
    }
    if (held.isEmpty())
        m_heldKeys->clear();
    else if (held.size() == 1)
        m_heldKeys->setText(tr("While dictation is on, Orvanta holds %1 in every application: other applications "
                               "do not receive it.")
                                .arg(held.first()));
    else
        m_heldKeys->setText(tr("While dictation is on, Orvanta holds %1 and %2 in every application: other "
                               "applications do not receive them.")
                                .arg(held.at(0), held.at(1)));
    m_heldKeys->setVisible(!held.isEmpty());
}

QWidget* SettingsView::keyControl(bool activation, bool wayland, bool portal)
{
    if (!wayland) {
        const GlobalShortcuts::Name& name
            = activation ? GlobalShortcuts::triggerDictation() : GlobalShortcuts::triggerHistory();
        auto* recorder = new ShortcutRecorder(name, m_parts.store, m_parts.shortcuts);
        recorder->setAccessibleName(activation ? tr("Activation key") : tr("Dictation history key"));
        (activation ? m_activationRecorder : m_historyRecorder) = recorder;
        return recorder;
    }
    // Wayland keeps keys from us: the desktop binds them.
    auto* label = new QLabel(portal ? tr("Set in your desktop's settings")
                                    : (activation ? QStringLiteral("orvanta --dictation=toggle")
                                                  : QStringLiteral("orvanta --dictation=history")));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(activation ? tr("Activation key") : tr("Dictation history key"));
    return label;
}

void SettingsView::sync()
{
    m_enabledGroups->setVisible(m_presenter->isEnabled());
    const bool configured = m_presenter->hasConfigurations();
    m_addModel->setVisible(!configured);
    m_cleanupModel->setVisible(configured);
    m_cleanupModel->setText(m_presenter->cleanupModelLabel());
    m_promptDivider->setVisible(configured);
    m_promptRow->setVisible(m_presenter->showsPromptRow());
    m_prompt->setText(m_presenter->promptLabel());
    m_dictionary->setVisible(configured);
    m_promptList->setVisible(configured);
}

void SettingsView::fillCleanupMenu()
{
    QMenu* menu = m_cleanupModel->menu();
    menu->clear();
    auto* group = new QActionGroup(menu);
    for (const Models::SettingsPagePresenter::Section& section : m_presenter->cleanupModelSections()) {
        if (!section.title.isEmpty())
            menu->addSection(section.title);
        for (const Models::SettingsPagePresenter::Entry& entry : section.entries) {
            QAction* action = menu->addAction(itemText(entry.title));
            action->setCheckable(true);
            action->setChecked(entry.checked);
            action->setActionGroup(group);
            connect(action, &QAction::triggered, m_presenter,
                [presenter = m_presenter, id = entry.id] { presenter->chooseCleanupModel(id); });
        }
    }
    menu->addSeparator();
    QAction* manage = menu->addAction(tr("Manage Models"));
    connect(manage, &QAction::triggered, m_presenter, &Models::SettingsPagePresenter::openIntelligenceModels);
}

void SettingsView::fillPromptMenu()
{
    QMenu* menu = m_prompt->menu();
    menu->clear();
    auto* group = new QActionGroup(menu);
    bool first = true;
    for (const Models::SettingsPagePresenter::Entry& entry : m_presenter->promptEntries()) {
        QAction* action = menu->addAction(itemText(entry.title));
        action->setCheckable(true);
        action->setChecked(entry.checked);
        action->setActionGroup(group);
        connect(action, &QAction::triggered, m_presenter,
            [presenter = m_presenter, id = entry.id] { presenter->choosePrompt(id); });
        if (std::exchange(first, false))
            menu->addSeparator();
    }
}

} // namespace Dictation::Views
