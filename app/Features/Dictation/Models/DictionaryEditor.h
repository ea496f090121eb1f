#pragma once

class QObject;
class TermsListModel;

namespace SettingsSections {
class DictationDictionary;
}

namespace Dictation::Models {

// The dictation dictionary's editor model: the shared term-list editor with
// the dictionary's texts, every change stored through the dictionary, which
// trims terms and refuses blanks and repeats in any letter case. No
// duplicate action. A child of `parent`; `dictionary` must outlive it.
TermsListModel* makeDictionaryModel(SettingsSections::DictationDictionary& dictionary, QObject* parent);

} // namespace Dictation::Models
