#include "Views/Platform/DesktopClipboard.h"

#include "Views/Platform/WaylandSelection.h"
#include "Views/Platform/X11Keys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstdlib>

namespace Views {

namespace {

// Qt's own in-process image form, made from the real image forms; putting
// it back by bytes would offer other applications nothing they read.
bool isDerivedForm(const QString& format)
{
    return format.startsWith(u"application/x-qt-");
}

} // namespace

// Contents this process offers: Qt asks them for their bytes whenever a
// pasting application converts the selection.
class OfferedData final : public QMimeData {
public:
    explicit OfferedData(std::shared_ptr<DesktopClipboard::Reads> reads)
        : m_reads(std::move(reads))
    {
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (m_reads->own == 0)
            ++m_reads->count;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<DesktopClipboard::Reads> m_reads;
};

DesktopClipboard::DesktopClipboard(QClipboard::Mode mode)
    : m_mode(mode)
{
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection()) {
        m_x11 = x11->connection();
        m_selection = X11::internAtom(m_x11, mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD");
    }
    if (mode == QClipboard::Clipboard && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        m_wayland = WaylandSelection::connect();
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        m_counted = holder();
        // A copy made in this process outside this object (a text field's)
        // is announced as it is made and counted then, before the contents
        // it replaced are freed and their address can come back; notices
        // arriving later find their holder counted already.
        QObject::connect(clipboard, &QClipboard::changed, m_context.get(), [this](QClipboard::Mode mode) {
            if (mode == m_mode && !m_changing)
                follow();
        });
    }
}

DesktopClipboard::~DesktopClipboard() = default;

OfferedData* DesktopClipboard::offer()
{
    auto* data = new OfferedData(m_reads);
    if (m_wayland) {
        // Offered with no bytes, so a snapshot of the clipboard leaves it out.
        m_marker = QStringLiteral("application/x-orvanta-copy-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(++m_offers);
        data->setData(m_marker, QByteArray());
    }
    return data;
}

std::optional<bool> DesktopClipboard::desktopHoldsOurs() const
{
    if (!m_wayland || m_marker.isEmpty())
        return std::nullopt;
    const std::optional<QStringList> types = m_wayland->offeredTypes();
    if (!types)
        return std::nullopt;
    return types->contains(m_marker);
}

DesktopClipboard::Holder DesktopClipboard::holder() const
{
    Holder now;
    if (m_x11 && m_selection != XCB_ATOM_NONE) {
        // Answered by the server, so a copy it has taken counts even
        // before its notice reaches us.
        xcb_get_selection_owner_reply_t* reply
            = xcb_get_selection_owner_reply(m_x11, xcb_get_selection_owner(m_x11, m_selection), nullptr);
        now.owner = reply ? reply->owner : 0;
        std::free(reply);
    }
    if (const QClipboard* clipboard = QGuiApplication::clipboard())
        now.data = clipboard->mimeData(m_mode);
    return now;
}

void DesktopClipboard::follow() const
{
    const Holder now = holder();
    if (now == m_counted)
        return;
    m_counted = now;
    ++m_changes;
}

template <typename Change> bool DesktopClipboard::change(Change&& change)
{
    m_changing = true;
    const bool taken = change();
    m_changing = false;
    m_counted = holder();
    ++m_changes;
    return taken;
}

quint64 DesktopClipboard::changeCount() const
{
    follow();
    return m_changes;
}

std::optional<quint64> DesktopClipboard::readCount() const
{
    // Elsewhere the compositor hands the bytes over unseen.
    if (!m_x11)
        return std::nullopt;
    return m_reads->count;
}

template <typename Read> auto DesktopClipboard::ownRead(Read&& read) const
{
    ++m_reads->own;
    const auto answer = read();
    --m_reads->own;
    return answer;
}

bool DesktopClipboard::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    return change([&] {
        clipboard->clear(m_mode);
        auto* data = offer();
        data->setText(text);
        clipboard->setMimeData(data, m_mode);
        // The desktop may refuse the ownership; reading back tells.
        return ownRead([&] { return clipboard->text(m_mode) == text; });
    });
}

bool DesktopClipboard::setImage(const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || image.isNull())
        return false;
    return change([&] {
        clipboard->clear(m_mode);
        auto* data = offer();
        data->setImageData(image);
        clipboard->setMimeData(data, m_mode);
        return ownRead([&] { return clipboard->image(m_mode).size() == image.size(); });
    });
}

bool DesktopClipboard::setEntries(const QList<Entry>& entries)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || entries.isEmpty())
        return false;
    auto* data = offer();
    QStringList types;
    for (const Entry& entry : entries) {
        if (types.contains(entry.mimeType))
            continue;
        if (entry.mimeType == u"text/plain")
            data->setText(QString::fromUtf8(entry.data));
        else if (entry.mimeType == u"text/html")
            data->setHtml(QString::fromUtf8(entry.data));
        else
            data->setData(entry.mimeType, entry.data);
        types.append(entry.mimeType);
    }
    return change([&] {
        clipboard->setMimeData(data, m_mode);
        const QMimeData* taken = clipboard->mimeData(m_mode);
        if (!taken)
            return false;
        for (const QString& type : types) {
            if (!taken->hasFormat(type))
                return false;
        }
        return true;
    });
}

QList<Clipboard::Entry> DesktopClipboard::snapshot() const
{
    return ownRead([&] {
        QList<Entry> entries;
        const QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* data = clipboard ? clipboard->mimeData(m_mode) : nullptr;
        if (!data)
            return entries;
        for (const QString& format : data->formats()) {
            if (isDerivedForm(format))
                continue;
            bool seen = false;
            for (const Entry& entry : entries)
                seen = seen || entry.mimeType == format;
            if (seen)
                continue;
            const QByteArray bytes = data->data(format);
            if (!bytes.isEmpty())
                entries.append({format, bytes});
        }
        return entries;
    });
}

void DesktopClipboard::clear()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        change([&] {
            clipboard->clear(m_mode);
            return true;
        });
    }
}

QString DesktopClipboard::text() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return ownRead([&] { return clipboard ? clipboard->text(m_mode) : QString(); });
}

} // namespace Views
