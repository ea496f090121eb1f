#pragma once

#include <QString>
#include <QStringList>

namespace Summarization::MarkdownHtml {

// The HTML of `markdown` (GitHub's dialect: tables, strikethrough,
// autolinks, task lists), one string per top-level block, so the page can
// replace only the blocks that changed. Model text is outside input: raw
// HTML in it shows as literal text, and a link or image keeps its address
// only when it is a web, mail or telephone address (an inline picture:
// data only); otherwise only its text remains.
QStringList renderBlocks(const QString& markdown);

} // namespace Summarization::MarkdownHtml
