#pragma once

#include "Features/Summarization/Views/SelectorMenuButton.h"

namespace Summarization {

// The summary toolbar's model menu: the active configuration's provider
// mark and name on its face, the configured models by provider (cloud, then
// local) as one exclusive choice, and the way to the settings window's
// models page.
class LLMModelSelectorView : public SelectorMenuButton {
    Q_OBJECT
public:
    explicit LLMModelSelectorView(::Settings& settings, QWidget* parent = nullptr);

private:
    void updateFace() override;
    void fill(QMenu& menu) override;
};

} // namespace Summarization
