// The built program, run as a user runs it (on the offscreen platform).
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "tools/kvbwriter.h"
#include "tools/testing.h"

namespace kvb::qt {
namespace {

struct Finished {
  int exitCode = -1;
  QString out;
  QString err;
};

Finished RunProgram(const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KVBSTATS_PATH), args);
  Finished finished;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished();
    return finished;
  }
  finished.exitCode = process.exitCode();
  finished.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  finished.err = QString::fromLocal8Bit(process.readAllStandardError());
  return finished;
}

TEST(KvbstatsProgram, HelpAndUsageErrorsNeedNoWindow) {
  const Finished help = RunProgram({QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: kvbstats [-kvbdir DIR]")))
      << help.out.toStdString();
  EXPECT_TRUE(help.out.contains(QStringLiteral("--screenshot FILE")));

  const Finished missing = RunProgram({QStringLiteral("--screenshot")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(missing.err.contains(QStringLiteral("--screenshot needs a file name")))
      << missing.err.toStdString();
}

TEST(KvbstatsProgram, ScreenshotSavesTheWindowAndQuits) {
  testing::TempDir tmp;
  writer::DataSetBuilder b;
  b.Disc();
  b.File("photo.jpg", 5);
  b.EndDisc();
  ASSERT_TRUE(writer::SaveNewFile(tmp.File("a.kvb"), b.Bytes()));
  const QString shot = QString::fromStdString(tmp.File("shot.png"));

  const Finished run =
      RunProgram({QStringLiteral("-KVBDIR"), QString::fromStdString(tmp.Path().string()),
                  QStringLiteral("--screenshot"), shot});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  QImage image;
  ASSERT_TRUE(image.load(shot, "PNG"));
  EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(524, 395));

  const Finished unwritable =
      RunProgram({QStringLiteral("--screenshot"),
                  QString::fromStdString(tmp.File("no/such/folder/shot.png"))});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_TRUE(unwritable.err.contains(QStringLiteral("cannot save")))
      << unwritable.err.toStdString();
}

}  // namespace
}  // namespace kvb::qt
