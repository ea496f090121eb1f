#pragma once

#include "Features/History/Models/Model.h"

#include <QAbstractListModel>
#include <QPointer>

#include <optional>

namespace History {

// The rows of the history sidebar over the history's items: each row shows
// the job's title and, below it, its date, and follows renames.
class ListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { subtitleRole = Qt::UserRole + 1, idRole };

    explicit ListModel(Model& history, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    std::optional<Item> item(int row) const;

private:
    void reload();

    QPointer<Model> m_history;
    QList<Item> m_items;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace History
