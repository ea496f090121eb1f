#pragma once

#include <QString>

class QFrame;
class QLabel;
class QToolButton;
class QWidget;

// The small pieces the transcript screen's sidebars are made of, so that
// their headers, section titles and rules look alike in every sidebar.
namespace SidebarWidgets {

// A bold title; its text is shown as typed, never as markup.
QLabel* headline(const QString& text, QWidget* parent);
// A headline in the placeholder colour, over one section of a sidebar.
QLabel* sectionHeadline(const QString& text, QWidget* parent);
// A thin horizontal rule in the palette's mid colour.
QFrame* divider(QWidget* parent);
// A flat icon button named `name`, read out and explained by `tip`.
QToolButton* symbolButton(
    const QString& name, const QString& symbol, const QString& tip, int iconSize, QWidget* parent);

} // namespace SidebarWidgets
