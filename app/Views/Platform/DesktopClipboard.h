#pragma once

#include "Utilities/LogCollector/Clipboard.h"

#include <QClipboard>
#include <QObject>

#include <memory>

class QMimeData;
struct xcb_connection_t;

namespace Views {

class OfferedData;
class WaylandSelection;

// The desktop's clipboard through QClipboard. Made on the main thread, after
// the application object.
//
// The change count follows who holds the clipboard, asked of the X server
// when it is read, rather than Qt's change notices: on X11 these also come
// for our own clearing whenever the server's notice of it is handled, and a
// copy by another program is announced only once its notice has been
// handled, both at a moment that depends on the machine's load.
//
// What this process offers counts the reads of other applications: on X11
// a pasting window asks the owner for the bytes, which tells that a paste
// was taken.
//
// Under Wayland, where the compositor offers the clipboard-manager
// protocol, each offer carries a type of its own, and a second connection
// of ours tells whether the clipboard offers it, as another application
// would see it.
//
// The same serves the X primary selection (the text last marked, which
// some terminals paste).
class DesktopClipboard : public Clipboard {
public:
    explicit DesktopClipboard(QClipboard::Mode mode = QClipboard::Clipboard);
    ~DesktopClipboard() override;

    bool setText(const QString& text) override;
    bool setImage(const QImage& image) override;
    bool setEntries(const QList<Entry>& entries) override;
    QList<Entry> snapshot() const override;
    void clear() override;
    QString text() const override;
    quint64 changeCount() const override;
    std::optional<quint64> readCount() const override;
    std::optional<bool> desktopHoldsOurs() const override;

    // Shared with the contents offered, which Qt may keep past this object.
    struct Reads {
        quint64 count = 0;
        // Reads of our own, which are no paste.
        int own = 0;
    };

private:
    // The X selection's owner window (none off X11, or for an empty
    // clipboard) and the contents this process offers or reads through.
    struct Holder {
        quint32 owner = 0;
        const QMimeData* data = nullptr;
        bool operator==(const Holder&) const = default;
    };

    Holder holder() const;
    // Contents to offer, with this offer's own type where the desktop's
    // clipboard is checked.
    OfferedData* offer();
    // Counts a change when the clipboard has passed to another holder since
    // the one counted last.
    void follow() const;
    // Makes one change of our own, counted once whatever Qt announces.
    template <typename Change> bool change(Change&& change);
    // Runs `read` as a read of our own.
    template <typename Read> auto ownRead(Read&& read) const;

    // Receives the clipboard's changes; gone with this object.
    QClipboard::Mode m_mode;
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    std::shared_ptr<Reads> m_reads = std::make_shared<Reads>();
    xcb_connection_t* m_x11 = nullptr;
    quint32 m_selection = 0;
    bool m_changing = false;
    std::unique_ptr<WaylandSelection> m_wayland;
    // The type that marks our last offer; empty before one.
    QString m_marker;
    quint64 m_offers = 0;
    mutable Holder m_counted;
    mutable quint64 m_changes = 0;
};

} // namespace Views
