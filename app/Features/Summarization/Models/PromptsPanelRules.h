#pragma once

#include "Features/Prompts/Models/Prompt.h"

#include <QString>

class QFontMetricsF;

namespace Summarization {

class Settings;

// The prompt panel's rules, apart from its widgets.
namespace PromptsPanelRules {

// Disabled only with an empty draft while nothing runs: white space counts
// as text, and while a summary runs the button cancels.
bool isRunDisabled(const QString& draft, bool isLoading);

// Stores `prompt` as the selected summarization prompt; answers whether
// that changed the selection.
bool selectPrompt(Settings& settings, const Prompts::Prompt& prompt);

// The text measured for the editor's height: an empty draft as one space,
// and a trailing line break with a space after it, so its empty line counts.
QString measurementText(const QString& draft);

// The editor grows from one line to two and no further. `width` is the
// editor area's width.
qreal editorHeight(const QFontMetricsF& metrics, const QString& draft, qreal width);

} // namespace PromptsPanelRules

} // namespace Summarization
