#include "Features/Dictation/Views/DictationDictionaryView.h"

#include "Features/Dictation/Models/DictionaryEditor.h"
#include "Views/Components/TermsListEditor/EditableTermsListView.h"
#include "Views/Styles/Symbols.h"

#include <QVBoxLayout>

namespace Dictation::Views {

DictationDictionaryView::DictationDictionaryView(SettingsSections::DictationDictionary& dictionary, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new ::Views::EditableTermsListView(Models::makeDictionaryModel(dictionary, this),
        Styles::symbolIcon(QStringLiteral("text.book.closed"), style()), this);
    layout->addWidget(m_editor);
}

} // namespace Dictation::Views
