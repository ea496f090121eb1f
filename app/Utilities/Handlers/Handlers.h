#pragma once

#include "Utilities/FileSystem/UTType.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;
class QObject;

// The one loader every media drop target uses: it turns the items of a drop
// into addresses, one result per item, and never touches the files.
namespace Handlers {

enum class Errors {
    // The item gave no usable address.
    failToLoad,
};

// One dragged or pasted item as the desktop offers it: an address of its
// "text/uri-list", text, or both (a dragged link comes as either).
class ItemProvider {
public:
    static ItemProvider address(QUrl url, std::optional<QString> text = std::nullopt);
    static ItemProvider plainText(QString text);

    const std::optional<QUrl>& url() const { return m_url; }
    const std::optional<QString>& text() const { return m_text; }

    // The content types the item is offered as, in the desktop's order: an
    // existing local entry as its own type (a folder named exactly "*.ov" as
    // the document package) then as a file address; any other address as an
    // address; text as plain text. Reads the file system.
    QList<UTType> registeredContentTypes() const;
    bool hasItemConformingTo(const UTType& type) const;

private:
    std::optional<QUrl> m_url;
    std::optional<QString> m_text;
};

// The items of a drop or of the clipboard: one per address of its
// "text/uri-list", else one for its plain text, else none. A single address
// keeps the text beside it.
QList<ItemProvider> providers(const QMimeData& data);

using Success = std::function<void(const QUrl&)>;
using Failure = std::function<void(Errors)>;

// Starts loading the first item, or every item with `allowMultiple`, and
// answers whether any was handed over (false only for no items). Each item
// gives exactly one callback later, on `context`'s thread: its first usable
// address, or one failure. Nothing is called once `context` is gone.
//
// Rules, the first that applies: the document package; audio; video;
// audiovisual content; otherwise every offered type in order, where a file
// address counts only as a package folder and text only as a web address
// (text is never taken as a path).
bool handle(
    const QList<ItemProvider>& providers, bool allowMultiple, QObject* context, Success success, Failure failure);

// What one item gives, worked out on the calling thread (the loader runs it
// on a worker).
std::optional<QUrl> load(const ItemProvider& provider);

} // namespace Handlers
