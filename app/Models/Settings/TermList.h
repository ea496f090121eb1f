#pragma once

#include "Models/Settings/SettingsStorage.h"
#include "Models/Settings/TermListItem.h"

#include <QObject>

namespace SettingsSections {

// A list of short texts kept in the settings, shared by the ignore list and
// the dictation dictionary. The list has no copy in memory: every read
// decodes the stored JSON again and every change writes the whole list back.
// Texts are trimmed on the way in; empty texts, duplicates (compared without
// regard to case) and positions out of range are refused silently.
class TermList : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<TermListItem> items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(bool isAddingNewItem READ isAddingNewItem WRITE setIsAddingNewItem NOTIFY isAddingNewItemChanged)

public:
    // An unreadable stored list reads as empty, with a message on standard
    // output; the stored data stays until the next write.
    QList<TermListItem> items() const;
    // Stores the whole list. Stored data that could not be read is first
    // kept under the list's key with ".backup" appended, so the user's old
    // list can still be recovered.
    void setItems(const QList<TermListItem>& items);

    // Whether the editor's field for a new entry is open; in memory only.
    bool isAddingNewItem() const { return m_isAddingNewItem; }
    void setIsAddingNewItem(bool value);

    void addItem(const QString& text);
    void updateItem(qint64 position, const QString& text);
    void removeItem(qint64 position);

    // Where the unreadable data of this list is kept before it is replaced.
    QString backupKey() const;

Q_SIGNALS:
    void itemsChanged();
    void isAddingNewItemChanged();

protected:
    struct Traits {
        // "ignore list", "dictation dictionary": used in messages.
        const char* listName;
        // The older stored form, a plain array of strings, is read and
        // converted.
        bool readsPlainStrings;
        // Sent after an entry is added; none when null.
        const char* addedSignal;
    };

    TermList(StoredValue<QByteArray> binding, Traits traits, QObject* parent);

private:
    bool isReadable(const QByteArray& data) const;

    StoredValue<QByteArray> m_binding;
    Traits m_traits;
    bool m_isAddingNewItem = false;
};

// Texts left out of transcripts.
class IgnoreList : public TermList {
    Q_OBJECT
public:
    explicit IgnoreList(SettingsStore& store, QObject* parent = nullptr);
};

// The user's own terms, handed to the dictation clean-up.
class DictationDictionary : public TermList {
    Q_OBJECT
public:
    explicit DictationDictionary(SettingsStore& store, QObject* parent = nullptr);
};

} // namespace SettingsSections
