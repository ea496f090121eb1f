#pragma once

#include <QWidget>

class QLabel;

namespace TranscriptView {

// One labelled value: a symbol, the label, and the value at the trailing
// edge, wrapping onto further lines.
class PropertyRow : public QWidget {
    Q_OBJECT

public:
    PropertyRow(const QString& icon, const QString& label, QWidget* parent = nullptr);

    QString label() const;
    QString value() const;
    void setValue(const QString& value);

private:
    QLabel* m_label;
    QLabel* m_value;
};

} // namespace TranscriptView
