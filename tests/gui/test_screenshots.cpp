#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef QORVD_PATH

// The program renders every window it has in each language, without a display, and never on the user's data.
TEST(Screenshots, EveryWindowInEveryLanguage) {
  QTemporaryDir home;
  for (const char* lang : {"en", "ru", "ua", "pl"}) {
    QTemporaryDir out;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("HOME", home.path());
    env.remove("QORV_DATA_DIR");
    env.remove("XDG_DATA_HOME");
    p.setProcessEnvironment(env);
    p.start(QORVD_PATH, {"--screenshot", out.path(), "--lang", lang});
    ASSERT_TRUE(p.waitForFinished(120000)) << lang;
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << lang << ": " << err.toStdString();
    const QStringList listed = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QStringList files = QDir(out.path()).entryList({"*.png"}, QDir::Files);
    EXPECT_EQ(listed.size(), files.size()) << lang;
    for (const char* window : {"TfmMain.png", "TfmLogo.png", "TfmerInterfaceSeting.png", "TfmView.png", "TfrPageItems.png",
                               "TfmXMLDialog.png"})
      EXPECT_TRUE(files.contains(window)) << lang << ": " << window;
    for (const QString& f : files) {
      QImage img(QDir(out.path()).filePath(f));
      EXPECT_FALSE(img.isNull()) << f.toStdString();
      EXPECT_GT(img.width(), 100) << f.toStdString();
      EXPECT_GT(img.height(), 50) << f.toStdString();
    }
    // Nothing was written into the user's own data folder.
    EXPECT_FALSE(QDir(home.filePath(".local/share/VUX")).exists()) << lang;
  }
}

#endif
