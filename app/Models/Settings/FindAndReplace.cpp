/*
 * Keeps an ordered list of find and replace pairs as one encoded value in the store. Adding,
 * updating and removing each decode the whole list, change that copy and hand it to setItems,
 * which encodes, stores and emits. The checks for empty and repeated texts sit in addItem and
 * updateItem; setItems stores the list it is given.
 */
#include "Models/Settings/FindAndReplace.h"

#include "Models/Settings/TermText.h"
#include "Utilities/Analytics/UsageSignal.h"

#include <QLoggingCategory>

#include <cstdio>

Q_LOGGING_CATEGORY(lcFindAndReplace, "orvanta.Settings")

namespace SettingsSections {

FindAndReplace::FindAndReplace(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_binding(SettingsStorage(store).findReplaceItems)
    , m_caseSensitive(SettingsStorage(store).findReplaceCaseSensitive)
{
}

QString FindAndReplace::backupKey() const
{
    return m_binding.key() + QStringLiteral(".backup");
}

QList<ReplacementPair> FindAndReplace::items() const
{
    const QByteArray data = m_binding.get();
    if (data.isEmpty())
        return {};
    QString error;
    if (auto pairs = ReplacementPair::decode(data, &error))
        return *pairs;
    std::fputs(qPrintable(QStringLiteral("Error loading find and replace items: %1\n").arg(error)), stdout);
    std::fflush(stdout);
    return {};
}

void FindAndReplace::setItems(const QList<ReplacementPair>& pairs)
{
    const QByteArray previous = m_binding.get();
    // Must come before the write below: items() reads undecodable data as an empty list, so adding
    // one pair would otherwise replace the old bytes with a list of one.
    if (!previous.isEmpty() && !ReplacementPair::decode(previous)) {
        m_binding.store().setData(backupKey(), previous);
        qCWarning(lcFindAndReplace).noquote()
            << QStringLiteral("The stored find and replace pairs could not be read; they are kept under \"%1\" "
                              "before being replaced")
                   .arg(backupKey());
    }
    m_binding.set(ReplacementPair::encode(pairs));
    Q_EMIT itemsChanged();
}

void FindAndReplace::setIsAddingNewItem(bool value)
{
    // Held in memory only, so it starts as false in each new object, and unlike the stored
    // preferences it emits just for a real change.
    if (m_isAddingNewItem == value)
        return;
    m_isAddingNewItem = value;
    Q_EMIT isAddingNewItemChanged();
}

void FindAndReplace::setCaseSensitive(bool value)
{
    // The stored pairs are not compared again: "Foo" and "foo", both accepted while case mattered,
    // stay in the list after the switch is turned off.
    m_caseSensitive.set(value);
    Q_EMIT caseSensitiveChanged();
}

// `skipped` is the index to leave out, so that a pair being edited does not count as its own
// repeat; -1 equals no index and compares them all.
bool FindAndReplace::repeats(const QList<ReplacementPair>& pairs, const QString& original, qsizetype skipped) const
{
    const bool sensitive = caseSensitive();
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        if (i != skipped && TermText::same(pairs.at(i).original, original, sensitive))
            return true;
    }
    return false;
}

void FindAndReplace::addItem(const QString& original, const QString& replacement)
{
    const QString find = TermText::trimmed(original);
    const QString replace = TermText::trimmed(replacement);
    if (find.isEmpty())
        return;
    QList<ReplacementPair> pairs = items();
    if (repeats(pairs, find, -1))
        return;
    pairs.append(ReplacementPair::make(find, replace));
    setItems(pairs);
    UsageSignal::send("App_Settings_findReplace_added");
}

void FindAndReplace::updateItem(qint64 position, const QString& original, const QString& replacement)
{
    const QString find = TermText::trimmed(original);
    const QString replace = TermText::trimmed(replacement);
    QList<ReplacementPair> pairs = items();
    // With three pairs the valid positions are 0 to 2, so 3 is ignored. The replacement, unlike
    // the text to find, may be empty.
    if (position < 0 || position >= pairs.size() || find.isEmpty())
        return;
    if (repeats(pairs, find, position))
        return;
    pairs[position].original = find;
    pairs[position].replacement = replace;
    setItems(pairs);
}

void FindAndReplace::removeItem(qint64 position)
{
    QList<ReplacementPair> pairs = items();
    if (position < 0 || position >= pairs.size())
        return;
    pairs.removeAt(position);
    setItems(pairs);
}

} // namespace SettingsSections
