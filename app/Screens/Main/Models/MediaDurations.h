#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <optional>

namespace Model {

// The durations of listed media files, read on a worker and kept by path, so
// that a list that grows reads each file once. Requests are answered on the
// main thread in the order they were made. Main thread.
class MediaDurations : public QObject {
    Q_OBJECT

public:
    // Seconds, or nothing when the file has no readable duration.
    using Reader = std::function<std::optional<double>(const QString& path)>;
    using Durations = QList<std::optional<double>>;

    // Reads with Media::extractDuration unless told otherwise.
    explicit MediaDurations(Reader reader = {}, QObject* parent = nullptr);
    ~MediaDurations() override;

    // Calls `done` with one duration per address, in order, once every
    // address not known yet was read; never at once. Nothing is called once
    // this object is gone.
    void read(const QList<QUrl>& urls, std::function<void(const Durations&)> done);

    // The known duration of `url`, if it was read.
    std::optional<std::optional<double>> known(const QUrl& url) const;

private:
    Reader m_reader;
    QHash<QString, std::optional<double>> m_known;
    // One thread, so answers keep the order of the requests.
    QThreadPool m_pool;
};

} // namespace Model
