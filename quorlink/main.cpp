#include "keldra/util/debuglog.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Quorlink");
    DebugLog::SetCurrentDirectoryA();
    return 0;
}
