#pragma once

#include "Features/Cleanup/Models/CleanupCounts.h"
#include "Features/Cleanup/Models/DataRetentionPolicy.h"
#include "Models/Settings/Cleanup/Settings.h"
#include "Models/TrascribeJob/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace Cleanup::Models {

// What the Cleanup settings page shows and does, without the widgets: the
// automatic switch, the policy and the retention period it stores, the
// analysis before each confirmation, the run and the texts of its alerts.
// Its passing state starts afresh with each page; only what it writes into
// the settings outlives it. Main thread.
class CleanupPage : public QObject {
    Q_OBJECT

public:
    struct RetentionChoice {
        QString label;
        double days;
    };
    // "1 day" to "365 days", in menu order.
    static const QList<RetentionChoice>& retentionChoices();

    CleanupPage(Settings& model, Cleaner& cleaner, ::Model::Clock clock = {}, QObject* parent = nullptr);

    Settings& model() const { return *m_model; }
    DataRetentionPolicy currentPolicy() const;
    // Stores the policy's raw value at once.
    void choosePolicy(DataRetentionPolicy policy);
    // The choice the stored period is, if it is one.
    std::optional<qsizetype> retentionChoiceIndex() const;
    void chooseRetention(qsizetype index);

    // The switch: on while the mode is automatic. Turning it off stores
    // manual; turning it on changes nothing yet: it analyses, then asks.
    bool automaticCleanup() const;
    void setAutomaticCleanup(bool on);
    // The answers of "Setup Automatic Cleanup".
    void confirmAutomatic();
    void cancelAutomatic();

    // "Cleanup now": analyses, then asks or says there is nothing.
    void cleanupNow();
    // The confirmation of "Data Cleanup": runs the clean-up.
    void confirmCleanup();

    bool isPerformingCleanup() const { return m_isPerformingCleanup; }
    bool isAnalyzingForAutomatic() const { return m_isAnalyzingForAutomatic; }
    const CleanupInfo& cleanupInfo() const { return m_cleanupInfo; }
    const CleanupResult& cleanupResult() const { return m_cleanupResult; }

    // The texts of the alerts, for the current policy and counts.
    QString sizeText() const;
    QString confirmationButtonText() const;
    QString confirmationMessage() const;
    QString automaticCleanupMessage() const;
    QString emptyMessage() const;
    QString resultMessage() const;
    // Nothing before the first clean-up.
    std::optional<QString> lastCleanupText() const;

    // Decimal megabytes below a gigabyte, gigabytes above.
    static QString sizeText(qint64 bytes, const QLocale& locale);

Q_SIGNALS:
    void busyChanged();
    // Show "Data Cleanup".
    void confirmationRequested();
    // Show "Nothing to Clean".
    void nothingToClean();
    // Show "Setup Automatic Cleanup".
    void automaticConfirmationRequested();
    // Show "Cleanup Complete".
    void resultReady();

private:
    void sendClicked(const char* name) const;
    // The text of the current policy with its count (%1) and size (%2).
    QString countedText(const char* audioOnly, const char* completeHistory) const;
    void runCleanup(std::function<void()> afterwards);

    QPointer<Settings> m_model;
    Cleaner& m_cleaner;
    ::Model::Clock m_clock;
    bool m_isPerformingCleanup = false;
    bool m_isAnalyzingForAutomatic = false;
    CleanupInfo m_cleanupInfo;
    CleanupResult m_cleanupResult;
};

} // namespace Cleanup::Models
