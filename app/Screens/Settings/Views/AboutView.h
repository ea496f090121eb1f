#pragma once

#include "Screens/Settings/Models/AboutInfo.h"

#include <QTextBrowser>
#include <QWidget>

class QStackedLayout;

// The application's icon, name, version and build, the copyright line and
// the links to its web site and social pages. Shown on the settings
// window's About page and in the About window.
class AboutView : public QWidget {
    Q_OBJECT

public:
    explicit AboutView(QWidget* parent = nullptr);
};

// The acknowledgements: Markdown shown as rich text, scrolling inside the
// page. Nothing is fetched for it: images are not loaded, and a link opens
// only when it is a web address.
class AcknowledgmentsView : public QTextBrowser {
    Q_OBJECT

public:
    explicit AcknowledgmentsView(const QString& markdown, QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;
};

// The About page: the about view or the acknowledgements, as the window's
// "Info" control chooses.
class AboutSectionView : public QWidget {
    Q_OBJECT

public:
    explicit AboutSectionView(AboutTab& tab, QWidget* parent = nullptr);

    // What is shown now.
    QWidget* current() const { return m_current; }

private:
    void showTab(AboutInfo info);

    AboutTab& m_tab;
    QWidget* m_current = nullptr;
};

// Opens `url` with the desktop's handler when it is a web address.
void openWebLink(const QUrl& url);
