#pragma once

#include <QPointer>

class Settings;

namespace SettingsSections {
class General;
class IgnoreList;
class Transcript;
} // namespace SettingsSections

namespace Summarization {
class Settings;
}

namespace TranscriptView {

// The settings sections the segment list reads; any may be missing (tests),
// and then reads as its default.
struct EditorSettings {
    QPointer<SettingsSections::General> general;
    QPointer<SettingsSections::Transcript> transcript;
    QPointer<Summarization::Settings> summarization;
    QPointer<SettingsSections::IgnoreList> ignoreList;

    static EditorSettings from(const Settings& settings);

    bool pauseOnEdit() const;
    bool showSpeakers() const;
};

} // namespace TranscriptView
