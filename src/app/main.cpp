// Klangor: a touch-screen jingle player. Creates the six windows once each, in their fixed order, shows the main
// window and runs until the main window closes.
#include "fonts.h"
#include "tform1.h"
#include "tform10.h"
#include "tform2.h"
#include "tform3.h"
#include "tform4.h"
#include "tform5.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <klangor/audio/engine.h>
#include <memory>

int main(int argc, char** argv)
{
    // The windows are laid out in pixels for one touch screen, with fonts in pixels: they do not grow with the
    // desktop's text size or scale factor.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) {
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    }
    QApplication app(argc, argv);
    // The program speaks German, and so do the toolkit's own texts: its file dialogs, and the system's messages it
    // names, such as that for a full disk.
    QTranslator qtGerman;
    if (qtGerman.load(QLocale(QLocale::German), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtGerman);
    }
    // Other windows (settings, info) may still be open when the main window closes: its closing alone ends the
    // program.
    QApplication::setQuitOnLastWindowClosed(false);
    registerFallbackFonts();

    const std::unique_ptr<klangor::audio::Engine> engine = klangor::audio::createEngine();

    // The confirmation, info and help windows are children of the main window and live as long as it does. The error
    // box is needed while the main window is still being created, so it may come into being then; it is Form10 either
    // way.
    TForm10* Form10 = nullptr;
    auto errorBox = [&Form10](TForm1& mainWindow) -> TForm10& {
        if (!Form10) {
            Form10 = new TForm10(&mainWindow);
        }
        return *Form10;
    };
    TForm1 Form1(*engine, errorBox);
    if (Form1.startupFailed()) {
        return 0;
    }
    errorBox(Form1);
    const auto Form2 = std::make_unique<TForm2>(Form1);
    auto* Form3 = new TForm3(&Form1);
    auto* Form4 = new TForm4(&Form1);
    auto* Form5 = new TForm5(&Form1);
    Form2->setWindows(Form10, Form3, Form4, Form5);
    Form1.setSettingsWindow(Form2.get());

    QObject::connect(&Form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    Form1.show();
    QApplication::exec();
    return 0;
}
