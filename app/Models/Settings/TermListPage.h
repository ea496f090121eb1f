#pragma once

#include "Models/Settings/TermsListModel.h"

namespace SettingsSections {
class TermList;
}

// A term-list editor's model bound to a list kept in the settings, with the
// page's texts: the editor's requests become the list's own operations
// (which trim, refuse blanks and repeats, and store at once); its entries
// follow the list, and its add field's open flag is the list's, both ways.
// A duplicate is offered when `options` asks for it.
namespace TermListPage {

// The model lives as a child of `parent`; `list` must outlive it.
TermsListModel* makeModel(SettingsSections::TermList& list, const TermsListModel::Texts& texts,
    const TermsListModel::Options& options, QObject* parent);

} // namespace TermListPage
