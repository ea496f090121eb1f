#include "Models/SettingsView/IgnoreListPage.h"

#include "Models/Settings/TermList.h"
#include "Models/Settings/TermsListModel.h"

namespace IgnoreListPage {

namespace {

std::optional<qsizetype> positionOf(const QList<TermListItem>& items, const QUuid& id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

QList<EditableTermsListItem> rows(const SettingsSections::IgnoreList& list)
{
    QList<EditableTermsListItem> rows;
    for (const TermListItem& item : list.items())
        rows.append({item.id, item.text});
    return rows;
}

} // namespace

TermsListModel* makeModel(SettingsSections::IgnoreList& list, QObject* parent)
{
    TermsListModel::Texts texts;
    texts.inputPlaceholder = QObject::tr("Type segment text here");
    texts.editPlaceholder = QObject::tr("Edit item");
    texts.emptyStateTitle = QObject::tr("No segments in Ignore list");
    texts.addButtonTitle = QObject::tr("Add Segment");
    texts.submitAddButtonTitle = QObject::tr("Save");
    texts.footerText = QObject::tr("Segments to be automatically removed from transcripts");

    TermsListModel::Options options;
    options.showsInlineAddButton = false;
    options.showsDuplicateAction = true;
    options.showsDeleteAllAction = true;

    SettingsSections::IgnoreList* target = &list;
    TermsListModel::Callbacks callbacks;
    callbacks.onAdd = [target](const QString& text) { target->addItem(text); };
    callbacks.onUpdate = [target](const QUuid& id, const QString& text) {
        if (const auto position = positionOf(target->items(), id))
            target->updateItem(*position, text);
    };
    callbacks.onRemove = [target](const QUuid& id) {
        if (const auto position = positionOf(target->items(), id))
            target->removeItem(*position);
    };
    callbacks.onDuplicate = [target](const QUuid& id) {
        const QList<TermListItem> items = target->items();
        if (const auto position = positionOf(items, id))
            target->addItem(items.at(*position).text + QStringLiteral(" (Copy)"));
    };
    callbacks.onDeleteAll = [target] { target->setItems({}); };

    auto* model = new TermsListModel(texts, options, std::move(callbacks), parent);
    model->setItems(rows(list));
    model->setIsAddingNewItem(list.isAddingNewItem());
    QObject::connect(&list, &SettingsSections::IgnoreList::itemsChanged, model,
        [model, target] { model->setItems(rows(*target)); });
    QObject::connect(&list, &SettingsSections::IgnoreList::isAddingNewItemChanged, model,
        [model, target] { model->setIsAddingNewItem(target->isAddingNewItem()); });
    QObject::connect(model, &TermsListModel::isAddingNewItemChanged, &list,
        [model, target] { target->setIsAddingNewItem(model->isAddingNewItem()); });
    return model;
}

} // namespace IgnoreListPage
