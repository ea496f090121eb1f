#include "Screens/Menus/Printing.h"

#include "Screens/Main/Models/Commands.h"
#include "Utilities/Analytics/Analytics.h"

#include <QFontDatabase>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

namespace Menus {

void printText(const QString& text, QPrinter& printer)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(20, 40, 20, 40), QPageLayout::Point);
    QTextDocument document;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    // Plain text: a transcript is never read as markup.
    document.setPlainText(text);
    document.print(&printer);
}

void printJob(const Model::ShownJob& job, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() == QDialog::Accepted)
        printText(Commands::printableText(job), printer);
    Analytics::instance().track(QStringLiteral("App_Transcript_Print_clicked"));
}

} // namespace Menus
