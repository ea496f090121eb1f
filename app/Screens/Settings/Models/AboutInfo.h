#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class AppInfo;

// The two tabs of the About page; the raw value is the tab's title.
class AboutInfo {
public:
    enum Case { about, acknowledgments };

    constexpr AboutInfo(Case value = about)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;
    static QList<AboutInfo> allCases();

private:
    Case m_case;
};

// The tab the About page shows: state of the settings window, kept while the
// window lives. Main thread.
class AboutTab : public QObject {
    Q_OBJECT

public:
    explicit AboutTab(AboutInfo first = AboutInfo::about, QObject* parent = nullptr);

    AboutInfo value() const { return m_value; }
    // Choosing the tab already shown tells nobody.
    void setValue(AboutInfo value);

Q_SIGNALS:
    void valueChanged();

private:
    AboutInfo m_value;
};

// What the About view shows, from the application's information.
namespace AboutTexts {

// The version, a blank and the build in parentheses; a missing value leaves
// its place empty.
QString versionLine(const AppInfo& info);

struct Link {
    QString image; // the application's own image of the mark
    QString name; // what the link is called (its accessible name)
    QUrl url;
};

// The web site and the four social pages, in the order shown.
QList<Link> links(const AppInfo& info);

// The acknowledgements: the text of "Legal.md" among the resources, or the
// error text that says why it could not be had.
QString acknowledgments(const AppInfo& info);

} // namespace AboutTexts
