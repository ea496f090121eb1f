#include "Screens/Settings/Views/IgnoreListView.h"

#include "Screens/Settings/Models/IgnoreListPage.h"
#include "Views/Components/TermsListEditor/EditableTermsListView.h"

#include <QVBoxLayout>

IgnoreListView::IgnoreListView(SettingsSections::IgnoreList& ignoreList, QWidget* parent)
    : QWidget(parent)
    , m_model(IgnoreListPage::makeModel(ignoreList, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new Views::EditableTermsListView(
        m_model, QIcon(QStringLiteral(":/orvanta/icons/custom.text.justify.badge.xmark.svg")), this);
    layout->addWidget(m_editor);
}
