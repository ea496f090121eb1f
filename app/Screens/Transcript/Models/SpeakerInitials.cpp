/*
 * Derives the initials on a speaker's badge from the name and finds the speaker's colour in the
 * standard palette.
 */
#include "Screens/Transcript/Models/SpeakerInitials.h"

#include "Models/TrascribeJob/Transcript/Tag.h"
#include "Utilities/Extensions/Color.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace TranscriptView::SpeakerInitials {

namespace {

QString firstGrapheme(const QString& piece)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
    const qsizetype end = finder.toNextBoundary();
    // toNextBoundary gives -1 when no boundary follows, as for an empty piece; the piece is then
    // returned whole.
    return piece.left(end > 0 ? end : piece.size());
}

} // namespace

bool showsQuestionMark(const QString& name)
{
    return name == Model::Tag::unknownName() || name.trimmed().isEmpty();
}

QString of(const QString& name)
{
    if (showsQuestionMark(name))
        return QStringLiteral("?");
    // Doubled spaces leave no empty pieces, so "anna  maria lee" gives "AM".
    const QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString initials;
    for (qsizetype i = 0; i < pieces.size() && i < 2; ++i)
        initials += firstGrapheme(pieces.at(i)).toUpper();
    return initials;
}

std::optional<int> paletteIndex(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    // Both sides are packed by the same function, so plain integers are compared and not QColor
    // objects, whose equality also depends on the colour spec.
    const std::uint32_t packed = Color::rgba(color);
    const QList<Color::SystemColor> palette = Color::standard();
    for (qsizetype i = 0; i < palette.size(); ++i) {
        if (Color::rgba(QColor::fromRgb(QRgb(palette.at(i).rgb))) == packed)
            return int(i);
    }
    return std::nullopt;
}

} // namespace TranscriptView::SpeakerInitials
