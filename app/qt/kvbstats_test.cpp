// The built program, run as a user runs it (on the offscreen platform).
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::qt {
namespace {

struct Finished {
  // Stays -1 when the program does not start, hangs or crashes, which matches none of the codes
  // the tests expect.
  int exitCode = -1;
  QString out;
  QString err;
};

Finished RunProgram(const QStringList& args, bool withDisplay = true) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  if (!withDisplay) {
    // The offscreen setting made above goes too, along with an inherited X or Wayland display, so
    // the child finds nothing to open a window on.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      env.remove(QString::fromLatin1(name));
    }
  }
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KVBSTATS_PATH), args);
  Finished finished;
  // The wait also fails when the program could not be started. A child still running after 60
  // seconds is killed and waited for again, so that it has ended before the QProcess is destroyed;
  // its output is dropped.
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
  // Usage errors end with 2, failures while running with 1.
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(missing.err.contains(QStringLiteral("--screenshot needs a file name")))
      << missing.err.toStdString();
}

TEST(KvbstatsProgram, WithoutADisplayOneClearLine) {
  const QString line = QStringLiteral(
      "kvbstats: no display to open the window on; kvbstats-cli prints the same report in a "
      "terminal\n");
  // Once with the platform left to Qt and once with it forced by argument. The error output is
  // compared whole, so a further message from the toolkit would fail the test as well.
  for (const QStringList& args :
       {QStringList{}, QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")}}) {
    const Finished run = RunProgram(args, false);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, line);
  }
  // Help must be answered before a display is needed, and it names the terminal program as the way
  // out.
  const Finished help = RunProgram({QStringLiteral("--help")}, false);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains(QStringLiteral("kvbstats-cli"))) << help.out.toStdString();
}

TEST(KvbstatsProgram, ScreenshotSavesTheWindowAndQuits) {
  testutil::TempDir tmp;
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
  // The image is in device pixels. Dividing by the ratio gives layout units, so 1048 x 790 pixels
  // at ratio 2 still count as 524 x 395.
  EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(524, 395));

  // Nothing creates this folder in the temporary directory, so the image has nowhere to go.
  const Finished unwritable =
      RunProgram({QStringLiteral("--screenshot"),
                  QString::fromStdString(tmp.File("no/such/folder/shot.png"))});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_TRUE(unwritable.err.contains(QStringLiteral("cannot save")))
      << unwritable.err.toStdString();
}

}  // namespace
}  // namespace kvb::qt
