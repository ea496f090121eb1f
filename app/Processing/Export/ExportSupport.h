#pragma once

#include <QString>

#include <optional>

namespace ExportSupport {

// Speaker headings are written when the speaker's description differs from
// the one before (exact text comparison), so a returning speaker gets a new
// heading and two tags of the same name form one run.
class SpeakerRuns {
public:
    bool needsHeading(const QString& speaker)
    {
        if (m_last && *m_last == speaker)
            return false;
        m_last = speaker;
        return true;
    }

private:
    std::optional<QString> m_last;
};

// &, < and > as character references; nothing else changes.
QString escapeHtml(const QString& text);
// Also quotes, for attribute values.
QString escapeHtmlAttribute(const QString& text);

// Text escaped for CommonMark as the Markdown export writes it: it renders as
// that very text, its line breaks kept inside one paragraph.
QString escapeMarkdownText(const QString& text);

// The text without its NUL characters. Every format leaves them out, as the
// subtitle formats leave out all control characters: readers stop at a NUL,
// show it as U+FFFD or take the file for binary data.
QString withoutNul(QString text);

// Every non-overlapping "\n\n", from the left, becomes "\n".
QString collapseDoubleLineFeeds(const QString& text);

} // namespace ExportSupport
