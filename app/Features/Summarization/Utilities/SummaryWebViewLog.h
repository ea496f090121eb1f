#pragma once

#include <QLoggingCategory>

// The summary page's log lines, whichever part of it writes them.
Q_DECLARE_LOGGING_CATEGORY(lcSummaryWebView)
