/*
 * Builds the in-memory tree of a package from disk and writes such a tree out again. A node's kind
 * is told by which of its fields is set: a member map makes it a folder, held bytes make it a file
 * in memory, and otherwise it stands for the file at its path. Reading a folder records paths
 * only; bytes are loaded when contents() is called, and media are copied file to file in
 * writeMembers().
 */
#include "Models/Document/Document.h"
#include "Models/Document/PackageMembers.h"

#include "Store/Files/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDocument)

using DocumentPackage::isPlainName;

// The map is set even though it is empty; its presence alone makes the node a folder.
Document::Node Document::Node::directory()
{
    Node node;
    node.m_members.emplace();
    return node;
}

// Empty bytes still count as held contents, so such a node is written as an empty file and not
// taken for one standing for a path.
Document::Node Document::Node::regularFile(QByteArray contents, QString preferredName)
{
    Node node;
    node.m_contents = std::move(contents);
    node.m_preferredName = std::move(preferredName);
    return node;
}

// Nothing on disk is checked here. An empty path marks a file without readable bytes: contents()
// gives nothing for it and writeMembers() throws.
Document::Node Document::Node::fileAt(QString path, QString preferredName)
{
    Node node;
    node.m_path = std::move(path);
    node.m_preferredName = std::move(preferredName);
    return node;
}

Document::Node Document::Node::read(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw Core::Error(
            QStringLiteral("The document “%1” could not be opened because it does not exist.").arg(info.fileName()));
    if (!info.isDir()) {
        // Only a regular file has contents to read; a pipe would block.
        return fileAt(info.isFile() ? info.absoluteFilePath() : QString(), info.fileName());
    }
    // The closing slash keeps a sibling from passing the prefix test: with the package at
    // "/a/x.ov", a link to "/a/x.ov2/m" must not count as inside.
    const QString inside = info.canonicalFilePath() + QLatin1Char('/');
    Node node = directory();
    const QDir dir(info.absoluteFilePath());
    // System brings in pipes, sockets and broken links, which the loop then handles itself: links
    // that resolve to nothing are dropped, special files keep their name but get an empty path.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isSymLink()) {
            // A member that leads out of the package is no member of it.
            const QString target = entry.canonicalFilePath();
            if (!target.isEmpty() && target.startsWith(inside) && QFileInfo(target).isFile())
                node.m_members->insert(name, fileAt(target, name));
            continue;
        }
        if (entry.isDir())
            node.m_members->insert(name, directory());
        else
            node.m_members->insert(name, fileAt(entry.isFile() ? entry.absoluteFilePath() : QString(), name));
    }
    return node;
}

std::optional<QByteArray> Document::Node::contents() const
{
    if (m_members)
        return std::nullopt;
    if (m_contents)
        return m_contents;
    if (m_path.isEmpty())
        return std::nullopt;
    // The records of a package are held to the job store's cap: a member
    // larger than any real record is damage or an attack, and is refused
    // before it is read into memory.
    try {
        // A failed read is logged and turned into nothing, which the transcript and metadata
        // readers report as a corrupted member.
        return Store::readRecordFile(m_path);
    } catch (const Core::Error& error) {
        qCCritical(lcDocument, "%s", qUtf8Printable(error.userMessage()));
        return std::nullopt;
    }
}

// Calls itself for subfolders. A throw part way leaves the members already written in place.
void Document::Node::writeMembers(const QString& path) const
{
    if (!m_members)
        throw Core::Error(QStringLiteral("Unable to create nested files"));
    const QDir dir(path);
    for (auto it = m_members->constBegin(); it != m_members->constEnd(); ++it) {
        const QString& name = it.key();
        // The key becomes part of a path, so it is checked before the target is built from it.
        if (!isPlainName(name))
            throw Core::Error(QStringLiteral("“%1” is not a valid name for a member of a document.").arg(name));
        const QString target = dir.filePath(name);
        const Node& member = it.value();
        if (member.m_members) {
            // QDir::mkdir also answers false when the folder already exists, so nothing is merged
            // into an existing one.
            if (!dir.mkdir(name))
                throw Core::Error(QStringLiteral("Unable to create the folder “%1”.").arg(target));
            member.writeMembers(target);
        } else if (member.m_contents) {
            QFile file(target);
            // NewOnly makes an existing file an error instead of overwriting it. The flush brings
            // out errors of buffered data while they can still be reported.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
                || file.write(*member.m_contents) != member.m_contents->size() || !file.flush()) {
                throw Core::Error(QStringLiteral("Unable to write “%1”: %2").arg(target, file.errorString()));
            }
        } else {
            // Checked again because the file may have gone since the node was made. QFile::copy
            // does not overwrite an existing target either.
            QFile source(member.m_path);
            if (member.m_path.isEmpty() || !QFileInfo(member.m_path).isFile())
                throw Core::Error(QStringLiteral("The media file “%1” cannot be read; it may have been moved or "
                                                 "deleted.")
                                      .arg(member.m_path.isEmpty() ? name : member.m_path));
            if (!source.copy(target))
                throw Core::Error(QStringLiteral("Unable to copy “%1” into the document: %2")
                                      .arg(member.m_path, source.errorString()));
        }
    }
}
