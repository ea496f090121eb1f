#pragma once

#include "Features/Summarization/Views/SelectorMenuButton.h"

namespace Summarization {

// The summary toolbar's language menu: the chosen language's flag and name
// on its face, every summary language as one exclusive choice.
class LanguageSelectorView : public SelectorMenuButton {
    Q_OBJECT
public:
    explicit LanguageSelectorView(::Settings& settings, QWidget* parent = nullptr);

private:
    void updateFace() override;
    void fill(QMenu& menu) override;
};

} // namespace Summarization
