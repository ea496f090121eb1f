#pragma once

#include "Models/Settings/Integrations/Domain.h"

#include "Core/Channel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace Integrations {

class ConfigurationController;

// The Notion form without widgets: the secret typed, the pages that secret
// reaches and the parent page chosen among them, written into the sheet's
// working copy. Each load carries a generation, so the answer of an older
// secret (or of a form that closed) is dropped. Main thread.
class NotionPagePicker : public QObject {
    Q_OBJECT
public:
    // Asks Notion for the pages `secret` reaches; the shared service's
    // request when empty.
    using Fetch = std::function<Core::Channel<QList<NotionPage>>(const QString& secret)>;

    // Secrets shorter than this (in user-perceived characters) load nothing.
    static constexpr int shortestSecret = 11;

    // `sheet` edits a Notion record and outlives the picker.
    explicit NotionPagePicker(ConfigurationController& sheet, Fetch fetch = {}, QObject* parent = nullptr);

    // Fills the picker from the working copy and loads its secret's pages;
    // nothing is written back, so the stored page title stays until the
    // user picks a page.
    void appear();
    // What the user typed; the copy gets it trimmed.
    void setSecret(const QString& typed);
    // The user's pick; empty is "Select a page...".
    void choosePage(const QString& id);

    const QString& secret() const { return m_secret; }
    const QList<NotionPage>& availablePages() const { return m_pages; }
    const QString& selectedPageId() const { return m_selectedPageId; }
    bool isLoadingPages() const { return m_loading; }
    const QString& errorMessage() const { return m_error; }

    static QString noPageText() { return QStringLiteral("Select a page..."); }

Q_SIGNALS:
    void changed();

private:
    NotionConfig record() const;
    void load();

    ConfigurationController& m_sheet;
    Fetch m_fetch;
    QString m_secret;
    QList<NotionPage> m_pages;
    QString m_selectedPageId;
    bool m_loading = false;
    QString m_error;
    quint64 m_generation = 0;
    Core::Channel<QList<NotionPage>> m_running;
};

} // namespace Integrations
