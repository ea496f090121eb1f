#pragma once

#include <QLoggingCategory>

// The transcoder logs under its own subsystem, "ffmpeg".
Q_DECLARE_LOGGING_CATEGORY(lcFfmpegGeneral)
Q_DECLARE_LOGGING_CATEGORY(lcFfmpegTranscoder)
Q_DECLARE_LOGGING_CATEGORY(lcFfmpegSilence)
