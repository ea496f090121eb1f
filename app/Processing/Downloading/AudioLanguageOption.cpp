#include "Processing/Downloading/AudioLanguageOption.h"

namespace {

struct Row {
    const char* rawValue;
    const char* displayName;
    QStringList variations;
};

// In case order.
const QList<Row>& rows()
{
    static const QList<Row> table{
        {"default", "Default", {QStringLiteral("default")}},
        {"en", "English",
            {QStringLiteral("english"), QStringLiteral("english-us"), QStringLiteral("english-uk"),
                QStringLiteral("english (us)"), QStringLiteral("english (uk)")}},
        {"ru", "Russian", {QStringLiteral("russian"), QStringLiteral("русский")}},
        {"es", "Spanish", {QStringLiteral("spanish"), QStringLiteral("español")}},
        {"fr", "French", {QStringLiteral("french"), QStringLiteral("français")}},
        {"de", "German", {QStringLiteral("german"), QStringLiteral("deutsch")}},
        {"pt", "Portuguese", {QStringLiteral("portuguese"), QStringLiteral("português")}},
        {"ja", "Japanese", {QStringLiteral("japanese"), QStringLiteral("日本語")}},
        {"zh", "Chinese",
            {QStringLiteral("chinese"), QStringLiteral("mandarin"), QStringLiteral("cantonese"),
                QStringLiteral("中文")}},
        {"it", "Italian", {QStringLiteral("italian"), QStringLiteral("italiano")}},
        {"nl", "Dutch", {QStringLiteral("dutch"), QStringLiteral("nederlands")}},
        {"ko", "Korean", {QStringLiteral("korean"), QStringLiteral("한국어")}},
        {"ar", "Arabic", {QStringLiteral("arabic"), QStringLiteral("العربية")}},
        {"hi", "Hindi", {QStringLiteral("hindi"), QStringLiteral("हिन्दी")}},
        {"uz", "Uzbek", {QStringLiteral("uzbek")}},
    };
    return table;
}

} // namespace

QString AudioLanguageOption::rawValue() const
{
    return QString::fromLatin1(rows().at(m_case).rawValue);
}

QString AudioLanguageOption::displayName() const
{
    return QString::fromLatin1(rows().at(m_case).displayName);
}

QStringList AudioLanguageOption::languageVariations() const
{
    return rows().at(m_case).variations;
}

std::optional<AudioLanguageOption> AudioLanguageOption::fromRawValue(const QString& text)
{
    for (const AudioLanguageOption option : allCases()) {
        if (option.rawValue() == text)
            return option;
    }
    return std::nullopt;
}

const QList<AudioLanguageOption>& AudioLanguageOption::allCases()
{
    static const QList<AudioLanguageOption> cases = [] {
        QList<AudioLanguageOption> all;
        for (int i = none; i <= uzbek; ++i)
            all.append(AudioLanguageOption(static_cast<Case>(i)));
        return all;
    }();
    return cases;
}
