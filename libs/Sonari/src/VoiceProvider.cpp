#include "Sonari/VoiceProvider.h"

#include <array>

namespace Sonari {

namespace {

// In the order of VoiceProvider::Case.
constexpr std::array<const char16_t*, 9> kRawValues{
    u"openAI", u"openAICloud", u"google", u"apple", u"nvidia", u"groq", u"elevenLabs", u"deepgram", u"qwen"};

static_assert(kRawValues.size() == VoiceProvider::qwen + 1, "one raw value per case");

} // namespace

std::optional<VoiceProvider> VoiceProvider::fromRawValue(QStringView rawValue)
{
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (rawValue == QStringView(kRawValues[i]))
            return VoiceProvider(static_cast<Case>(i));
    }
    return std::nullopt;
}

QString VoiceProvider::rawValue() const
{
    return QString::fromUtf16(kRawValues[static_cast<std::size_t>(m_case)]);
}

} // namespace Sonari
