/*
 * Builds the widgets of the clean-up settings page and ties them to a CleanupPage, which holds the
 * logic. User input goes to the page, the page writes the settings, and the change signals of the
 * settings call the show methods, which copy the stored state back into the widgets. The show
 * methods that set the switch, radio buttons or combo box block that widget's signals, so a
 * refresh is not taken for user input. Questions and results arrive as signals of the page and
 * open alerts whose buttons call back into it.
 */
#include "Features/Cleanup/Views/SettingsView.h"

#include "Features/Cleanup/Models/CleanupPage.h"
#include "Models/Settings/Cleanup/Settings.h"
#include "Models/Settings/NumberText.h"
#include "Views/Components/SettingsRows.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Cleanup::Views {

using Models::DataRetentionPolicy;

SettingsView::SettingsView(Models::Settings& model, Models::Cleaner& cleaner, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_page(new Models::CleanupPage(model, cleaner, {}, this))
{
    setObjectName(QStringLiteral("CleanupSettingsView"));
    QVBoxLayout* layout = SettingsRows::pageLayout(this);

    auto* automaticSection = new SettingsRows::Section(QString(), this);
    m_automatic = new SettingsRows::Switch(tr("Automatic cleanup"));
    automaticSection->addRow(
        SettingsRows::row(tr("Automatic cleanup"), tr("Automatically delete old files"), m_automatic));
    layout->addWidget(automaticSection);

    auto* choices = new SettingsRows::Section(QString(), this);
    auto* policies = new QWidget;
    auto* policyLayout = new QHBoxLayout(policies);
    policyLayout->setContentsMargins(0, 0, 0, 0);
    m_audioOnly = new QRadioButton(tr("Audio files only"));
    m_completeHistory = new QRadioButton(tr("Full transcriptions"));
    // The group makes the two buttons exclusive, which showPolicy relies on.
    auto* policyGroup = new QButtonGroup(policies);
    policyGroup->addButton(m_audioOnly);
    policyGroup->addButton(m_completeHistory);
    policyLayout->addWidget(m_audioOnly);
    policyLayout->addWidget(m_completeHistory);
    choices->addRow(SettingsRows::row(tr("What to delete"), tr("Choose what gets removed when cleaning"), policies));
    m_retention = new QComboBox;
    m_retention->setAccessibleName(tr("Retention period"));
    m_retention->setFixedWidth(100);
    QWidget* retentionRow = SettingsRows::row(tr("Retention period"),
        tr("Items older than the selected period will be automatically deleted"), m_retention);
    // The row builds its own labels, so they are looked up here to let the long description wrap
    // instead of widening the page.
    for (QLabel* label : retentionRow->findChildren<QLabel*>())
        label->setWordWrap(true);
    choices->addRow(retentionRow);
    layout->addWidget(choices);

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(6, 4, 6, 4);
    bottomLayout->setSpacing(6);
    m_cleanupNow = new QPushButton(tr("Cleanup now"));
    m_cleanupNow->setObjectName(QStringLiteral("CleanupNowButton"));
    // A destructive action: drawn in red, and never the default button.
    m_cleanupNow->setAutoDefault(false);
    m_cleanupNow->setStyleSheet(QStringLiteral("QPushButton { color: #d70015; padding: 4px 10px; }"));
    m_lastCleanup = new QLabel;
    SettingsRows::makeSecondary(m_lastCleanup);
    bottomLayout->addWidget(m_cleanupNow);
    bottomLayout->addWidget(m_lastCleanup);
    bottomLayout->addStretch(1);
    layout->addWidget(bottom);
    layout->addStretch(1);

    connect(m_automatic, &QAbstractButton::toggled, this, [this](bool on) {
        // Turning it on changes nothing until the user confirms.
        showMode();
        // The parameter carries what the user asked for; the switch itself is already back at the
        // stored mode and must not be read here. It moves once audioCleanupModeChanged arrives.
        m_page->setAutomaticCleanup(on);
    });
    connect(m_audioOnly, &QAbstractButton::toggled, this, [this](bool on) {
        // Changing the choice toggles both buttons, one off and one on. Only the one going on
        // stores its policy, so a change is written once.
        if (on)
            m_page->choosePolicy(DataRetentionPolicy::audioOnly);
    });
    connect(m_completeHistory, &QAbstractButton::toggled, this, [this](bool on) {
        if (on)
            m_page->choosePolicy(DataRetentionPolicy::completeHistory);
    });
    // Activated comes only from a pick by the user, not from setCurrentIndex.
    connect(m_retention, &QComboBox::activated, this, [this](int index) {
        // The seven choices have indexes 0 to 6. Index 7 is the extra entry showRetention adds for
        // another stored period, and picking it keeps that period.
        if (index < Models::CleanupPage::retentionChoices().size())
            m_page->chooseRetention(index);
    });
    connect(m_cleanupNow, &QPushButton::clicked, m_page, &Models::CleanupPage::cleanupNow);

    connect(&m_model, &Models::Settings::audioCleanupModeChanged, this, &SettingsView::showMode);
    connect(&m_model, &Models::Settings::audioCleanupPolicyChanged, this, &SettingsView::showPolicy);
    connect(&m_model, &Models::Settings::audioCleanupRetentionDaysChanged, this, &SettingsView::showRetention);
    connect(&m_model, &Models::Settings::lastRunTimestampChanged, this, &SettingsView::showLastCleanup);
    connect(m_page, &Models::CleanupPage::busyChanged, this, &SettingsView::showBusy);

    // The message and button text are built when the signal arrives, so they show the counts of
    // the analysis that has just ended.
    connect(m_page, &Models::CleanupPage::confirmationRequested, this, [this] {
        showAlert(tr("Data Cleanup"), m_page->confirmationMessage(),
            {{m_page->confirmationButtonText(), QMessageBox::AcceptRole, [this] { m_page->confirmCleanup(); }},
                {tr("Cancel"), QMessageBox::RejectRole, {}}});
    });
    connect(m_page, &Models::CleanupPage::nothingToClean, this,
        [this] { showAlert(tr("Nothing to Clean"), m_page->emptyMessage(), {{tr("OK"), QMessageBox::AcceptRole, {}}}); });
    connect(m_page, &Models::CleanupPage::resultReady, this, [this] {
        showAlert(tr("Cleanup Complete"), m_page->resultMessage(), {{tr("OK"), QMessageBox::AcceptRole, {}}});
    });
    // Cancel has an action here, unlike in the Data Cleanup alert, because declining stores the
    // manual mode.
    connect(m_page, &Models::CleanupPage::automaticConfirmationRequested, this, [this] {
        showAlert(tr("Setup Automatic Cleanup"), m_page->automaticCleanupMessage(),
            {{tr("Confirm"), QMessageBox::DestructiveRole, [this] { m_page->confirmAutomatic(); }},
                {tr("Cancel"), QMessageBox::RejectRole, [this] { m_page->cancelAutomatic(); }}});
    });

    // The change signals report only later changes, so the first state is filled in by hand.
    showMode();
    showPolicy();
    showRetention();
    showBusy();
    showLastCleanup();
    // The text is relative to now, such as 5 minutes ago, and would grow stale while the page is
    // hidden.
    SettingsRows::onEachShow(this, [this] { showLastCleanup(); });
}

// Shows a window-modal alert without waiting for the answer. The box deletes itself on closing,
// and the answer comes back through the action of the clicked button.
void SettingsView::showAlert(const QString& title, const QString& message, const QList<AlertButton>& buttons)
{
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    box->setTextFormat(Qt::PlainText);
    for (const AlertButton& button : buttons) {
        QPushButton* pushButton = box->addButton(button.text, button.role);
        // Return and Escape take the safe answer.
        if (button.role == QMessageBox::RejectRole || buttons.size() == 1) {
            box->setDefaultButton(pushButton);
            box->setEscapeButton(pushButton);
        }
        // The connection keeps its own copy of the action, as the list of buttons is gone before
        // the user answers. A button without an action just closes the box.
        if (button.action)
            connect(pushButton, &QPushButton::clicked, this, button.action);
    }
    box->open();
}

void SettingsView::showMode()
{
    // Without the blocker, setChecked would emit toggled and the constructor's slot would handle a
    // refresh as a request by the user.
    const QSignalBlocker blocker(m_automatic);
    m_automatic->setChecked(m_page->automaticCleanup());
    m_automatic->update();
}

void SettingsView::showPolicy()
{
    const QSignalBlocker audioBlocker(m_audioOnly);
    const QSignalBlocker historyBlocker(m_completeHistory);
    const bool whole = m_page->currentPolicy() == DataRetentionPolicy::completeHistory;
    // Qt ignores unchecking the checked button of an exclusive group. With audioOnly stored, this
    // line may therefore do nothing, and checking the other button on the next line clears this
    // one.
    m_completeHistory->setChecked(whole);
    m_audioOnly->setChecked(!whole);
}

void SettingsView::showRetention()
{
    const QSignalBlocker blocker(m_retention);
    // Rebuilt from scratch, so that an extra entry for an earlier period does not stay in the
    // list.
    m_retention->clear();
    for (const Models::CleanupPage::RetentionChoice& choice : Models::CleanupPage::retentionChoices())
        m_retention->addItem(tr(qPrintable(choice.label)));
    const std::optional<qsizetype> chosen = m_page->retentionChoiceIndex();
    if (chosen) {
        // Items were added in the order of retentionChoices, so the index of the choice is also
        // the row.
        m_retention->setCurrentIndex(int(*chosen));
        return;
    }
    // A period stored elsewhere shows as it is, and stays until the user
    // picks a choice.
    m_retention->addItem(tr("%1 days").arg(NumberText::shortest(m_model.cleanupRetentionDays())));
    // A stored 45 matches no choice, so it becomes the eighth item and is selected at index 7.
    m_retention->setCurrentIndex(m_retention->count() - 1);
}

void SettingsView::showBusy()
{
    // The two flags are independent: an analysis for the switch leaves the button usable, and the
    // other way round.
    m_automatic->setEnabled(!m_page->isAnalyzingForAutomatic());
    m_cleanupNow->setEnabled(!m_page->isPerformingCleanup());
    m_cleanupNow->setText(m_page->isPerformingCleanup() ? tr("Analyzing...") : tr("Cleanup now"));
}

void SettingsView::showLastCleanup()
{
    const std::optional<QString> text = m_page->lastCleanupText();
    // Before the first recorded run there is no text, and the label is hidden.
    m_lastCleanup->setVisible(text.has_value());
    m_lastCleanup->setText(text.value_or(QString()));
}

} // namespace Cleanup::Views
