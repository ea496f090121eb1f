#pragma once

#include <QObject>

class TermsListModel;

namespace SettingsSections {
class IgnoreList;
}

// The Ignore List page's editor model: the term-list editor's state with
// this page's texts, bound to the ignore list. The editor's requests become
// the list's own operations (which trim, refuse blanks and repeats, and
// store at once); its entries follow the list, and its add field's open flag
// is the list's, both ways.
namespace IgnoreListPage {

// The model lives as a child of `parent`; `list` must outlive it.
TermsListModel* makeModel(SettingsSections::IgnoreList& list, QObject* parent);

} // namespace IgnoreListPage
