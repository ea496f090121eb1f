#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace Model {
class ShownJob;
}

namespace Menus {

// Prints `text` as plain text on `printer`: portrait, margins of 40 points
// at the top and bottom and 20 at the sides, the width of the page, the
// system font at 10 points.
void printText(const QString& text, QPrinter& printer);

// The File menu's Print: the print dialog for the job's transcript, then
// the usage signal, whatever the user chose.
void printJob(const Model::ShownJob& job, QWidget* parent);

} // namespace Menus
