/*
 * Keeps one stored list of terms and puts every change through the same path: addItem, updateItem
 * and removeItem decode the list with items(), alter that copy and hand it to setItems, which
 * writes it and emits itemsChanged. A position is therefore an index into the list as stored at
 * the time of the call. IgnoreList and DictationDictionary differ only in the value they bind and
 * in their traits.
 */
#include "Models/Settings/TermList.h"

#include "Models/Settings/JsonList.h"
#include "Models/Settings/TermText.h"
#include "Utilities/Analytics/UsageSignal.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcTermList, "orvanta.Settings")

namespace SettingsSections {

namespace {

void printLine(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Flushed at once, since standard output is buffered when it goes to a pipe or a file.
    std::fflush(stdout);
}

std::optional<QList<TermListItem>> decodePlainStrings(const QByteArray& data, QString* error)
{
    const auto elements = JsonList::array(data, error);
    if (!elements)
        return std::nullopt;
    QList<TermListItem> items;
    for (const QJsonValue& element : *elements) {
        if (!element.isString()) {
            // Each earlier element added exactly one item, so the size is the failing index: ["a",
            // 5] reports item 1.
            if (error)
                *error = QStringLiteral("item %1: not a string").arg(items.size());
            return std::nullopt;
        }
        items.append(TermListItem::make(element.toString()));
    }
    return items;
}

} // namespace

TermList::TermList(StoredValue<QByteArray> binding, Traits traits, QObject* parent)
    : QObject(parent)
    , m_binding(std::move(binding))
    , m_traits(traits)
{
}

QString TermList::backupKey() const
{
    return m_binding.key() + QStringLiteral(".backup");
}

// Although const, this can write to the store: converting a plain list saves it, without emitting
// itemsChanged.
QList<TermListItem> TermList::items() const
{
    const QByteArray data = m_binding.get();
    if (data.isEmpty())
        return {};

    QString error;
    if (auto items = TermListItem::decode(data, &error))
        return *items;
    if (m_traits.readsPlainStrings) {
        if (auto items = decodePlainStrings(data, &error)) {
            // Rewritten in the current form at once, so the new ids last.
            m_binding.set(TermListItem::encode(*items));
            return *items;
        }
    }
    printLine(QStringLiteral("Error loading %1 items: %2").arg(QString::fromLatin1(m_traits.listName), error));
    return {};
}

// Empty data counts as readable, so the first write of a new list makes no backup.
bool TermList::isReadable(const QByteArray& data) const
{
    return data.isEmpty() || TermListItem::decode(data)
        || (m_traits.readsPlainStrings && decodePlainStrings(data, nullptr));
}

void TermList::setItems(const QList<TermListItem>& items)
{
    // Fetched before the write below, which would otherwise destroy the only copy of data that
    // items() could not read.
    const QByteArray previous = m_binding.get();
    if (!isReadable(previous)) {
        m_binding.store().setData(backupKey(), previous);
        qCWarning(lcTermList).noquote() << QStringLiteral(
            "The stored %1 could not be read; it is kept under \"%2\" before being replaced")
                                               .arg(QString::fromLatin1(m_traits.listName), backupKey());
    }
    m_binding.set(TermListItem::encode(items));
    Q_EMIT itemsChanged();
}

void TermList::setIsAddingNewItem(bool value)
{
    if (m_isAddingNewItem == value)
        return;
    m_isAddingNewItem = value;
    Q_EMIT isAddingNewItemChanged();
}

void TermList::addItem(const QString& text)
{
    const QString term = TermText::trimmed(text);
    if (term.isEmpty())
        return;
    // An unreadable list gives an empty one here, so the new term becomes its only entry and
    // setItems backs up the old data.
    QList<TermListItem> list = items();
    // With "foo" stored, " Foo " is trimmed to "Foo" and refused.
    const bool duplicate = std::any_of(
        list.cbegin(), list.cend(), [&](const TermListItem& item) { return TermText::same(item.text, term, false); });
    if (duplicate)
        return;
    list.append(TermListItem::make(term));
    setItems(list);
    if (m_traits.addedSignal)
        UsageSignal::send(m_traits.addedSignal);
}

void TermList::updateItem(qint64 position, const QString& text)
{
    const QString term = TermText::trimmed(text);
    QList<TermListItem> list = items();
    if (position < 0 || position >= list.size() || term.isEmpty())
        return;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The entry's own position is skipped, so "foo" can become "Foo"; a match with any other
        // entry leaves the list as it was.
        if (i != position && TermText::same(list.at(i).text, term, false))
            return;
    }
    list[position].text = term;
    setItems(list);
}

void TermList::removeItem(qint64 position)
{
    QList<TermListItem> list = items();
    if (position < 0 || position >= list.size())
        return;
    list.removeAt(position);
    setItems(list);
}

IgnoreList::IgnoreList(SettingsStore& store, QObject* parent)
    : TermList(SettingsStorage(store).ignoreListItems, {"ignore list", true, "App_Settings_ignoreList_added"}, parent)
{
}

// A plain array of strings is unreadable here, so it is backed up at the next write; additions
// send no usage signal.
DictationDictionary::DictationDictionary(SettingsStore& store, QObject* parent)
    : TermList(SettingsStorage(store).dictationDictionaryItems, {"dictation dictionary", false, nullptr}, parent)
{
}

} // namespace SettingsSections
