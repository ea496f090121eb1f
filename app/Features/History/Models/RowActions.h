#pragma once

#include "Features/History/Models/Model.h"
#include "Models/Settings/Integrations/Domain.h"
#include "Features/Integrations/Services/Service.h"

#include "Core/Channel.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Settings;

namespace Model {
class LeaveAsker;
}

namespace Store {
class LinkableJob;
}

namespace History {

// What the user does with one past job from its row, without widgets: the
// context menu as a plain list, the in-place rename, the delete request,
// pinning, copying, showing the job's files, a generated title and sending
// to an integration. Questions and alerts go through the asker. Main thread.
class RowActions : public QObject {
    Q_OBJECT

public:
    enum class Action { open, reveal, copyTranscript, copyURL, sendTo, rename, generateTitle, pin, remove };

    // One line of the context menu; an entry without an action is a divider.
    struct MenuEntry {
        std::optional<Action> action;
        QString text;
        QString symbol;
        bool enabled = true;
        bool destructive = false;
        // The providers of the "Send to…" submenu, in order.
        QList<Integrations::Provider> providers;

        bool isDivider() const { return !action.has_value(); }
    };

    // The outside operations the actions use; tests give their own.
    struct Services {
        std::shared_ptr<::Model::LeaveAsker> asker;
        // Shows the files selected in the file manager, all in one call.
        std::function<void(const QList<QUrl>& files)> reveal;
        // A title for the job, made on a worker; none while no title
        // service is installed.
        std::function<QFuture<QString>(const Item& item)> generateTitle;
        // Sends the job to one provider; the shared integrations service
        // when none.
        std::function<Core::Channel<Integrations::Service::Sent>(
            Integrations::Provider provider, const Store::LinkableJob& job, const QString& title)>
            send;
        // Makes the entry the list's current one.
        std::function<void(const Item& item)> open;
        // Removes the entry and deletes its job.
        std::function<void(const Item& item)> remove;
    };

    RowActions(Item item, Model& history, Settings& settings, Services services, QObject* parent = nullptr);

    const Item& item() const { return m_item; }
    bool isDownloadedJob() const;

    // The context menu's entries from top to bottom, as they are now.
    QList<MenuEntry> menu() const;
    static QString providerLabel(Integrations::Provider provider);
    static QString providerSymbol(Integrations::Provider provider);

    // ---- the entries' actions ----

    void open();
    // Shows the job's input files that still exist; when none does, says so.
    QFuture<void> reveal();
    // Puts the job's transcript on the clipboard as plain text; a job
    // without segments leaves the clipboard as it was.
    QFuture<void> copyTranscript();
    void copyURL();
    // One send at a time per row; a failure is shown in an alert.
    QFuture<void> sendTo(Integrations::Provider provider);
    // Asks for a title and stores it as the job's name; a failure is shown
    // in an alert, after which the failure signal is sent.
    QFuture<void> generateTitle();
    // `source` names the control: "swipe" or "contextMenu".
    QFuture<void> togglePin(const QString& source);
    // Deletes the entry, asking first while the settings want that.
    void requestDelete(const QString& source);

    // ---- renaming ----

    bool isRenaming() const { return m_isRenaming; }
    const QString& newName() const { return m_newName; }
    void setNewName(const QString& text) { m_newName = text; }
    bool isNameValid() const { return m_isNameValid; }
    // The store is writing the committed name.
    bool isCommitting() const { return m_isCommitting; }
    // Opens the field with the current title.
    void startRename();
    // Stores the trimmed name; a blank one marks the field invalid and keeps
    // it open, and so does a failing store (after an alert). The field
    // closes once the store has the name.
    QFuture<void> commitRename();
    // Closes the field without storing anything.
    void cancelRename();

    // ---- sending ----

    const std::optional<Integrations::Provider>& sendingTo() const { return m_sendingTo; }

    // ---- texts ----

    // The job's transcript as the clipboard gets it.
    static QString transcriptText(const Store::LinkableJob& job, bool showEndTime);
    // Whole seconds as H:MM:SS, hours unpadded and not capped.
    static QString clockText(qint64 seconds);
    // What the delete question says goes with the job and what it frees.
    static QString deletionText(const Model::Deletion& deletion);
    // Why a title could not be made, as a name without outside text.
    static QString failureName(const std::exception_ptr& error);

Q_SIGNALS:
    // Any of the row's own states changed (renaming, validity, sending).
    void changed();
    // Renaming started or ended.
    void renamingChanged();

private:
    void setRenaming(bool on);
    void tell(const QString& title, const QString& message) const;

    Item m_item;
    QPointer<Model> m_history;
    QPointer<Settings> m_settings;
    Services m_services;
    bool m_isRenaming = false;
    bool m_isNameValid = true;
    bool m_isCommitting = false;
    QString m_newName;
    std::optional<Integrations::Provider> m_sendingTo;
};

} // namespace History
