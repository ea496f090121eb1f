#include "Features/Dictation/Models/DictionaryEditor.h"

#include "Models/Settings/TermList.h"
#include "Models/Settings/TermListPage.h"

namespace Dictation::Models {

TermsListModel* makeDictionaryModel(SettingsSections::DictationDictionary& dictionary, QObject* parent)
{
    TermsListModel::Texts texts;
    texts.inputPlaceholder = QObject::tr("Type term or phrase here");
    texts.editPlaceholder = QObject::tr("Edit item");
    texts.emptyStateTitle = QObject::tr("No terms in Dictionary");
    texts.addButtonTitle = QObject::tr("Add Term");
    texts.submitAddButtonTitle = QObject::tr("Save");
    texts.footerText
        = QObject::tr("Dictionary terms are used during dictation AI cleanup to improve spelling and proper noun accuracy");

    TermsListModel::Options options;
    options.showsInlineAddButton = true;
    options.showsDuplicateAction = false;
    options.showsDeleteAllAction = true;
    return TermListPage::makeModel(dictionary, texts, options, parent);
}

} // namespace Dictation::Models
