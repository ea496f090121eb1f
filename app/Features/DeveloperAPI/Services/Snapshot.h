#pragma once

#include "Features/DeveloperAPI/Services/Response.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

class Settings;

namespace History {
class Model;
}

namespace DeveloperAPI {

// What the read-only routes answer, taken on the main thread at one moment: the answers of the status and
// model routes, and the jobs the history shows, in the order the list route gives them. Immutable once taken,
// so any thread reads it without waiting for the main thread; the list's document is written the first time
// a client asks for it and kept.
class Snapshot {
public:
    // The answers of the five routes over the settings.
    struct Models {
        Response status;
        Response voiceModels;
        Response activeVoiceModel;
        Response intelligenceModels;
        Response activeIntelligenceModel;
    };

    // The history's visible jobs, the pinned ones first, each part in the history's order.
    class Jobs {
    public:
        struct Row {
            QString id;
            QString category;
            QDateTime created;
            QDateTime modified;
            std::optional<double> duration;
            QString name;
        };

        explicit Jobs(QList<Row> rows);

        const QList<Row>& rows() const { return m_rows; }
        // The id of the visible job `id` names: the same text, or the same UUID in other letter case.
        std::optional<QString> find(const QString& id) const;
        // The visible job modified last; the first in list order among equals.
        std::optional<QString> recent() const;
        // The list route's answer.
        const Response& list() const;

    private:
        QList<Row> m_rows;
        QHash<QString, qsizetype> m_byId;
        QHash<QUuid, qsizetype> m_byUuid;
        mutable std::once_flag m_listWritten;
        mutable Response m_list;
    };

    // Read on the main thread; a missing object gives the routes' answers without it.
    static std::shared_ptr<const Models> takeModels(const ::Settings* settings);
    static std::shared_ptr<const Jobs> takeJobs(const History::Model* history);

    Snapshot(std::shared_ptr<const Models> models, std::shared_ptr<const Jobs> jobs);

    const std::shared_ptr<const Models>& models() const { return m_models; }
    const std::shared_ptr<const Jobs>& jobs() const { return m_jobs; }

private:
    std::shared_ptr<const Models> m_models;
    std::shared_ptr<const Jobs> m_jobs;
};

} // namespace DeveloperAPI
