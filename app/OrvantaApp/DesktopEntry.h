#pragma once

#include <QString>
#include <QStringList>

// The application's desktop entry, so that the desktop lists it, opens
// media with it and hands it "orvanta:" links. Written at every start of a
// program run from where it was built (the executable may have moved); the
// link scheme is made the user's default only while no other application
// is. An installed program has its entry in the prefix it was installed
// into, which the desktop reads already: a second one in the user's folder
// would list it twice and outlive its removal.
class DesktopEntry {
public:
    static inline const QString fileName = QStringLiteral("ltd.tamsel.orvanta.desktop");
    static inline const QString schemeType = QStringLiteral("x-scheme-handler/orvanta");

    // The entry goes into `applicationsFolder`, the default into the
    // "mimeapps.list" of `configFolder`.
    DesktopEntry(QString applicationsFolder, QString configFolder, QString executable);

    // The user's folders ($XDG_DATA_HOME/applications, $XDG_CONFIG_HOME),
    // both under ORVANTA_HOME when that is set, and this executable.
    static DesktopEntry forThisApplication();

    // Writes the entry and claims the scheme when nobody has it, unless the
    // executable is installed. False with a log line when something could
    // not be written.
    bool install() const;

    // The entry an installation put beside the executable
    // (<prefix>/bin/orvanta and <prefix>/share/applications).
    QString installedEntryPath() const;
    bool isInstalled() const;

    QString entryPath() const;
    QString mimeAppsPath() const;
    // The entry's text.
    QString contents() const;
    // The media types the entry offers to open.
    static QStringList mediaTypes();

private:
    bool claimScheme() const;

    QString m_applicationsFolder;
    QString m_configFolder;
    QString m_executable;
};
