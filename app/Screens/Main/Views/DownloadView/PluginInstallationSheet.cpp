/*
 * Runs the plug-in installation inside a dialog and keeps its labels and bar in step with the
 * controller. The static entry point builds the content and the dialog, wires closing in both
 * directions and only then starts the installation. The controller's sheet flag settles who ends
 * it: when the flag drops the dialog closes, and when the dialog is rejected while the flag is
 * still up the installation is cancelled.
 */
#include "Screens/Main/Views/DownloadView/PluginInstallationSheet.h"

#include "Screens/Main/Models/DownloadController.h"
#include "Views/Components/Sheet.h"
#include "Views/Styles/ButtonStyles.h"
#include "Views/Styles/StyledButton.h"
#include "Views/Styles/Symbols.h"

#include "Quillon/Activity.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace Views {

Sheet* PluginInstallationSheet::present(Model::DownloadController& controller, QWidget* parent)
{
    auto* content = new PluginInstallationSheet(controller);
    auto* sheet = new Sheet(content, nullptr, false, std::nullopt, parent ? parent->window() : nullptr);
    sheet->setObjectName(QStringLiteral("PluginInstallationSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(tr("Installing Video Downloader"));
    // The dialog deletes itself on closing; this pointer turns null with it instead of dangling.
    QPointer<Sheet> guard(sheet);
    // The controller closes the sheet: after a success, or a cancel.
    QObject::connect(&controller, &Model::DownloadController::showPluginInstallationSheetChanged, sheet,
        [guard, &controller] {
            // Closing a visible QDialog rejects it, so the handler below runs too; it finds the
            // flag already down and does not cancel.
            if (guard && !controller.showPluginInstallationSheet())
                guard->close();
        });
    // Escape and closing the window cancel, as "Cancel" does.
    QObject::connect(sheet, &QDialog::rejected, &controller, [&controller] {
        if (controller.showPluginInstallationSheet())
            controller.cancelInstallation();
    });
    // A shortcut is matched before the key reaches the focused child, so Escape works wherever the
    // focus is.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), sheet);
    QObject::connect(escape, &QShortcut::activated, sheet, &QDialog::reject);
    sheet->open();
    // Last, so that an installation that ends at once already finds the handlers connected and the
    // dialog open.
    controller.startInstallation();
    return sheet;
}

PluginInstallationSheet::PluginInstallationSheet(Model::DownloadController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_hint(new QLabel(tr("This plugin is required to download videos from online sources."), this))
    , m_error(new QLabel(this))
    , m_bar(new QProgressBar(this))
{
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    auto* icon = new QLabel(this);
    icon->setPixmap(Styles::symbolIcon(QStringLiteral("arrow.down.circle"), style()).pixmap(34, 34));
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* headline = new QLabel(tr("Installing %1").arg(tr("Video Downloader")), this);
    headline->setTextFormat(Qt::PlainText);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    column->addWidget(headline, 0, Qt::AlignHCenter);

    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignCenter);
    column->addWidget(m_hint);
    m_error->setObjectName(QStringLiteral("installError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    m_error->setAlignment(Qt::AlignCenter);
    column->addWidget(m_error);
    m_bar->setObjectName(QStringLiteral("installProgress"));
    // A thousand steps for a bar of about 272 pixels (320 less the margins); whole percents would
    // move it by nearly 3 pixels at a time.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);

    auto* cancel = new Styles::StyledButton(tr("Cancel"), Styles::CustomRedButtonStyle{}, this);
    cancel->setObjectName(QStringLiteral("CancelInstallationButton"));
    cancel->setAccessibleName(tr("Cancel"));
    // Goes to the controller, not to the dialog: the sheet closes when the flag drops.
    connect(cancel, &QAbstractButton::clicked, &controller, &Model::DownloadController::cancelInstallation);
    column->addWidget(cancel, 0, Qt::AlignHCenter);

    connect(&controller, &Model::DownloadController::installStateChanged, this, &PluginInstallationSheet::follow);
    connect(&controller.activity(), &Quillon::Activity::progressChanged, this, &PluginInstallationSheet::follow);
    follow();
}

// Shows one of three things: the error if there is one, else the bar while installing, else the
// hint. It recomputes all of it on each signal, so the order of the signals does not matter.
void PluginInstallationSheet::follow()
{
    const bool failed = !m_controller.installError().isEmpty();
    m_error->setText(m_controller.installError());
    m_error->setVisible(failed);
    m_bar->setVisible(!failed && m_controller.isInstalling());
    m_hint->setVisible(!failed && !m_controller.isInstalling());
    // Progress outside 0 to 1 is pulled to the nearer end, then cut to a whole step: 0.4567 gives
    // 456, and 1.2 gives 1000.
    m_bar->setValue(int(std::clamp(m_controller.activity().progress(), 0.0, 1.0) * 1000));
}

} // namespace Views
