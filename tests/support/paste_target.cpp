// The window a user types into, for tests that type or paste into another
// application: one text field with the keyboard focus, titled
// "Paste target", writing what it holds to the file given as its argument
// at every change.
#include <QApplication>
#include <QLineEdit>
#include <QSaveFile>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Paste target"));
    QObject::connect(&field, &QLineEdit::textChanged, [path](const QString& text) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
            file.commit();
        }
    });
    field.resize(600, 40);
    field.show();
    field.activateWindow();
    field.setFocus();
    return app.exec();
}
