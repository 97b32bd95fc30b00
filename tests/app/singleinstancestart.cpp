// One start of the program as far as the single instance goes, for the tests' races: waits for a line on standard
// input (so a test lets two starts go at the same moment), then claims the instance or hands its file over. A first
// start waits for the other start's file and prints it; a second prints that it handed its file over.
// Usage: klangor-singleinstance-start FOLDER FILE
#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        return 2;
    }
    std::string go;
    std::getline(std::cin, go);
    constexpr int timeoutMs = 10000;
    SingleInstance instance(arguments[1], QStringLiteral("klangor-race"));
    switch (instance.claimOrHandOver({arguments[2]}, timeoutMs)) {
    case SingleInstance::Start::HandedOver:
        std::puts("handed over");
        return 0;
    case SingleInstance::Start::NotAnswering:
        std::puts("not answering");
        return 1;
    case SingleInstance::Start::First:
        break;
    }
    QStringList taken;
    QObject::connect(&instance, &SingleInstance::startedAgain, &app, [&taken](const QStringList& files) {
        taken = files;
        QCoreApplication::quit();
    });
    QTimer::singleShot(timeoutMs, &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    std::printf("first, took %s\n", qPrintable(taken.join(u',')));
    return taken.isEmpty() ? 1 : 0;
}
