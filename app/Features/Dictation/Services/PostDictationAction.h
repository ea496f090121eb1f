#pragma once

#include "Features/Dictation/Services/PasteboardService.h"

#include <QString>

#include <stop_token>

namespace Dictation {

// Puts the final text of a dictation where the user wants it. Runs on the
// delivery's worker; every outcome is logged, and answered: whether the
// text went where it was sent.
class PostDictationAction {
public:
    virtual ~PostDictationAction() = default;
    virtual bool deliver(const QString& text, std::stop_token stop) = 0;
};

// Pastes into the focused window with the keys it takes (Ctrl+V in most)
// and puts the user's clipboard back about 0.9 s later.
class AutoPasteAction final : public PostDictationAction {
public:
    explicit AutoPasteAction(PasteboardService& pasteboard, KeyboardService::PasteKeys keys = {})
        : m_pasteboard(pasteboard)
        , m_keys(keys)
    {
    }
    bool deliver(const QString& text, std::stop_token stop) override
    {
        return m_pasteboard.autoPaste(text, stop, m_keys);
    }

private:
    PasteboardService& m_pasteboard;
    KeyboardService::PasteKeys m_keys;
};

// Leaves the text on the clipboard for the user's Ctrl+V; with `watch`, the
// user's clipboard comes back after their paste or 20 s.
class CopyToClipboardAction final : public PostDictationAction {
public:
    CopyToClipboardAction(PasteboardService& pasteboard, bool watch)
        : m_pasteboard(pasteboard)
        , m_watch(watch)
    {
    }
    bool deliver(const QString& text, std::stop_token stop) override
    {
        return m_pasteboard.copyToClipboard(text, m_watch, stop);
    }

private:
    PasteboardService& m_pasteboard;
    bool m_watch;
};

} // namespace Dictation
