/*
 * Puts the address bar over a message line and turns the download controller's flags into
 * questions. A changed flag queues its question for the event loop; the question then reads the
 * flag again, asks through the shared asker and acts on the answer. The message line is worked out
 * afresh from the controller and its download at each change. Without an asker, a question counts
 * as declined.
 */
#include "Screens/Main/Views/DownloadView/DownloadView.h"

#include "Processing/Downloading/Download.h"
#include "Screens/Main/Models/DownloadController.h"
#include "Screens/Main/Models/LeaveConfirmation.h"
#include "Views/Components/Sheet.h"
#include "Screens/Main/Views/DownloadView/PluginInstallationSheet.h"
#include "Screens/Main/Views/DownloadView/UrlView.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace Views {

DownloadView::DownloadView(Model::DownloadController& controller, Settings& settings,
    std::shared_ptr<Model::LeaveAsker> asker, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_asker(std::move(asker))
    , m_urlView(new UrlView(controller, settings, this))
    , m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("DownloadBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(6);
    layout->addWidget(m_urlView);
    // Text from the download tool and the address itself: plain text only.
    m_message->setObjectName(QStringLiteral("DownloadMessage"));
    m_message->setAccessibleName(tr("Download message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    // Wraps at the address bar's own limit, so a long reason does not run wider than the bar.
    m_message->setMaximumWidth(m_urlView->maximumWidth());
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    layout->addWidget(m_message);

    using C = Model::DownloadController;
    connect(&controller, &C::showPluginInstallationSuggestionChanged, this,
        [this] { askLater(&DownloadView::askInstallation); });
    connect(&controller, &C::showPluginUpgradeSuggestionChanged, this, [this] { askLater(&DownloadView::askUpgrade); });
    connect(&controller, &C::showPluginUpgradeInstallSuggestionChanged, this,
        [this] { askLater(&DownloadView::askUpgradeInstall); });
    connect(&controller, &C::showStartConfirmationChanged, this, [this] { askLater(&DownloadView::askStart); });
    connect(&controller, &C::failureMessageChanged, this, [this] { askLater(&DownloadView::tellFailure); });
    connect(&controller, &C::showPluginInstallationSheetChanged, this, &DownloadView::followSheet);
    connect(&controller, &C::addressProblemChanged, this, &DownloadView::followMessage);
    Model::Download& download = controller.download();
    connect(&download, &Model::Download::failureReasonChanged, this, &DownloadView::followMessage);
    connect(&download, &Model::Download::statusChanged, this, &DownloadView::followMessage);
    connect(&download, &Model::Download::urlChanged, this, &DownloadView::followMessage);
    followMessage();
}

void DownloadView::followMessage()
{
    const Model::Download& download = m_controller.download();
    // A failure counts only while the download has an address, so clearing the address also clears
    // the message.
    const bool failed = download.status() == Model::Download::Status::failed && !download.url().isEmpty();
    // A problem with the address wins over a failed download, so only one text shows at a time.
    // With neither, the empty text hides the label below.
    const QString text = !m_controller.addressProblem().isEmpty() ? m_controller.addressProblem()
        : failed                                                 ? download.failureReason()
                                                                 : QString();
    m_message->setText(text);
    m_message->setAccessibleDescription(text);
    m_message->setVisible(!text.isEmpty());
}

DownloadView::~DownloadView() = default;

Sheet* DownloadView::installationSheet() const
{
    return m_sheet;
}

void DownloadView::askLater(void (DownloadView::*question)())
{
    // Waiting for the event loop lets the controller finish the change that sent the signal before
    // an answer is waited for. With this view as the receiver, the call is dropped if the view is
    // destroyed first.
    QTimer::singleShot(0, this, question);
}

bool DownloadView::ask(bool shown, const QString& question, const QString& message, const QString& confirm,
    const QString& cancel)
{
    // The order matters: a lowered flag or a missing asker answers false before the asker is
    // called. Lowering a flag may itself queue the question again, and that second round ends
    // here.
    return shown && m_asker && m_asker->ask({question, message, confirm, cancel, false, std::nullopt}).confirmed;
}

void DownloadView::askInstallation()
{
    const bool shown = m_controller.showPluginInstallationSuggestion();
    const QString question = tr("Video Downloader plugin is required for transcribing online content");
    const bool confirmed = ask(shown, question, question, tr("Install"), tr("Later"));
    // Lowered before acting, so that a suggestion raised anew by the action is not wiped out
    // afterwards.
    m_controller.setShowPluginInstallationSuggestion(false);
    if (confirmed)
        m_controller.acceptInstallation();
}

void DownloadView::askUpgrade()
{
    const bool shown = m_controller.showPluginUpgradeSuggestion();
    const QString question
        = tr("Download has failed\n\n Would you like to check for a new version of the download plugin?");
    const bool confirmed = ask(shown, question, question, tr("Check for update"), tr("Cancel"));
    m_controller.setShowPluginUpgradeSuggestion(false);
    if (confirmed)
        m_controller.checkForUpdate();
}

void DownloadView::tellFailure()
{
    const QString message = m_controller.failureMessage();
    if (message.isEmpty())
        return;
    // Emptied before telling: if that queues this method again, the next round finds an empty
    // message and returns.
    m_controller.setFailureMessage(QString());
    if (m_asker)
        m_asker->tell({tr("Download has failed"), message});
}

void DownloadView::askUpgradeInstall()
{
    const bool shown = m_controller.showPluginUpgradeInstallSuggestion();
    const QString question = tr("Upgrade is available. Install?");
    const bool confirmed = ask(shown, question, question, tr("Upgrade"), tr("Cancel"));
    m_controller.setShowPluginUpgradeInstallSuggestion(false);
    if (confirmed)
        m_controller.upgrade();
}

void DownloadView::askStart()
{
    // The address came from outside: the user sees it before anything runs.
    const bool shown = m_controller.showStartConfirmation();
    const QString question = tr("Download and transcribe this address?");
    const bool confirmed = ask(shown, question, question + QStringLiteral("\n\n") + m_controller.download().url(),
        tr("Start"), tr("Cancel"));
    // Unlike the other questions, this one lowers the flag itself only on a refusal; after a yes,
    // `confirmStart` is called with the flag as it stands.
    if (confirmed)
        m_controller.confirmStart();
    else
        m_controller.setShowStartConfirmation(false);
}

void DownloadView::followSheet()
{
    // This only opens: a further signal while `m_sheet` is set makes no second sheet, and a
    // lowered flag does nothing here.
    if (m_controller.showPluginInstallationSheet() && !m_sheet)
        m_sheet = PluginInstallationSheet::present(m_controller, this);
}

} // namespace Views
