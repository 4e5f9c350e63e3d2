// singleinstance_helper <application name> <executable path> <folder> probe|hold
//   probe: prints "RUNNING" (exit 1) or "FIRST" (exit 0) and ends, which frees
//          a lock it took;
//   hold:  prints "RUNNING" (exit 1), or "LOCKED" and keeps the lock until its
//          standard input closes (exit 0).
#include "singleinstanceguard.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    SingleInstanceGuard guard(args.at(1), args.at(2), args.at(3));
    if (guard.isAnotherInstanceRunning()) {
        std::fputs("RUNNING\n", stdout);
        return 1;
    }
    if (args.at(4) != QLatin1String("hold")) {
        std::fputs("FIRST\n", stdout);
        return 0;
    }
    std::fputs("LOCKED\n", stdout);
    std::fflush(stdout);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    while (!input.atEnd() || input.waitForReadyRead(-1)) {
        if (input.readLine().isEmpty())
            break;
    }
    return 0;
}
