#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace MediaPlayback {

// The media keys: the player as an MPRIS service on the session bus, so the
// desktop's play, pause and play/pause keys reach it. Without a session bus
// it logs once and does nothing.
class MprisService : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> play;
        std::function<void()> pause;
        std::function<void()> playPause;
        std::function<void()> raise;
    };

    static inline const QString kServiceName = QStringLiteral("org.mpris.MediaPlayer2.orvanta");
    static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

    // `serviceName` is the bus name to take; empty: no media keys.
    MprisService(Handlers handlers, QString serviceName, QObject* parent = nullptr);
    ~MprisService() override;

    // Takes the bus name; answers whether it is held.
    bool enable();
    // Gives the bus name up.
    void disable();
    bool isEnabled() const { return m_enabled; }

    // "Playing", "Paused" or "Stopped"; announced with PropertiesChanged.
    void setPlaybackStatus(const QString& status);
    const QString& playbackStatus() const { return m_status; }

    const Handlers& handlers() const { return m_handlers; }

private:
    Handlers m_handlers;
    QString m_serviceName;
    QString m_status = QStringLiteral("Stopped");
    bool m_enabled = false;
    QObject* m_host = nullptr; // carries the two adaptors on the bus
};

// The interface "org.mpris.MediaPlayer2".
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    MprisRootAdaptor(MprisService& service, QObject* host);

    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Orvanta"); }
    QString desktopEntry() const { return QStringLiteral("ltd.tamsel.orvanta"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise();
    void Quit() {}

private:
    MprisService& m_service;
};

// The interface "org.mpris.MediaPlayer2.Player".
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    MprisPlayerAdaptor(MprisService& service, QObject* host);

    QString playbackStatus() const { return m_service.playbackStatus(); }
    double rate() const { return 1.0; }
    QVariantMap metadata() const;
    bool yes() const { return true; }
    bool no() const { return false; }

public Q_SLOTS:
    void Play();
    void Pause();
    void PlayPause();
    // Stop pauses: the job stays open and playable.
    void Stop();
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

private:
    MprisService& m_service;
};

} // namespace MediaPlayback
