#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The desktop's clipboard. The views layer installs the real one at start-up;
// until then (and in headless runs) there is none, and nothing is accepted.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Replaces the clipboard's contents with `text`; answers whether the
    // clipboard took it. Main thread only.
    virtual bool setText(const QString& text) = 0;
    // Replaces the clipboard's contents with `image`; answers whether the
    // clipboard took it. Main thread only.
    virtual bool setImage(const QImage& image)
    {
        Q_UNUSED(image);
        return false;
    }

    // One form of the same content, by MIME type ("text/plain" is UTF-8).
    struct Entry {
        QString mimeType;
        QByteArray data;
    };

    // Replaces the clipboard's contents with all `entries` at once, so a
    // pasting application picks the form it reads; answers whether the
    // clipboard took them. An empty list changes nothing and answers false.
    // Main thread only.
    virtual bool setEntries(const QList<Entry>& entries)
    {
        Q_UNUSED(entries);
        return false;
    }

    // Every form the clipboard offers now, in its order, with its bytes;
    // forms without bytes are left out. Main thread only.
    virtual QList<Entry> snapshot() const { return {}; }
    // Puts a snapshot back as it was taken; an empty one leaves the
    // clipboard empty. Main thread only.
    virtual void restore(const QList<Entry>& entries)
    {
        if (entries.isEmpty())
            clear();
        else
            setEntries(entries);
    }
    virtual void clear() { }
    // The plain text on the clipboard, empty when there is none. Main
    // thread only.
    virtual QString text() const { return {}; }
    // Grows by one at every change of the clipboard, ours or anyone's, as
    // the desktop has it when read (however late its notice of a change
    // arrives), so a later read tells whether someone copied meanwhile.
    // Main thread only.
    virtual quint64 changeCount() const { return 0; }
    // Grows by one whenever another application reads contents this
    // process put on, as a window taking a paste does; none where that
    // cannot be seen. Main thread only.
    virtual std::optional<quint64> readCount() const { return std::nullopt; }
    // Whether the desktop's clipboard, as other applications read it, holds
    // what this process put on it last; none where that cannot be seen from
    // here and only reading it back tells (which, under Wayland, answers
    // from our own offer, taken by the compositor or not). Main thread only.
    virtual std::optional<bool> desktopHoldsOurs() const { return std::nullopt; }

    static std::shared_ptr<Clipboard> shared();
    // Installs `clipboard` as the shared one; nullptr restores the headless one.
    static void setShared(std::shared_ptr<Clipboard> clipboard);
};
