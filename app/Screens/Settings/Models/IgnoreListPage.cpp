#include "Screens/Settings/Models/IgnoreListPage.h"

#include "Models/Settings/TermList.h"
#include "Models/Settings/TermListPage.h"

namespace IgnoreListPage {

TermsListModel* makeModel(SettingsSections::IgnoreList& list, QObject* parent)
{
    TermsListModel::Texts texts;
    texts.inputPlaceholder = QObject::tr("Type segment text here");
    texts.editPlaceholder = QObject::tr("Edit item");
    texts.emptyStateTitle = QObject::tr("No segments in Ignore list");
    texts.addButtonTitle = QObject::tr("Add Segment");
    texts.submitAddButtonTitle = QObject::tr("Save");
    texts.footerText = QObject::tr("Segments to be automatically removed from transcripts");

    TermsListModel::Options options;
    options.showsInlineAddButton = false;
    options.showsDuplicateAction = true;
    options.showsDeleteAllAction = true;
    return TermListPage::makeModel(list, texts, options, parent);
}

} // namespace IgnoreListPage
