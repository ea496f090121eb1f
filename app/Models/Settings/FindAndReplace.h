#pragma once

#include "Models/Settings/ReplacementPair.h"
#include "Models/Settings/SettingsStorage.h"

#include <QObject>

namespace SettingsSections {

// Pairs of a text to find and its replacement, with one case switch for all
// pairs. Kept like the other term lists: no copy in memory, trimmed texts, an
// original that must not be empty and must not repeat another pair's
// original under the comparison the case switch selects at the time.
class FindAndReplace : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<ReplacementPair> items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(bool isAddingNewItem READ isAddingNewItem WRITE setIsAddingNewItem NOTIFY isAddingNewItemChanged)
    Q_PROPERTY(bool caseSensitive READ caseSensitive WRITE setCaseSensitive NOTIFY caseSensitiveChanged)

public:
    explicit FindAndReplace(SettingsStore& store, QObject* parent = nullptr);

    // An unreadable stored list reads as empty, with a message on standard
    // output; the stored data stays until the next write.
    QList<ReplacementPair> items() const;
    // Stores the whole list, keeping unreadable stored data under the key
    // with ".backup" appended first.
    void setItems(const QList<ReplacementPair>& items);

    bool isAddingNewItem() const { return m_isAddingNewItem; }
    void setIsAddingNewItem(bool value);

    bool caseSensitive() const { return m_caseSensitive.get(); }
    void setCaseSensitive(bool value);

    void addItem(const QString& original, const QString& replacement);
    void updateItem(qint64 position, const QString& original, const QString& replacement);
    void removeItem(qint64 position);

    QString backupKey() const;

Q_SIGNALS:
    void itemsChanged();
    void isAddingNewItemChanged();
    void caseSensitiveChanged();

private:
    bool repeats(const QList<ReplacementPair>& pairs, const QString& original, qsizetype skipped) const;

    StoredValue<QByteArray> m_binding;
    StoredValue<bool> m_caseSensitive;
    bool m_isAddingNewItem = false;
};

} // namespace SettingsSections
