#pragma once

#include "Features/History/Models/Model.h"
#include "Screens/Main/Models/LeaveConfirmation.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Model/VoiceModelCatalogue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace HistoryTesting {

class FixedCatalogue final : public Store::VoiceModelCatalogue {
public:
    QStringList available() const override { return {QStringLiteral("base-ggml")}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

// Answers the history's questions as told (or cancels), and remembers
// their titles, messages and boxes and the notices it was told.
class ScriptedAsker final : public Model::LeaveAsker {
public:
    bool askToLeave(const QString& title, const QString&) override
    {
        asked.append(title);
        return false;
    }
    Answer ask(const Question& question) override
    {
        asked.append(question.title);
        messages.append(question.message);
        boxes.append(question.suppression.value_or(QString()));
        if (answers.empty())
            return {};
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void tell(const Notice& notice) override
    {
        told.append(notice.title + u'|' + notice.message);
        if (onTell)
            onTell();
    }

    QStringList asked;
    QStringList messages;
    QStringList boxes;
    QStringList told;
    std::deque<Answer> answers;
    // Runs while a notice is open, before it is closed.
    std::function<void()> onTell;
};

// A job as a test writes it through the store, with the dates and marks it
// chooses.
struct JobSpec {
    QString name;
    QDateTime created;
    std::optional<QDateTime> modified;
    Store::JobCategory category = Store::JobCategory::standard;
    QList<QUrl> origins;
    std::optional<QString> meetingService;
    bool pinned = false;
};

inline QDateTime utc(int year, int month, int day, int hour = 12, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// The history in a fresh jobs folder, seen at 2025-03-01 12:00 UTC in
// en_US, with its sort mode in memory.
class HistoryFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Makes the history see `now` from here on (a new model).
    void resetHistory(const QDateTime& now);
    // Writes the job and answers its id.
    static QString storedJob(const JobSpec& spec);
    // Changes the stored record of a job directly on disk.
    static void rewriteRecord(const QString& id, const std::function<void(Store::StoredJob&)>& change);
    static QString folderOf(const QString& id);
    void load();
    QStringList visibleTitles() const;
    static QString titleOf(const History::Item& item);
    // Waits until the future is done, pumping events.
    static void finish(const QFuture<void>& future);

    QDateTime m_now = utc(2025, 3, 1);
    std::shared_ptr<const Store::VoiceModelCatalogue> m_previousCatalogue;
    std::unique_ptr<SettingsStore> m_settings = SettingsStore::inMemory();
    std::unique_ptr<History::Model> m_history;
};

} // namespace HistoryTesting
