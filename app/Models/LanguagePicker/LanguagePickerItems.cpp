/*
 * Works out the picker's rows and whether the current language is still on offer. Both answers
 * rest on the same offered list, which widens to all languages when the model supports `various`.
 */
#include "Models/LanguagePicker/LanguagePickerItems.h"

using Sonari::VoiceLanguage;

namespace LanguagePicker {

bool isMultiLingual(const QList<VoiceLanguage>& supported)
{
    return supported.contains(VoiceLanguage::various);
}

QList<VoiceLanguage> offeredLanguages(const QList<VoiceLanguage>& supported)
{
    return isMultiLingual(supported) ? VoiceLanguage::allCases() : supported;
}

QList<Item> items(VoiceLanguage current, const QList<VoiceLanguage>& supported)
{
    const Item divider;
    QList<Item> list{Item{current}, divider};
    if (current != VoiceLanguage::auto_) {
        list.append(Item{VoiceLanguage::auto_});
        list.append(divider);
    }
    // With Auto current and en, de offered, the rows are Auto, divider, en, de. A current language
    // that is not offered still heads the list.
    for (const VoiceLanguage language : offeredLanguages(supported)) {
        if (language != VoiceLanguage::auto_ && language != current)
            list.append(Item{language});
    }
    return list;
}

bool needsFallback(VoiceLanguage current, const QList<VoiceLanguage>& supported)
{
    return !offeredLanguages(supported).contains(current);
}

} // namespace LanguagePicker
