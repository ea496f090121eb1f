#include "Views/TranscriptView/ToolsView/ToolsPicker.h"

#include "Features/VoiceConfig/Views/ModelRows.h"
#include "Models/TranscriptView/MenuEntry.h"
#include "Models/TranscriptView/ToolsBarModel.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Styles/Symbols.h"

#include <QGraphicsOpacityEffect>
#include <QMenu>

namespace TranscriptView::ToolsPicker {

namespace {

Styles::ButtonStyle menuStyle()
{
    return Styles::CustomToolbarMenuStyle2{};
}

} // namespace

ModelMenu::ModelMenu(ToolsBarModel* model, QWidget* parent)
    : Styles::StyledMenuButton(QString(), menuStyle(), parent)
    , m_model(model)
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("ModelDescView"));
    m_menu->setObjectName(QStringLiteral("ModelMenu"));
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &ModelMenu::rebuild);
    connect(model, &ToolsBarModel::changed, this, &ModelMenu::updateFace);
    updateFace();
    rebuild();
}

void ModelMenu::updateFace()
{
    if (!m_model)
        return;
    const auto& job = m_model->job();
    // The face paints its text as it is; only menu entries double "&".
    setText(m_model->modelName());
    setIcon(job->model() ? VoiceConfig::providerIcon(job->model()->model().provider()) : QIcon());
    setToolTip(m_model->modelName());
    updateGeometry();
}

void ModelMenu::rebuild()
{
    m_menu->clear();
    if (!m_model)
        return;
    const QPointer<ToolsBarModel> model = m_model;
    for (const ToolsMenus::ModelSection& section : m_model->modelSections()) {
        const QIcon header = section.kind == ToolsMenus::ModelSection::Kind::cloud
            ? QIcon::fromTheme(QStringLiteral("network-server"))
            : QIcon::fromTheme(QStringLiteral("computer"));
        m_menu->addSection(header, section.title);
        for (const ToolsMenus::ModelEntry& entry : section.entries) {
            QAction* action = m_menu->addAction(entry.text);
            action->setCheckable(true);
            action->setChecked(entry.checked);
            connect(action, &QAction::triggered, this, [model, chosen = entry.entry](bool on) {
                // Unchecking the job's own model keeps it.
                if (on && model)
                    model->chooseModel(chosen);
            });
        }
    }
    m_menu->addSeparator();
    QAction* manage = SettingsButton::makeAction(
        tr("Manage Models"), Styles::symbolIcon(QStringLiteral("gearshape"), style()),
        [model] {
            if (model)
                model->manageModels();
        },
        m_menu);
    manage->setObjectName(QStringLiteral("ManageModels"));
    m_menu->addAction(manage);
}

LanguageMenu::LanguageMenu(ToolsBarModel* model, QWidget* parent)
    : Styles::StyledMenuButton(QString(), menuStyle(), parent)
    , m_model(model)
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("LanguageMenuView"));
    m_menu->setObjectName(QStringLiteral("LanguageMenu"));
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &LanguageMenu::rebuild);
    connect(model, &ToolsBarModel::changed, this, &LanguageMenu::updateFace);
    updateFace();
    rebuild();
}

void LanguageMenu::updateFace()
{
    if (!m_model)
        return;
    const ToolsBar::LanguageForm form = m_model->languageForm();
    setText(form.shown.flag() + u' ' + form.shown.rawValue());
    setToolTip(form.help);
    setEnabled(form.enabled);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (form.singleLanguage && !fade) {
        fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.5);
        setGraphicsEffect(fade);
    } else if (!form.singleLanguage && fade) {
        setGraphicsEffect(nullptr);
    }
    updateGeometry();
}

void LanguageMenu::rebuild()
{
    m_menu->clear();
    if (!m_model)
        return;
    const QPointer<ToolsBarModel> model = m_model;
    for (const ToolsMenus::LanguageRow& row : m_model->languageRows()) {
        if (row.isSeparator()) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(row.text());
        action->setCheckable(true);
        action->setChecked(row.checked);
        connect(action, &QAction::triggered, this, [model, language = *row.language] {
            if (model)
                model->chooseLanguage(language);
        });
    }
}

} // namespace TranscriptView::ToolsPicker
