#include "Models/ShownJob/WaitingFiles.h"

#include "Models/ShownJob/JobMaking.h"
#include "Models/ShownJob/JobScreen.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <memory>

namespace Model {

namespace {

Q_LOGGING_CATEGORY(lcWaiting, "orvanta.WaitingFiles")

QString nameOf(const QUrl& file)
{
    return QFileInfo(file.path()).fileName();
}

} // namespace

WaitingFiles::WaitingFiles(JobScreen& screen, Settings& settings, QString path, QObject* parent)
    : QAbstractListModel(parent)
    , m_screen(screen)
    , m_settings(settings)
    , m_path(std::move(path))
{
    read();
    connect(&m_screen, &JobScreen::currentJobWorksChanged, this, [this](bool works) {
        if (!works)
            openNext();
    });
}

WaitingFiles::~WaitingFiles() = default;

QString WaitingFiles::defaultPath()
{
    return QDir(Directories::applicationSupport()).filePath(QStringLiteral("waiting-files.json"));
}

bool WaitingFiles::mustWait() const
{
    return m_opening || !m_entries.isEmpty() || m_screen.currentJobWorks();
}

void WaitingFiles::add(const Entry& entry)
{
    beginInsertRows({}, int(m_entries.size()), int(m_entries.size()));
    m_entries.append(entry);
    endInsertRows();
    write();
    qCInfo(lcWaiting, "%s waits for the job on screen (%d waiting)", qUtf8Printable(nameOf(entry.file)),
        int(m_entries.size()));
}

QFuture<WaitingFiles::Opening> WaitingFiles::open(const Entry& entry)
{
    m_opening = true;
    const ShownJobPtr before = m_screen.currentJob();
    auto reason = std::make_shared<QString>();
    QFuture<void> opened;
    if (entry.category == Store::JobCategory::standard) {
        opened = m_screen.openFile(entry.file, m_settings);
    } else {
        JobFactory::Request request;
        request.category = entry.category;
        request.inputs = {entry.file};
        JobScreen* screen = &m_screen;
        Settings* settings = &m_settings;
        opened = whenMade(
            this, [screen, settings, request] { return screen->jobs().make(request, *settings); },
            [screen](ShownJobPtr job) { screen->setCurrentJob(std::move(job)); },
            [reason](const QString& why) { *reason = why; });
    }
    QPointer<WaitingFiles> self(this);
    return opened
        .then(this,
            [self, before, reason, entry] {
                Opening opening;
                if (!self)
                    return Opening{false, QStringLiteral("Orvanta is quitting")};
                self->m_opening = false;
                if (self->m_inFlight == entry) {
                    self->m_inFlight.reset();
                    self->write();
                }
                const ShownJobPtr& now = self->m_screen.currentJob();
                opening.made = now && now != before;
                if (!opening.made) {
                    // A standard file's model has shown why in its alert.
                    const Alert& alert = self->m_screen.alert();
                    opening.reason = !reason->isEmpty()                                ? *reason
                        : alert.isVisible() && !alert.message().isEmpty() ? alert.message()
                                                                          : QStringLiteral("no job was made");
                    qCWarning(lcWaiting, "Could not open %s: %s", qUtf8Printable(nameOf(entry.file)),
                        qUtf8Printable(opening.reason));
                }
                // Only after the answer is taken: the next one changes the
                // job on screen.
                QMetaObject::invokeMethod(
                    self.data(),
                    [self] {
                        if (self)
                            self->openNext();
                    },
                    Qt::QueuedConnection);
                return opening;
            })
        .onCanceled(this, [self] {
            // The screen went first: nothing more opens.
            if (self)
                self->m_opening = false;
            return Opening{false, QStringLiteral("Orvanta is quitting")};
        });
}

void WaitingFiles::openNext()
{
    if (m_stopped || m_opening || m_entries.isEmpty() || m_screen.currentJobWorks())
        return;
    beginRemoveRows({}, 0, 0);
    const Entry next = m_entries.takeFirst();
    endRemoveRows();
    // Kept in the file until it is opened, so that a crash meanwhile loses
    // it not.
    m_inFlight = next;
    qCInfo(lcWaiting, "Opening the next waiting file: %s (%d still waiting)", qUtf8Printable(nameOf(next.file)),
        int(m_entries.size()));
    QPointer<WaitingFiles> self(this);
    open(next).then(this, [self, next](const Opening& opening) {
        if (self && !opening.made && next.category != Store::JobCategory::standard)
            self->m_screen.alert().show(QStringLiteral("Unable to open"),
                QStringLiteral("The recording could not be opened (%1). It stays in %2.")
                    .arg(opening.reason, QDir::toNativeSeparators(next.file.toLocalFile())));
    });
}

void WaitingFiles::stop()
{
    if (!m_stopped && !m_entries.isEmpty())
        qCInfo(lcWaiting, "Quitting: %d waiting files open at the next start", int(m_entries.size()));
    m_stopped = true;
}

int WaitingFiles::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant WaitingFiles::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const QUrl& file = m_entries.at(index.row()).file;
    switch (role) {
    case Qt::DisplayRole:
        return nameOf(file);
    case Qt::ToolTipRole:
        return QDir::toNativeSeparators(file.toLocalFile());
    default:
        return {};
    }
}

void WaitingFiles::read()
{
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QJsonValue value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject object = value.toObject();
        const QUrl url(object.value(QStringLiteral("file")).toString());
        const std::optional<Store::JobCategory> category
            = Store::JobCategory::fromRawValue(object.value(QStringLiteral("category")).toString());
        // Only local files were ever kept.
        if (!url.isLocalFile() || !category) {
            qCWarning(lcWaiting, "Dropped an unreadable waiting file from %s", qUtf8Printable(m_path));
            continue;
        }
        m_entries.append({url, *category});
    }
    if (!m_entries.isEmpty())
        qCInfo(lcWaiting, "%d files still wait from the last run", int(m_entries.size()));
}

void WaitingFiles::write() const
{
    if (m_path.isEmpty())
        return;
    try {
        QList<Entry> kept = m_entries;
        if (m_inFlight)
            kept.prepend(*m_inFlight);
        if (kept.isEmpty()) {
            QFile::remove(m_path);
            return;
        }
        QJsonArray list;
        for (const Entry& entry : std::as_const(kept))
            list.append(QJsonObject{{QStringLiteral("file"), entry.file.toString(QUrl::FullyEncoded)},
                {QStringLiteral("category"), entry.category.rawValue()}});
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        Store::writeAtomically(m_path, QJsonDocument(list).toJson(QJsonDocument::Compact));
    } catch (const std::exception& error) {
        // They still wait in memory; only a quit meanwhile would lose them.
        qCWarning(lcWaiting, "Could not keep the waiting files: %s", error.what());
    }
}

} // namespace Model
