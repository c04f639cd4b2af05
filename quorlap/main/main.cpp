#include "keldra/db/kalveroupgrade.h"
#include "keldra/util/debuglog.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Quorlap");
    DebugLog::SetCurrentDirectoryA();
    InstallSchemaUpgrade(std::make_shared<KalveroUpgrade>());
    return 0;
}
