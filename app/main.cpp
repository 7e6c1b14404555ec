#include "platform/paths.h"
#include "platform/ui.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ordalin"));
    ui::installFontSubstitutions();
    ui::loadKoreanTranslation(app);
    QString error;
    if (!paths::initProgramDir(QStringLiteral(":/shipped"), &error) || !paths::initTempDir(&error)) {
        ui::warning(nullptr, error);
        return 1;
    }
    QMainWindow w;
    w.setWindowTitle(ui::programTitle());
    w.resize(550, 443);
    w.show();
    return app.exec();
}
