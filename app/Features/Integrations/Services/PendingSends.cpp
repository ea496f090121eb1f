#include "Features/Integrations/Services/PendingSends.h"

#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/Persistence/SqliteDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace Integrations {

namespace {

Q_LOGGING_CATEGORY(lcPendingSends, "orvanta.Integrations.PendingSends")

QJsonObject toJson(const Webhooks::DTO::Segment& segment)
{
    QJsonObject json{{QStringLiteral("id"), segment.id}, {QStringLiteral("start"), segment.startTimeMillis},
        {QStringLiteral("end"), segment.endTimeMillis}, {QStringLiteral("text"), segment.text},
        {QStringLiteral("tag"), segment.tag}};
    if (segment.label)
        json.insert(QStringLiteral("label"), *segment.label);
    if (segment.comment)
        json.insert(QStringLiteral("comment"), *segment.comment);
    return json;
}

Webhooks::DTO::Segment segmentOf(const QJsonObject& json)
{
    Webhooks::DTO::Segment segment;
    segment.id = json.value(QStringLiteral("id")).toString();
    segment.startTimeMillis = json.value(QStringLiteral("start")).toInteger();
    segment.endTimeMillis = json.value(QStringLiteral("end")).toInteger();
    segment.text = json.value(QStringLiteral("text")).toString();
    segment.tag = json.value(QStringLiteral("tag")).toString();
    if (json.value(QStringLiteral("label")).isString())
        segment.label = json.value(QStringLiteral("label")).toString();
    if (json.value(QStringLiteral("comment")).isString())
        segment.comment = json.value(QStringLiteral("comment")).toString();
    return segment;
}

QJsonObject toJson(const PendingSends::Entry& entry)
{
    QJsonArray segments;
    for (const Webhooks::DTO::Segment& segment : entry.segments)
        segments.append(toJson(segment));
    return {{QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("provider"), id(entry.provider)}, {QStringLiteral("title"), entry.title},
        {QStringLiteral("transcript"), entry.transcript}, {QStringLiteral("segments"), segments}};
}

std::optional<PendingSends::Entry> entryOf(const QJsonObject& json)
{
    const QUuid uuid(json.value(QStringLiteral("id")).toString());
    std::optional<Provider> provider;
    for (const Provider candidate : allCases<Provider>()) {
        if (id(candidate) == json.value(QStringLiteral("provider")).toString())
            provider = candidate;
    }
    if (uuid.isNull() || !provider)
        return std::nullopt;
    PendingSends::Entry entry{uuid, *provider, json.value(QStringLiteral("title")).toString(),
        json.value(QStringLiteral("transcript")).toString(), {}};
    for (const QJsonValue segment : json.value(QStringLiteral("segments")).toArray())
        entry.segments.append(segmentOf(segment.toObject()));
    return entry;
}

} // namespace

PendingSends::PendingSends(QString path)
    : m_path(std::move(path))
{
}

QList<PendingSends::Entry> PendingSends::load() const
{
    std::lock_guard lock(m_mutex);
    return readLocked();
}

void PendingSends::add(const Entry& entry)
{
    std::lock_guard lock(m_mutex);
    QList<Entry> entries = readLocked();
    entries.append(entry);
    writeLocked(entries);
}

void PendingSends::remove(const QUuid& id)
{
    std::lock_guard lock(m_mutex);
    QList<Entry> entries = readLocked();
    entries.removeIf([&](const Entry& entry) { return entry.id == id; });
    writeLocked(entries);
}

QList<PendingSends::Entry> PendingSends::readLocked() const
{
    if (m_path.isEmpty())
        return {};
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
    file.close();
    QList<Entry> entries;
    qsizetype unreadable = 0;
    for (const QJsonValue value : document.array()) {
        if (std::optional<Entry> entry = entryOf(value.toObject()))
            entries.append(std::move(*entry));
        else
            ++unreadable;
    }
    if (parsed.error == QJsonParseError::NoError && document.isArray() && unreadable == 0)
        return entries;
    // What could not be read is kept for a person to look at, never dropped
    // unseen; what could goes on in a sound file.
    const QString reason = parsed.error != QJsonParseError::NoError
        ? QStringLiteral("%1 at byte %2").arg(parsed.errorString()).arg(parsed.offset)
        : !document.isArray() ? QStringLiteral("no list of sends")
                              : QStringLiteral("%1 of its sends cannot be read").arg(unreadable);
    QString kept;
    QString error;
    if (!Persistence::SqliteDatabase::moveAside(m_path, QDateTime::currentDateTimeUtc(), &error, &kept)) {
        qCCritical(lcPendingSends).noquote()
            << QStringLiteral("The pending sends in %1 are damaged (%2) and cannot be kept aside: %3")
                   .arg(m_path, reason, error);
        return entries;
    }
    qCCritical(lcPendingSends).noquote()
        << QStringLiteral("The pending sends in %1 are damaged (%2); the file is kept as %3, %4 sends go on")
               .arg(m_path, reason, kept)
               .arg(entries.size());
    writeLocked(entries);
    return entries;
}

void PendingSends::writeLocked(const QList<Entry>& entries) const
{
    if (m_path.isEmpty())
        return;
    try {
        if (entries.isEmpty()) {
            QFile::remove(m_path);
            return;
        }
        QJsonArray list;
        for (const Entry& entry : entries)
            list.append(toJson(entry));
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        Store::writeAtomically(m_path, QJsonDocument(list).toJson(QJsonDocument::Compact));
    } catch (const std::exception& error) {
        // The sends still run; only a quit meanwhile would lose them.
        qCWarning(lcPendingSends, "Could not keep the pending sends: %s", error.what());
    }
}

} // namespace Integrations
