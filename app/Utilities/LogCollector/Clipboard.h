#pragma once

#include <QImage>
#include <QString>

#include <memory>

// The desktop's clipboard. The views layer installs the real one at start-up;
// until then (and in headless runs) there is none, and nothing is accepted.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Replaces the clipboard's contents with `text`; answers whether the
    // clipboard took it. Main thread only.
    virtual bool setText(const QString& text) = 0;
    // Replaces the clipboard's contents with `image`; answers whether the
    // clipboard took it. Main thread only.
    virtual bool setImage(const QImage& image)
    {
        Q_UNUSED(image);
        return false;
    }

    static std::shared_ptr<Clipboard> shared();
    // Installs `clipboard` as the shared one; nullptr restores the headless one.
    static void setShared(std::shared_ptr<Clipboard> clipboard);
};
