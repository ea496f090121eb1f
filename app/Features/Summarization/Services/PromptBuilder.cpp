#include "Features/Summarization/Services/PromptBuilder.h"

#include <QRegularExpression>

namespace Summarization::PromptBuilder {

namespace {

// Any letter case, blanks allowed inside the brackets: a model reads those
// as the same tag.
QString neutralised(QString text)
{
    static const QRegularExpression framing(
        QStringLiteral(R"(<(?=\s*/?\s*(?:USER_INSTRUCTIONS|TRANSCRIPT|SYSTEM_INSTRUCTIONS)\s*>))"),
        QRegularExpression::CaseInsensitiveOption);
    return text.replace(framing, QStringLiteral("\u2039"));
}

QString block(const QString& tag, const QString& text)
{
    return QStringLiteral("<%1>\n%2\n</%1>").arg(tag, text);
}

} // namespace

QString buildUserPayload(const QString& instructions, const QString& transcript)
{
    const QString trimmedInstructions = instructions.trimmed();
    const QString trimmedTranscript = transcript.trimmed();
    QStringList blocks;
    if (!trimmedInstructions.isEmpty())
        blocks.append(block(QStringLiteral("USER_INSTRUCTIONS"), neutralised(trimmedInstructions)));
    if (!trimmedTranscript.isEmpty())
        blocks.append(block(QStringLiteral("TRANSCRIPT"), neutralised(trimmedTranscript)));
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace Summarization::PromptBuilder
