/*
 * Wires an editor model to a stored term list. Requests travel through the callbacks to the list,
 * and the list's signals bring the new state back, so rows change on itemsChanged and not on the
 * request itself. The model names entries by id and the list by position, so the callbacks
 * translate between the two.
 */
#include "Models/Settings/TermListPage.h"

#include "Models/Settings/TermList.h"

namespace TermListPage {

namespace {

std::optional<qsizetype> positionOf(const QList<TermListItem>& items, const QUuid& id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

QList<EditableTermsListItem> rows(const SettingsSections::TermList& list)
{
    QList<EditableTermsListItem> rows;
    for (const TermListItem& item : list.items())
        rows.append({item.id, item.text});
    return rows;
}

} // namespace

TermsListModel* makeModel(SettingsSections::TermList& list, const TermsListModel::Texts& texts,
    const TermsListModel::Options& options, QObject* parent)
{
    SettingsSections::TermList* target = &list;
    TermsListModel::Callbacks callbacks;
    callbacks.onAdd = [target](const QString& text) { target->addItem(text); };
    // The position is looked up at each request, since earlier changes may have shifted it; an id
    // no longer in the list is ignored.
    callbacks.onUpdate = [target](const QUuid& id, const QString& text) {
        if (const auto position = positionOf(target->items(), id))
            target->updateItem(*position, text);
    };
    callbacks.onRemove = [target](const QUuid& id) {
        if (const auto position = positionOf(target->items(), id))
            target->removeItem(*position);
    };
    if (options.showsDuplicateAction) {
        callbacks.onDuplicate = [target](const QUuid& id) {
            // One snapshot serves both the lookup and the text. "foo" adds "foo (Copy)";
            // duplicating "foo" again is refused while that text exists.
            const QList<TermListItem> items = target->items();
            if (const auto position = positionOf(items, id))
                target->addItem(items.at(*position).text + QStringLiteral(" (Copy)"));
        };
    }
    callbacks.onDeleteAll = [target] { target->setItems({}); };

    auto* model = new TermsListModel(texts, options, std::move(callbacks), parent);
    // The initial state is copied by hand, as the signals connected below report only later
    // changes.
    model->setItems(rows(list));
    model->setIsAddingNewItem(list.isAddingNewItem());
    QObject::connect(&list, &SettingsSections::TermList::itemsChanged, model,
        [model, target] { model->setItems(rows(*target)); });
    QObject::connect(&list, &SettingsSections::TermList::isAddingNewItemChanged, model,
        [model, target] { model->setIsAddingNewItem(target->isAddingNewItem()); });
    // The two-way link comes to rest because both setters return early, without a signal, when the
    // value is unchanged.
    QObject::connect(model, &TermsListModel::isAddingNewItemChanged, &list,
        [model, target] { target->setIsAddingNewItem(model->isAddingNewItem()); });
    return model;
}

} // namespace TermListPage
