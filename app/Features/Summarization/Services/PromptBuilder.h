#pragma once

#include <QString>

namespace Summarization::PromptBuilder {

// The user message of a summary request: the instructions in a
// <USER_INSTRUCTIONS> block, then the transcript in a <TRANSCRIPT> block,
// each trimmed at both ends; an empty text makes no block, so two empty texts
// make the empty message. A framing tag inside either text has its "<"
// turned into "‹", so a transcript cannot close its block or open one.
QString buildUserPayload(const QString& instructions, const QString& transcript);

} // namespace Summarization::PromptBuilder
