// Runs the built starsail-pack, for the tests of its command line.
#pragma once
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace starsail::test {

struct PackRun {
    int code = -1;
    std::string out, err;
};

// locale: the language the tool speaks (LANGUAGE, LC_ALL and LANG), English by default.
inline PackRun RunPack(const QStringList& arguments, const std::string& workDir, const std::string& input = {},
                       const char* locale = "C")
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LANG"}) env.insert(name, locale);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(workDir));
    p.start(QStringLiteral(STARSAIL_BINARY_DIR "/starsail-pack"), arguments);
    p.write(input.data(), qint64(input.size()));
    p.closeWriteChannel();
    PackRun r;
    if (!p.waitForFinished(60000)) return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

}  // namespace starsail::test
