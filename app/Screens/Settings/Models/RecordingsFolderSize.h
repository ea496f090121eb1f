#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// What the General page says about the recordings: recordings are written to
// a folder named after the application inside the chosen recordings folder,
// and that folder is the one shown, measured and opened.
namespace RecordingsFolder {

// The folder that holds the recordings inside `recordingsFolder`.
QString applicationFolder(const QString& recordingsFolder);

// The folder the row's open button shows: the application's folder inside
// `recordingsFolder`, made when it is missing (the first recording would make
// it too), so the button never does nothing; when it cannot be made, the
// nearest folder above it that exists.
QString folderToOpen(const QString& recordingsFolder);

// The line under "Save destination": the chosen folder's path ending with
// "/", then "Orvanta (", the size text and ")".
QString folderText(const QString& recordingsFolder, const QString& sizeText);

// The size of `folder` in decimal megabytes with one decimal ("1.5 MB"):
// regular files at any depth, hidden entries and the contents of ".ov"
// packages left out, links not followed. "0.0 MB" for a missing or empty
// folder, "Not a folder" for anything else in its place, "Error reading" for
// a folder that cannot be listed, "Invalid path" for no local address.
// Reads the disk: run it off the main thread.
QString formattedFolderSize(const QUrl& folder);

} // namespace RecordingsFolder

// The size text of the recordings folder, walked on a worker thread. Each
// request supersedes the ones before it: only the newest request's answer is
// shown, however the walks finish. Main thread.
class RecordingsFolderSize : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    // Measures one folder; called on a worker thread.
    using Measure = std::function<QString(const QUrl&)>;

    explicit RecordingsFolderSize(Measure measure = &RecordingsFolder::formattedFolderSize, QObject* parent = nullptr);

    // "Calculating..." until the first answer arrives.
    const QString& text() const { return m_text; }

    // Measures the application's folder inside `recordingsFolder`.
    void update(const QString& recordingsFolder);

Q_SIGNALS:
    void textChanged();

private:
    Measure m_measure;
    QString m_text;
    quint64 m_generation = 0;
};
