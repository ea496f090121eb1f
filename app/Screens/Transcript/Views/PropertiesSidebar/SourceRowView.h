#pragma once

#include "Screens/Transcript/Models/SourceInfo.h"

#include <QPointer>
#include <QWidget>

class QMessageBox;
class QVBoxLayout;

namespace TranscriptView {

// The last row of the job's basic information: the web address the media
// was downloaded from (opened in the browser when it is a web address,
// copied from its menu), or the files the user gave (each shown in the file
// manager; a missing one is told in an alert).
class SourceRowView : public QWidget {
    Q_OBJECT

public:
    explicit SourceRowView(const SourceInfo& info, QWidget* parent = nullptr, SourceRow::Opener opener = openInBrowser,
        SourceRow::Reveal reveal = revealInFileManager);

    static void openInBrowser(const QUrl& address);
    static void revealInFileManager(const QList<QUrl>& files);

    // The alert of the last missing file, while it is up.
    QMessageBox* errorAlert() const;
    bool isExpanded() const { return m_expanded; }

private:
    QWidget* urlRow(const QUrl& address);
    QWidget* fileRow(const QUrl& file);
    QWidget* multipleFilesView(const QList<QUrl>& files);
    void revealFile(const QUrl& file);

    SourceRow::Opener m_opener;
    SourceRow::Reveal m_reveal;
    QPointer<QMessageBox> m_alert;
    bool m_expanded = false;
};

} // namespace TranscriptView
