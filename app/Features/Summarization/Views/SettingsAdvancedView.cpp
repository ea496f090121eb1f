#include "Features/Summarization/Views/SettingsAdvancedView.h"

#include "Features/Prompts/Models/ScopedListPresenter.h"
#include "Features/Prompts/Views/ScopedListView.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/Settings.h"
#include "Models/Menus/MenuEntry.h"
#include "Views/Components/SettingsRows.h"

#include <QActionGroup>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Summarization::Views {

namespace {

// A push button keeps its menu's arrow beside its text; a tool button
// would draw it in its corner, under the text.
QPushButton* menuButton(const QString& name, const QString& accessibleName, QMenu* menu, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->setMinimumWidth(150);
    button->setMenu(menu);
    return button;
}

} // namespace

SettingsAdvancedView::SettingsAdvancedView(
    ::Settings& appSettings, QWidget* parent, Prompts::Registry* registry, Prompts::Storage* storage)
    : QWidget(parent)
    , m_presenter(new SettingsAdvancedPresenter(appSettings, registry, storage, this))
{
    setObjectName(QStringLiteral("summarizationPage"));
    QVBoxLayout* page = SettingsRows::pageLayout(this);
    Settings& summarization = *appSettings.summarization();

    // ---- show the prompt, while an active model is set ----
    auto* promptBox = new SettingsRows::Section(QString(), this);
    promptBox->addRow(SettingsRows::row(tr("Show original prompt in the output"),
        tr("Display the instructions used to generate the summary"),
        SettingsRows::boundSwitch(tr("Show prompt"), summarization, &Settings::showPromptInOutput,
            &Settings::setShowPromptInOutput, &Settings::showPromptInOutputChanged)));
    m_promptBox = promptBox;
    m_promptBox->setObjectName(QStringLiteral("showPromptBox"));
    page->addWidget(m_promptBox);

    // ---- the model ----
    auto* intelligence = new SettingsRows::Section(tr("Intelligence"), this, 8);
    auto* modelControl = new QWidget(intelligence);
    auto* modelLayout = new QHBoxLayout(modelControl);
    modelLayout->setContentsMargins(0, 0, 0, 0);
    m_addModel = new QPushButton(tr("Add Intelligence Model"), modelControl);
    m_addModel->setObjectName(QStringLiteral("addIntelligenceModel"));
    connect(m_addModel, &QPushButton::clicked, m_presenter, &SettingsAdvancedPresenter::openIntelligenceModels);
    modelLayout->addWidget(m_addModel);
    m_modelMenu = new QMenu(this);
    m_modelMenu->setObjectName(QStringLiteral("activeModelMenu"));
    m_modelMenuButton = menuButton(QStringLiteral("activeModel"), tr("Active model"), m_modelMenu, modelControl);
    connect(m_modelMenu, &QMenu::aboutToShow, this, &SettingsAdvancedView::rebuildModelMenu);
    modelLayout->addWidget(m_modelMenuButton);
    intelligence->addRow(
        SettingsRows::row(tr("Intelligence model"), tr("Model used for summarization tasks"), modelControl));
    page->addWidget(intelligence);

    // ---- automatic summaries and their prompt ----
    auto* automatic = new SettingsRows::Section(QString(), this);
    automatic->addRow(
        SettingsRows::row(tr("Automatically summarize"), tr("Generate a summary when transcription completes"),
            SettingsRows::boundSwitch(tr("Automatically summarize"), summarization, &Settings::autoSummarize,
                &Settings::setAutoSummarize, &Settings::autoSummarizeChanged)));
    // The divider and the prompt row come and go together with the switch.
    m_promptTail = new QWidget(automatic->box());
    auto* tail = new QVBoxLayout(m_promptTail);
    tail->setContentsMargins(0, 0, 0, 0);
    tail->setSpacing(0);
    tail->addWidget(SettingsRows::divider());
    m_promptMenu = new QMenu(this);
    m_promptMenu->setObjectName(QStringLiteral("summaryPromptMenu"));
    m_promptMenuButton = menuButton(QStringLiteral("summaryPrompt"), tr("Prompt"), m_promptMenu, m_promptTail);
    connect(m_promptMenu, &QMenu::aboutToShow, this, &SettingsAdvancedView::rebuildPromptMenu);
    m_promptRow
        = SettingsRows::row(tr("Summary prompt"), tr("Used for automatic and manual summaries"), m_promptMenuButton);
    m_promptRow->setObjectName(QStringLiteral("summaryPromptRow"));
    // An empty row keeps its place while there are no prompts to offer.
    m_promptRow->setMinimumHeight(m_promptRow->sizeHint().height());
    tail->addWidget(m_promptRow);
    automatic->box()->layout()->addWidget(m_promptTail);
    m_automaticBox = automatic;
    m_automaticBox->setObjectName(QStringLiteral("automaticSummaryBox"));
    page->addWidget(m_automaticBox);

    // ---- the summary prompts ----
    m_promptList = new Prompts::ScopedListView(new Prompts::ScopedListPresenter(Prompts::Scope::summarization,
                                                   appSettings, m_presenter->registry(), m_presenter->storage(), this),
        this);
    connect(m_promptList->presenter(), &Prompts::ScopedListPresenter::promptsLoaded, m_presenter,
        &SettingsAdvancedPresenter::setAvailablePrompts);
    page->addWidget(m_promptList);
    page->addStretch(1);

    connect(m_presenter, &SettingsAdvancedPresenter::changed, this, &SettingsAdvancedView::update);
    SettingsRows::onEachShow(this, [this] { m_presenter->loadSummarizationPrompts(); });
    update();
}

void SettingsAdvancedView::update()
{
    m_promptBox->setVisible(m_presenter->showsPromptBox());
    const bool add = m_presenter->showsAddModelButton();
    m_addModel->setVisible(add);
    m_modelMenuButton->setVisible(!add);
    // Only the menu's entries double "&".
    m_modelMenuButton->setText(m_presenter->modelLabel());
    m_automaticBox->setVisible(m_presenter->showsAutomaticBox());
    m_promptList->setVisible(m_presenter->showsAutomaticBox());
    m_promptTail->setVisible(m_presenter->showsPromptRow());
    const bool offersPrompts = !m_presenter->availablePrompts().isEmpty();
    for (QWidget* child : m_promptRow->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setVisible(offersPrompts);
    m_promptMenuButton->setText(m_presenter->promptLabel());
}

void SettingsAdvancedView::rebuildModelMenu()
{
    m_modelMenu->clear();
    auto* group = new QActionGroup(m_modelMenu);
    for (const SettingsAdvancedPresenter::ModelGroup& provider : m_presenter->modelGroups()) {
        m_modelMenu->addSection(provider.title);
        for (const SettingsAdvancedPresenter::ModelEntry& entry : provider.entries) {
            QAction* action = m_modelMenu->addAction(TranscriptView::menuText(entry.text));
            action->setCheckable(true);
            action->setChecked(entry.checked);
            action->setActionGroup(group);
            connect(action, &QAction::triggered, m_presenter, [this, id = entry.id] { m_presenter->chooseModel(id); });
        }
    }
    m_modelMenu->addSeparator();
    QAction* manage = m_modelMenu->addAction(tr("Manage Models"));
    manage->setObjectName(QStringLiteral("manageModels"));
    connect(manage, &QAction::triggered, m_presenter, &SettingsAdvancedPresenter::openIntelligenceModels);
}

void SettingsAdvancedView::rebuildPromptMenu()
{
    m_promptMenu->clear();
    auto* group = new QActionGroup(m_promptMenu);
    for (const Prompts::Prompt& prompt : m_presenter->availablePrompts()) {
        QAction* action = m_promptMenu->addAction(TranscriptView::menuText(prompt.title));
        action->setCheckable(true);
        action->setChecked(m_presenter->isSelectedPrompt(prompt.id));
        action->setActionGroup(group);
        connect(action, &QAction::triggered, m_presenter, [this, id = prompt.id] { m_presenter->choosePrompt(id); });
    }
}

} // namespace Summarization::Views
