#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace Sonari {

// The family a speech model belongs to: local whisper models, the on-device
// engines and the cloud services. Stored by its raw value, which is the case
// name except for `parakeet`, stored as "nvidia".
class VoiceProvider {
public:
    enum Case : std::uint8_t { openAI, openAICloud, google, apple, parakeet, groq, elevenLabs, deepgram, qwen };

    constexpr VoiceProvider(Case value)
        : m_case(value)
    {
    }

    // Exact match against the nine raw values.
    static std::optional<VoiceProvider> fromRawValue(QStringView rawValue);

    constexpr Case value() const { return m_case; }
    QString rawValue() const;

    friend constexpr bool operator==(VoiceProvider a, VoiceProvider b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

inline size_t qHash(VoiceProvider provider, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(provider.value()), seed);
}

} // namespace Sonari
