/*
 * Presents a list of byte arrays, file ranges and sample buffers as one read-only device, so an
 * upload is produced while it is sent and never held as a whole. Pieces are appended first, which
 * adds up the size, and the device is opened after that. readData() finds the piece under
 * m_position and lets readPiece() copy or convert its bytes. A failed file read sets m_failed and
 * the error text, which tell the sender that the source broke and not the connection.
 */
#include "VoiceEngines/Cloud/UploadBody.h"

#include "VoiceEngines/Cloud/Wav.h"

#include "Sonari/VoiceEngines/Errors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Sonari::VoiceEngines::Cloud {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

OpenFile::OpenFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Checked before opening: opening a FIFO would wait for a writer.
    struct stat info { };
    if (::stat(native.constData(), &info) != 0) {
        throw Errors::internalEngineError(QStringLiteral("The audio file cannot be read: %1.").arg(systemError(errno)));
    }
    if (!S_ISREG(info.st_mode))
        throw Errors::internalEngineError(QStringLiteral("The audio input is not a regular file."));
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since the check, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        throw Errors::internalEngineError(QStringLiteral("The audio file cannot be read: %1.").arg(systemError(errno)));
    }
    // What was opened, not what the name pointed at a moment before.
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(m_fd);
        // The destructor does not run when a constructor throws, so the descriptor is closed by
        // hand here.
        m_fd = -1;
        throw Errors::internalEngineError(QStringLiteral("The audio input is not a regular file."));
    }
    m_size = qint64(info.st_size);
}

OpenFile::~OpenFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 UploadBody::sizeOf(const Piece& piece)
{
    if (const auto* bytes = std::get_if<QByteArray>(&piece))
        return bytes->size();
    if (const auto* range = std::get_if<FileRange>(&piece))
        return range->length;
    // Each sample is sent as 16 bits, so 16000 samples count as 32000 bytes.
    return qint64(std::get<Samples>(piece).samples->size()) * 2;
}

UploadBody::UploadBody(QList<Piece> pieces)
{
    append(pieces);
}

void UploadBody::append(Piece piece)
{
    // Once the device is open its size must stay what the reader was told, so later pieces are
    // ignored.
    if (isOpen())
        return;
    m_size += sizeOf(piece);
    m_pieces.append(std::move(piece));
}

void UploadBody::append(const QList<Piece>& pieces)
{
    for (const Piece& piece : pieces)
        append(piece);
}

bool UploadBody::open(OpenMode mode)
{
    if (mode != ReadOnly)
        return false;
    m_position = 0;
    // Unbuffered: the HTTP stack's own chunks are the only copies.
    return QIODevice::open(ReadOnly | Unbuffered);
}

bool UploadBody::seek(qint64 position)
{
    // The end itself is a valid position; reading there gives 0 bytes.
    if (position < 0 || position > m_size)
        return false;
    if (!QIODevice::seek(position))
        return false;
    m_position = position;
    return true;
}

// Walks the pieces from the start on every call. With byte arrays of 100 and 50 bytes, position 90
// and room for 30, it takes 10 bytes from the first and 20 from the second, and the position
// becomes 120.
qint64 UploadBody::readData(char* data, qint64 maxLength)
{
    qint64 done = 0;
    qint64 pieceStart = 0;
    for (const Piece& piece : std::as_const(m_pieces)) {
        const qint64 pieceSize = sizeOf(piece);
        if (done < maxLength && m_position < pieceStart + pieceSize) {
            const qint64 offset = m_position - pieceStart;
            const qint64 read = readPiece(piece, offset, data + done, std::min(maxLength - done, pieceSize - offset));
            // Bytes already copied are delivered first. The position stays at the place that
            // failed, so the next call tries there again.
            if (read < 0)
                return done > 0 ? done : -1;
            done += read;
            m_position += read;
            // One file read per call keeps each chunk small.
            if (std::holds_alternative<FileRange>(piece))
                break;
        }
        pieceStart += pieceSize;
        if (done >= maxLength)
            break;
    }
    return done;
}

// `maxLength` must not reach past the end of the piece, as nothing here checks it; readData()
// limits it to what the piece has left.
qint64 UploadBody::readPiece(const Piece& piece, qint64 offset, char* data, qint64 maxLength)
{
    if (const auto* bytes = std::get_if<QByteArray>(&piece)) {
        std::memcpy(data, bytes->constData() + offset, size_t(maxLength));
        return maxLength;
    }
    if (const auto* range = std::get_if<FileRange>(&piece)) {
        const qint64 wanted = std::min(maxLength, maxFileRead);
        for (;;) {
            // pread() takes the place to read from and leaves the descriptor's own position alone,
            // so bodies sharing one open file do not disturb each other. It may return less than
            // was wanted, and the next call goes on from there.
            const ssize_t read = ::pread(range->file->descriptor(), data, size_t(wanted), range->offset + offset);
            // A signal interrupted the read before any byte arrived, so it is simply repeated.
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0) {
                m_failed = true;
                setErrorString(QStringLiteral("The audio file cannot be read: %1.").arg(systemError(errno)));
                return -1;
            }
            // A file that shrank since it was checked ends the upload: the
            // length announced can no longer be met.
            if (read == 0) {
                m_failed = true;
                setErrorString(QStringLiteral("The audio file became shorter while it was sent."));
                return -1;
            }
            return read;
        }
    }
    const std::vector<float>& samples = *std::get<Samples>(piece).samples;
    qint64 written = 0;
    qint64 at = offset;
    while (written < maxLength) {
        // A read may start or stop in the middle of a sample, so each byte is worked out from its
        // own offset: offset 5 is the high byte of sample 2. The low byte goes first, so the value
        // -2 (0xfffe) is sent as fe ff.
        const auto value = std::uint16_t(pcm16(samples[size_t(at / 2)]));
        data[written++] = (at % 2 == 0) ? char(value & 0xff) : char(value >> 8);
        ++at;
    }
    return written;
}

} // namespace Sonari::VoiceEngines::Cloud
