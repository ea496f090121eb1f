#include "Features/Dictation/Models/HistoryListModel.h"

#include "Features/Dictation/Models/HistoryStore.h"

#include "Core/Error.h"

#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcHistoryList, "History")

namespace Dictation::Models {

namespace {

// The locale's long date without the weekday and with the short month:
// "Dec 18, 2026", "18. Dez. 2026".
QString mediumDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

} // namespace

HistoryListModel::HistoryListModel(HistoryStore& store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_now([] { return QDateTime::currentDateTime(); })
{
    connect(&m_store, &HistoryStore::changed, this, &HistoryListModel::reload);
    reload();
}

void HistoryListModel::setNow(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {DateTextRole});
}

void HistoryListModel::setLocale(const QLocale& locale)
{
    m_locale = locale;
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {DateTextRole});
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const DictationItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return item.text;
    case IdRole:
        return item.id;
    case DateTextRole:
        return dateText(item.timestamp, m_now(), m_locale);
    case CopiedRole:
        return m_copied == item.id;
    default:
        return {};
    }
}

void HistoryListModel::reload()
{
    QList<DictationItem> items;
    try {
        items = m_store.items(m_searchTerm);
    } catch (const std::exception&) {
        qCCritical(lcHistoryList, "Unable to read the dictation history: %s",
            qUtf8Printable(Core::messageOf(std::current_exception())));
    }
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    updateSelection();
}

void HistoryListModel::setSearchTerm(const QString& term)
{
    if (term == m_searchTerm)
        return;
    m_searchTerm = term;
    m_selected = 0;
    reload();
}

void HistoryListModel::setSelectedIndex(int index)
{
    m_selected = index;
    updateSelection();
}

void HistoryListModel::updateSelection()
{
    const int count = int(m_items.size());
    if (m_selected > count - 1)
        m_selected = count - 1;
    if (m_selected < 0)
        m_selected = 0;
    if (m_items.isEmpty())
        return;
    setSelection(m_items.at(m_selected).id);
}

void HistoryListModel::setSelection(const std::optional<QUuid>& id)
{
    if (id == m_selection)
        return;
    m_selection = id;
    Q_EMIT selectionChanged();
}

std::optional<int> HistoryListModel::rowOf(const QUuid& id) const
{
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).id == id)
            return row;
    }
    return std::nullopt;
}

std::optional<int> HistoryListModel::selectionRow() const
{
    return m_selection ? rowOf(*m_selection) : std::nullopt;
}

void HistoryListModel::selectRow(int row)
{
    if (row >= 0 && row < m_items.size())
        setSelection(m_items.at(row).id);
}

HistoryListModel::KeyResult HistoryListModel::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad's Enter carries a modifier of its own.
    modifiers &= ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return KeyResult::notHandled;
        return textToInsert() ? KeyResult::insert : KeyResult::handled;
    }
    if (modifiers & Qt::ControlModifier) {
        if (key == Qt::Key_N) {
            setSelectedIndex(m_selected + 1);
            return KeyResult::handled;
        }
        if (key == Qt::Key_P) {
            setSelectedIndex(m_selected - 1);
            return KeyResult::handled;
        }
    }
    return KeyResult::notHandled;
}

std::optional<QString> HistoryListModel::textToInsert() const
{
    // After a clear the selection may name a dictation that is gone: it
    // inserts nothing.
    if (const std::optional<int> row = selectionRow())
        return m_items.at(*row).text;
    return std::nullopt;
}

void HistoryListModel::deleteItem(QUuid id)
{
    if (m_selection == id)
        setSelection(std::nullopt);
    try {
        m_store.remove(id);
    } catch (const std::exception&) {
        qCCritical(lcHistoryList, "Unable to delete history item: %s",
            qUtf8Printable(Core::messageOf(std::current_exception())));
    }
    const int last = std::max(0, int(m_items.size()) - 1);
    if (m_selected > last)
        m_selected = last;
    updateSelection();
}

void HistoryListModel::clearHistory()
{
    try {
        m_store.clear();
    } catch (const std::exception&) {
        qCCritical(lcHistoryList, "Unable to clear history: %s",
            qUtf8Printable(Core::messageOf(std::current_exception())));
    }
}

void HistoryListModel::markCopied(QUuid id)
{
    const std::optional<QUuid> before = std::exchange(m_copied, id);
    for (const std::optional<QUuid>& changed : {before, m_copied}) {
        if (const std::optional<int> row = changed ? rowOf(*changed) : std::nullopt)
            Q_EMIT dataChanged(index(*row), index(*row), {CopiedRole});
    }
}

void HistoryListModel::copyExpired(QUuid id)
{
    if (m_copied != id)
        return;
    m_copied.reset();
    if (const std::optional<int> row = rowOf(id))
        Q_EMIT dataChanged(index(*row), index(*row), {CopiedRole});
}

QString HistoryListModel::dateText(const QDateTime& timestamp, const QDateTime& now, const QLocale& locale)
{
    const qint64 seconds = timestamp.secsTo(now);
    const QDateTime local = timestamp.toLocalTime();
    if (seconds / 3600 <= 23)
        return locale.toString(local.time(), QLocale::ShortFormat);
    if (seconds / 86400 <= 6)
        return locale.toString(local, QStringLiteral("ddd, h:mm AP"));
    return locale.toString(local.date(), mediumDateFormat(locale));
}

} // namespace Dictation::Models
