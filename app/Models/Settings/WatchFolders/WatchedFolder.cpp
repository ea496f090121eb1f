/*
 * Watched folders are turned into JSON and back here, and an entry's bookmark into a usable path.
 * Writing goes from encode() through toJson() for each entry; reading goes from decode() through
 * fromJson(), which checks the fields one by one and stops at the first bad one with a reason. The
 * bookmark is raw path bytes in memory and Base64 text in JSON. Resolving it is a separate step
 * that does not alter the entry.
 */
#include "Models/Settings/WatchFolders/WatchedFolder.h"

#include "Models/Settings/JsonList.h"
#include "Utilities/FileSystem/Files.h"
#include "Utilities/PropertyList/Dates.h"

#include <QDir>
#include <QFile>

namespace WatchFolders {

namespace {

// Null counts as absent, as the stored form's optional keys allow.
bool isAbsent(const QJsonValue& value)
{
    // QJsonObject::value() gives an undefined value for a missing key, while a key written as null
    // gives a null one.
    return value.isUndefined() || value.isNull();
}

} // namespace

WatchedFolder WatchedFolder::make(const QUrl& url, const QByteArray& bookmark)
{
    WatchedFolder folder;
    folder.id = QUuid::createUuid();
    folder.url = url;
    folder.bookmark = bookmark;
    folder.isActive = true;
    folder.dateAdded = QDateTime::currentDateTimeUtc();
    return folder;
}

QJsonObject WatchedFolder::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), JsonList::idText(id));
    // Fully encoded text holds no raw spaces or other characters that the strict parsing in
    // fromJson() would reject.
    object.insert(QStringLiteral("url"), url.toString(QUrl::FullyEncoded));
    // A native path may hold bytes that are not valid UTF-8, which a JSON string cannot carry
    // unchanged; Base64 is plain ASCII.
    object.insert(QStringLiteral("bookmark"), QString::fromLatin1(bookmark.toBase64()));
    object.insert(QStringLiteral("isActive"), isActive);
    if (lastError)
        object.insert(QStringLiteral("lastError"), *lastError);
    // A date no stored form can hold is written as the moment of writing
    // rather than failing the whole list.
    const auto seconds = PropertyList::secondsFromReferenceDate(dateAdded);
    object.insert(QStringLiteral("dateAdded"),
        seconds.value_or(*PropertyList::secondsFromReferenceDate(QDateTime::currentDateTimeUtc())));
    return object;
}

std::optional<WatchedFolder> WatchedFolder::fromJson(const QJsonObject& object, QString* error)
{
    // Lets each check below report and leave in one statement; the caller may pass a null error.
    const auto fail = [error](const QString& reason) -> std::optional<WatchedFolder> {
        if (error)
            *error = reason;
        return std::nullopt;
    };

    WatchedFolder folder;
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (isAbsent(id)) {
        folder.id = QUuid::createUuid();
    } else if (const auto parsed = JsonList::parseId(id)) {
        folder.id = *parsed;
    } else {
        return fail(QStringLiteral("\"id\" is not a UUID"));
    }

    const QJsonValue url = object.value(QStringLiteral("url"));
    if (!url.isString())
        return fail(QStringLiteral("\"url\" is missing"));
    folder.url = QUrl(url.toString(), QUrl::StrictMode);
    if (url.toString().isEmpty() || !folder.url.isValid())
        return fail(QStringLiteral("\"url\" is not an address"));

    const QJsonValue bookmark = object.value(QStringLiteral("bookmark"));
    if (!bookmark.isString())
        return fail(QStringLiteral("\"bookmark\" is missing"));
    // Decoding aborts on a bad character because the default mode skips it, which would quietly
    // produce a different path.
    const auto decoded
        = QByteArray::fromBase64Encoding(bookmark.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail(QStringLiteral("\"bookmark\" is not Base64"));
    folder.bookmark = *decoded;

    const QJsonValue isActive = object.value(QStringLiteral("isActive"));
    if (!isActive.isBool())
        return fail(QStringLiteral("\"isActive\" is missing"));
    folder.isActive = isActive.toBool();

    const QJsonValue lastError = object.value(QStringLiteral("lastError"));
    // An empty text still counts as a recorded error; only an absent or null value leaves
    // lastError unset.
    if (!isAbsent(lastError)) {
        if (!lastError.isString())
            return fail(QStringLiteral("\"lastError\" is not a text"));
        folder.lastError = lastError.toString();
    }

    const QJsonValue dateAdded = object.value(QStringLiteral("dateAdded"));
    if (isAbsent(dateAdded)) {
        folder.dateAdded = QDateTime::currentDateTimeUtc();
    } else {
        // Only a number is accepted: 86400 reads as 2001-01-02 00:00 UTC, while a date written as
        // text rejects the entry, and with it the list.
        const auto date
            = dateAdded.isDouble() ? PropertyList::dateFromReferenceSeconds(dateAdded.toDouble()) : std::nullopt;
        if (!date)
            return fail(QStringLiteral("\"dateAdded\" is not a date"));
        folder.dateAdded = *date;
    }
    return folder;
}

QByteArray WatchedFolder::encode(const QList<WatchedFolder>& folders)
{
    QJsonArray array;
    for (const WatchedFolder& folder : folders)
        array.append(folder.toJson());
    return JsonList::encode(array);
}

std::optional<QList<WatchedFolder>> WatchedFolder::decode(const QByteArray& data, QString* error)
{
    return JsonList::decode<WatchedFolder>(data, error, &WatchedFolder::fromJson);
}

std::optional<QString> WatchedFolder::bookmarkedPath() const
{
    const QString path = QFile::decodeName(bookmark);
    // A zero byte is refused because system calls would end the path there. A relative path such
    // as "media/in" is refused because its meaning depends on the working directory.
    if (bookmark.isEmpty() || bookmark.contains('\0') || !QDir::isAbsolutePath(path))
        return std::nullopt;
    return path;
}

std::optional<WatchedFolder::Resolved> WatchedFolder::resolveBookmark() const
{
    const auto path = bookmarkedPath();
    if (!path)
        return std::nullopt;
    const auto resolved = Files::resolveBookmark(bookmark);
    if (!resolved)
        return std::nullopt;
    return Resolved{QUrl::fromLocalFile(*path), resolved->bookmark != bookmark};
}

} // namespace WatchFolders
