#include "Screens/Transcript/Views/ToolsView/ToolsPicker.h"

#include "Features/VoiceConfig/Views/ModelRows.h"
#include "Models/Menus/MenuEntry.h"
#include "Screens/Transcript/Models/ToolsBarModel.h"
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

Picker::Picker(ToolsBarModel* model, const QString& name, const QString& menuName, QWidget* parent)
    : Styles::StyledMenuButton(QString(), menuStyle(), parent)
    , m_model(model)
    , m_menu(new QMenu(this))
{
    setObjectName(name);
    m_menu->setObjectName(menuName);
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &Picker::rebuild);
    connect(model, &ToolsBarModel::changed, this, &Picker::followModel);
}

void Picker::start()
{
    followModel();
    rebuild();
}

void Picker::followModel()
{
    if (m_model)
        updateFace(*m_model);
}

void Picker::rebuild()
{
    m_menu->clear();
    if (m_model)
        fill(*m_menu, m_model);
}

ModelMenu::ModelMenu(ToolsBarModel* model, QWidget* parent)
    : Picker(model, QStringLiteral("ModelDescView"), QStringLiteral("ModelMenu"), parent)
{
    start();
}

void ModelMenu::updateFace(ToolsBarModel& model)
{
    const auto& job = model.job();
    // The face paints its text as it is; only menu entries double "&".
    setText(model.modelName());
    setIcon(job->model() ? VoiceConfig::providerIcon(job->model()->model().provider()) : QIcon());
    setToolTip(model.modelName());
    updateGeometry();
}

void ModelMenu::fill(QMenu& menu, const QPointer<ToolsBarModel>& model)
{
    for (const ToolsMenus::ModelSection& section : model->modelSections()) {
        const QIcon header = section.kind == ToolsMenus::ModelSection::Kind::cloud
            ? QIcon::fromTheme(QStringLiteral("network-server"))
            : QIcon::fromTheme(QStringLiteral("computer"));
        menu.addSection(header, section.title);
        for (const ToolsMenus::ModelEntry& entry : section.entries) {
            QAction* action = menu.addAction(entry.text);
            action->setCheckable(true);
            action->setChecked(entry.checked);
            connect(action, &QAction::triggered, this, [model, chosen = entry.entry](bool on) {
                // Unchecking the job's own model keeps it.
                if (on && model)
                    model->chooseModel(chosen);
            });
        }
    }
    menu.addSeparator();
    QAction* manage = SettingsButton::makeAction(
        tr("Manage Models"), Styles::symbolIcon(QStringLiteral("gearshape"), style()),
        [model] {
            if (model)
                model->manageModels();
        },
        &menu);
    manage->setObjectName(QStringLiteral("ManageModels"));
    menu.addAction(manage);
}

LanguageMenu::LanguageMenu(ToolsBarModel* model, QWidget* parent)
    : Picker(model, QStringLiteral("LanguageMenuView"), QStringLiteral("LanguageMenu"), parent)
{
    start();
}

void LanguageMenu::updateFace(ToolsBarModel& model)
{
    const ToolsBar::LanguageForm form = model.languageForm();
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

void LanguageMenu::fill(QMenu& menu, const QPointer<ToolsBarModel>& model)
{
    for (const ToolsMenus::LanguageRow& row : model->languageRows()) {
        if (row.isSeparator()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(row.text());
        action->setCheckable(true);
        action->setChecked(row.checked);
        connect(action, &QAction::triggered, this, [model, language = *row.language] {
            if (model)
                model->chooseLanguage(language);
        });
    }
}

} // namespace TranscriptView::ToolsPicker
