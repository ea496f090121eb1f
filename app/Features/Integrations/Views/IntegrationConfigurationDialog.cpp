/*
 * Lays out the editor for one provider's configuration and keeps it in step with the controller
 * that holds the state. Clicks go from the buttons straight to the controller's slots; the
 * controller answers with `changed`, and `refresh` then reads its state again and sets the buttons
 * and message lines from it. `makeSheet` ties the parts together: it loads the controller, builds
 * the content on it, wraps that in a sheet and closes the sheet when the controller reports
 * `dismissed`.
 */
#include "Features/Integrations/Views/IntegrationConfigurationDialog.h"

#include "Views/Components/Sheet.h"
#include "Views/Components/SettingsRows.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace Integrations {

namespace {

// Starts hidden, so an empty message takes no room until `refresh` has text for it. Plain text
// keeps markup in a message from being rendered.
QLabel* captionLine(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    SettingsRows::makeSecondary(line);
    line->hide();
    return line;
}

// Falls back to the desktop's opener when none was given, then wraps whichever it is. A link with
// another scheme, such as `file:`, is dropped silently.
UrlOpener webOnly(UrlOpener opener)
{
    if (!opener)
        opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return [opener = std::move(opener)](const QUrl& url) {
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            opener(url);
    };
}

} // namespace

IntegrationConfigurationDialog::IntegrationConfigurationDialog(
    ConfigurationController* sheet, const Services& services, QWidget* parent)
    : QWidget(parent)
    , m_sheet(sheet)
    , m_form(makeProviderForm(*sheet, services.fetchPages, webOnly(services.openUrl), this))
    , m_test(new QPushButton(QStringLiteral("Test"), this))
    , m_testing(new QProgressBar(this))
    , m_done(new QPushButton(QStringLiteral("Done"), this))
    , m_result(captionLine(this))
    , m_saveError(captionLine(this))
{
    // Ties the controller's life to this widget, so callers must not delete it themselves.
    m_sheet->setParent(this);
    setObjectName(QStringLiteral("integrationConfigurationDialog"));
    setFixedWidth(450);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(m_form);

    auto* buttons = new QHBoxLayout;
    m_test->setMinimumWidth(60);
    buttons->addWidget(m_test);
    // An empty range makes the bar a busy indicator, as a test has no measurable progress.
    m_testing->setRange(0, 0);
    m_testing->setTextVisible(false);
    m_testing->setFixedSize(60, 12);
    m_testing->setAccessibleName(QStringLiteral("Testing"));
    m_testing->hide();
    buttons->addWidget(m_testing);
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    // In a dialog, a focused auto-default button takes over Return; switching that off here and on
    // Cancel leaves Done as the default.
    m_test->setAutoDefault(false);
    m_done->setDefault(true);
    buttons->addWidget(m_done);
    column->addSpacing(8);
    column->addLayout(buttons);
    m_result->setObjectName(QStringLiteral("testResult"));
    column->addWidget(m_result);
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    column->addWidget(m_saveError);

    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), cancel, [cancel] { cancel->click(); });
    // Return presses Done wherever the focus is, but only while it is enabled.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // Covers focus on this widget or on a child of it, such as a field of the form.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_done->isEnabled())
                m_done->click();
        });
    }

    connect(m_test, &QPushButton::clicked, m_sheet, &ConfigurationController::test);
    connect(cancel, &QPushButton::clicked, m_sheet, &ConfigurationController::cancel);
    connect(m_done, &QPushButton::clicked, m_sheet, &ConfigurationController::done);
    connect(m_sheet, &ConfigurationController::changed, this, &IntegrationConfigurationDialog::refresh);
    refresh();
}

// Sets each state from scratch, so it can run at any time and repeatedly. The Test button and the
// busy bar trade places while a test runs.
void IntegrationConfigurationDialog::refresh()
{
    const bool testing = m_sheet->testState() == ConfigurationController::TestState::running;
    m_test->setVisible(!testing);
    m_testing->setVisible(testing);
    m_test->setEnabled(m_sheet->canTest());
    m_done->setEnabled(m_sheet->isValid());
    const QString result = m_sheet->resultLine();
    m_result->setText(result);
    // Green is for a succeeded test alone; any other state that has a result line shows it in red.
    m_result->setStyleSheet(m_sheet->testState() == ConfigurationController::TestState::succeeded
            ? QStringLiteral("color: #34c759;")
            : QStringLiteral("color: #ff3b30;"));
    m_result->setVisible(!result.isEmpty());
    m_saveError->setText(m_sheet->saveError());
    m_saveError->setVisible(!m_sheet->saveError().isEmpty());
}

// The controller has no parent until the content's constructor adopts it. `load` comes before
// that, so the form is built on a controller that is already loaded. The caller gets the sheet
// unopened, and must not keep the pointer past closing because the sheet deletes itself.
Sheet* IntegrationConfigurationDialog::makeSheet(
    Provider provider, Settings& settings, QWidget* parent, const Services& services)
{
    auto* controller = new ConfigurationController(provider, settings, services.service, services.scheduler);
    controller->load();
    auto* content = new IntegrationConfigurationDialog(controller, services);
    auto* sheet = new Sheet(content, nullptr, true, controller->title(), parent);
    sheet->setObjectName(QStringLiteral("integrationConfigurationSheet"));
    sheet->setWindowTitle(controller->title());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(controller, &ConfigurationController::dismissed, sheet, &QDialog::reject);
    content->form().appear();
    content->refresh();
    return sheet;
}

} // namespace Integrations
