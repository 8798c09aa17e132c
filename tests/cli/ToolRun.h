#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ll::test {

// What a program run by a test printed and how it ended (-1: crashed or
// did not finish in two minutes).
struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

// Runs a program to its end; `env` replaces the inherited environment when
// it is not empty.
inline ToolRun Tool(const QString& program, const QStringList& args,
                    const QProcessEnvironment& env = {}) {
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace ll::test
