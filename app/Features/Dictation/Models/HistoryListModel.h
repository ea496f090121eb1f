#pragma once

#include "Features/Dictation/Models/DictationItem.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace Dictation::Models {

class HistoryStore;

// The history panel's list apart from its widgets: the past dictations that
// match the search, newest first, kept in step with the store; the keyboard
// index and the selected dictation; the keys the search field hands over;
// delete, clear and the copy confirmation. Store texts are data: the rows
// give them as plain text. Main thread.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The line under the text: time, weekday and time, or date.
        DateTextRole,
        // Whether the row's copy button shows "Copied".
        CopiedRole,
    };

    // What a key press in the search field comes to.
    enum class KeyResult { notHandled, handled, insert };

    explicit HistoryListModel(HistoryStore& store, QObject* parent = nullptr);

    // The clock and the locale of the date lines (tests give their own).
    void setNow(std::function<QDateTime()> now);
    void setLocale(const QLocale& locale);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<DictationItem>& items() const { return m_items; }

    const QString& searchTerm() const { return m_searchTerm; }
    // A different term lists anew and moves the index back to the top.
    void setSearchTerm(const QString& term);

    // The keyboard index, kept within the list.
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    // The selected dictation; it may name one that is gone after a clear.
    const std::optional<QUuid>& selection() const { return m_selection; }
    // The selected row, when the list holds it.
    std::optional<int> selectionRow() const;
    // A row chosen with the pointer: the selection moves, the index stays.
    void selectRow(int row);

    // A key press in the search field (key-down or repeat). Return without
    // modifiers is always handled and asks for an insertion only when the
    // selection is listed; Ctrl+N and Ctrl+P move the index.
    KeyResult handleKey(int key, Qt::KeyboardModifiers modifiers);
    // The text Return inserts: the selected dictation while it is listed.
    std::optional<QString> textToInsert() const;

    // Ids by value: one may be the selection's or the confirmation's own,
    // which these change.
    void deleteItem(QUuid id);
    // Every dictation, in one committed write.
    void clearHistory();

    // The copy button's confirmation: set on copy, cleared when its second
    // is over unless a later copy replaced it.
    const std::optional<QUuid>& copiedItemId() const { return m_copied; }
    void markCopied(QUuid id);
    void copyExpired(QUuid id);

    // Up to 23 whole hours ago the short time, up to 6 whole days the
    // weekday and time, else the date.
    static QString dateText(const QDateTime& timestamp, const QDateTime& now, const QLocale& locale);

    // Reads the list again (the store tells every change).
    void reload();

Q_SIGNALS:
    void selectionChanged();

private:
    void updateSelection();
    void setSelection(const std::optional<QUuid>& id);
    std::optional<int> rowOf(const QUuid& id) const;

    HistoryStore& m_store;
    std::function<QDateTime()> m_now;
    QLocale m_locale;
    QList<DictationItem> m_items;
    QString m_searchTerm;
    int m_selected = 0;
    std::optional<QUuid> m_selection;
    std::optional<QUuid> m_copied;
};

} // namespace Dictation::Models
