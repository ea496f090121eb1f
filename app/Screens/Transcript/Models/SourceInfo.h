#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

namespace TranscriptView {

// Where a job's media came from: the address it was downloaded from, or the
// files the user gave, in input order.
class SourceInfo {
public:
    static SourceInfo url(QUrl address) { return SourceInfo(std::move(address)); }
    static SourceInfo files(QList<QUrl> addresses) { return SourceInfo(std::move(addresses)); }

    bool isUrl() const { return std::holds_alternative<QUrl>(m_value); }
    // Empty for the files case.
    QUrl address() const { return isUrl() ? std::get<QUrl>(m_value) : QUrl(); }
    // Empty for the url case.
    QList<QUrl> fileAddresses() const { return isUrl() ? QList<QUrl>() : std::get<QList<QUrl>>(m_value); }

    friend bool operator==(const SourceInfo&, const SourceInfo&) = default;

private:
    explicit SourceInfo(std::variant<QUrl, QList<QUrl>> value)
        : m_value(std::move(value))
    {
    }

    std::variant<QUrl, QList<QUrl>> m_value;
};

// What the source row shows and does, without its widgets. A stored address
// comes from a job record, which a crafted package can fill with any scheme:
// only http and https addresses are handed to the desktop to open; any other
// is shown as text and can still be copied.
class SourceRow {
public:
    enum class Presentation { url, file, multipleFiles };

    // Hands a web address to the desktop's browser.
    using Opener = std::function<void(const QUrl& address)>;
    // Shows existing files in the file manager.
    using Reveal = std::function<void(const QList<QUrl>& files)>;

    static Presentation presentationOf(const SourceInfo& info);

    // ---- one web address ----

    // The host as percent-encoded, or the whole address when it has none.
    static QString urlValue(const QUrl& address);
    // The whole address, for the tooltip and for copying.
    static QString absoluteString(const QUrl& address);
    // Only http and https addresses are opened.
    static bool canOpen(const QUrl& address);
    // Opens the address when it may be opened and sends the usage signal;
    // false, with nothing opened or sent, otherwise.
    static bool open(const QUrl& address, const Opener& opener);
    // Puts the whole address on the clipboard; false when the clipboard did
    // not take it.
    static bool copy(const QUrl& address);

    // ---- files ----

    // The file name only.
    static QString fileName(const QUrl& file);
    // The file-system path, not percent-encoded.
    static QString filePath(const QUrl& file);
    // "3 files".
    static QString filesCount(qsizetype count);
    // Shows the file in the file manager and sends the usage signal, or
    // answers the message for a file that is not there any more (nothing is
    // shown or sent then).
    static std::optional<QString> reveal(const QUrl& file, const Reveal& reveal);
};

} // namespace TranscriptView
