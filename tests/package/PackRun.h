// Runs the built starsail-pack, for the tests of its command line.
#pragma once
#include <string>

#include <QProcess>
#include <QStringList>

namespace starsail::test {

struct PackRun {
    int code = -1;
    std::string out, err;
};

inline PackRun RunPack(const QStringList& arguments, const std::string& workDir, const std::string& input = {})
{
    QProcess p;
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
