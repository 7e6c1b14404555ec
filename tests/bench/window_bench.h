#pragma once
// The application of a benchmark that shows windows: on the offscreen
// platform unless one is given, with a program folder of its own.

#include "platform/paths.h"

#include <QApplication>
#include <QTemporaryDir>

namespace bench {

class WindowApplication : public QApplication
{
public:
    WindowApplication(int &argc, char **argv) : QApplication(offscreenByDefault(argc), argv)
    {
        paths::setProgramDir(m_home.path());
    }

private:
    static int &offscreenByDefault(int &argc)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }

    QTemporaryDir m_home;
};

} // namespace bench
