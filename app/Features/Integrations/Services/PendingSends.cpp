#include "Features/Integrations/Services/PendingSends.h"

#include "Utilities/FileSystem/AtomicFile.h"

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
    QList<Entry> entries;
    for (const QJsonValue value : QJsonDocument::fromJson(file.readAll()).array()) {
        if (std::optional<Entry> entry = entryOf(value.toObject()))
            entries.append(std::move(*entry));
    }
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
