#include "model/appsettings.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::readFile;

namespace {
const QString downloads = u"/home/ana/Descargas"_s;
const QString home = u"/home/ana"_s;
} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;

    QString freshPath() { return m_dir.filePath(u"settings-%1.ini"_s.arg(++m_files)); }
    QString storeWith(const QByteArray &text) { return TestSupport::writeFile(freshPath(), text); }

    // QSettings keeps one parsed copy of a file per process, so reading "after a restart" means
    // parsing a copy under a name this process has never opened.
    std::unique_ptr<QSettings> reopened(const QString &path) {
        const QString copy = freshPath();
        if (!QFile::copy(path, copy))
            qFatal("cannot copy %s", qPrintable(path));
        return std::make_unique<QSettings>(copy, QSettings::IniFormat);
    }

private Q_SLOTS:
    void valuesSurviveARestartAsTyped() {
        const QString path = freshPath();
        QSettings store(path, QSettings::IniFormat);
        AppSettings settings(&store, downloads, home);
        // A fresh store loads the fallbacks and writes nothing.
        QCOMPARE((QStringList{settings.ytDLPPath(), settings.ffmpegPath(), settings.downloadDirectory()}),
                 (QStringList{QString(), QString(), downloads}));
        QVERIFY(settings.revealWhenFinished() && settings.notifyWhenFinished() && settings.embedMetadata());
        QCOMPARE(settings.concurrentFragments(), 4);
        QVERIFY(settings.concurrentDownloads() == 3 && settings.resumeQueueAtStart());
        QCOMPARE(settings.preferredSubtitles(), QString());
        QVERIFY(settings.limitRate().isEmpty() && settings.proxy() == NetworkOptions::Proxy());
        QCOMPARE(AppSettings(&store).downloadDirectory(), PlatformPaths::downloadsFolder());
        store.sync();
        QVERIFY(!QFileInfo::exists(path));

        QSignalSpy ytDLP(&settings, &AppSettings::ytDLPPathChanged);
        QSignalSpy ffmpeg(&settings, &AppSettings::ffmpegPathChanged);
        QSignalSpy folder(&settings, &AppSettings::downloadDirectoryChanged);
        QSignalSpy reveal(&settings, &AppSettings::revealWhenFinishedChanged);
        QSignalSpy notify(&settings, &AppSettings::notifyWhenFinishedChanged);
        const auto signalled = [&] {
            return QList<qsizetype>{ytDLP.count(), ffmpeg.count(), folder.count(), reveal.count(), notify.count()};
        };
        settings.setYtDLPPath(u"/opt/yt-dlp, versión nueva"_s);
        QCOMPARE(signalled(), (QList<qsizetype>{1, 0, 0, 0, 0}));
        settings.setFfmpegPath(u"@/usr/bin/ffmpeg"_s);
        settings.setDownloadDirectory(u"~/Vídeos"_s);
        settings.setRevealWhenFinished(false);
        settings.setNotifyWhenFinished(false);
        QCOMPARE(signalled(), (QList<qsizetype>{1, 1, 1, 1, 1}));
        settings.setCookies(u"brave"_s);
        settings.setConcurrentFragments(40); // brought into 1…16
        QCOMPARE(settings.concurrentFragments(), 16);
        settings.setConcurrentFragments(2);
        settings.setPreferredSubtitles(u"es, en"_s);
        settings.setEmbedMetadata(false);
        settings.setConcurrentDownloads(0); // brought into 1…8
        QCOMPARE(settings.concurrentDownloads(), 1);
        settings.setConcurrentDownloads(5);
        settings.setResumeQueueAtStart(false);
        // A speed or proxy that cannot be used changes nothing.
        settings.setLimitRate(u"1,5m"_s);
        settings.setLimitRate(u"mucho"_s);
        const NetworkOptions::Proxy proxy{NetworkOptions::Proxy::Kind::address, u"socks5://ana:clave@127.0.0.1:1080"_s};
        settings.setProxy(proxy);
        settings.setProxy({NetworkOptions::Proxy::Kind::address, u"127.0.0.1:1080"_s});

        const auto disk = reopened(path);
        const AppSettings restarted(disk.get(), downloads, home);
        QCOMPARE((QStringList{restarted.ytDLPPath(), restarted.ffmpegPath(), restarted.downloadDirectory(),
                              restarted.downloadDirectoryPath()}),
                 (QStringList{u"/opt/yt-dlp, versión nueva"_s, u"@/usr/bin/ffmpeg"_s, u"~/Vídeos"_s,
                              u"/home/ana/Vídeos"_s}));
        QVERIFY(!restarted.revealWhenFinished() && !restarted.notifyWhenFinished());
        QCOMPARE(restarted.cookies(), u"brave"_s);
        QCOMPARE(restarted.concurrentFragments(), 2);
        QCOMPARE(restarted.preferredSubtitles(), u"es, en"_s);
        QVERIFY(!restarted.embedMetadata() && !restarted.resumeQueueAtStart());
        QCOMPARE(restarted.concurrentDownloads(), 5);
        QCOMPARE(restarted.limitRate(), u"1.5M"_s);
        QCOMPARE(restarted.proxy(), proxy);
        settings.setDownloadDirectory(u"~"_s);
        QCOMPARE(settings.downloadDirectoryPath(), home);
    }

    void onlyAStoredBooleanCounts() {
        for (const QByteArray value : {"false", "true", "False", "0", "false, false", "@ByteArray(false)", ""}) {
            QSettings store(storeWith("[General]\nrevealWhenFinished=" + value + "\nnotifyWhenFinished=" + value +
                                      "\nembedMetadata=" + value + "\nresumeQueueAtStart=" + value + '\n'),
                            QSettings::IniFormat);
            const AppSettings settings(&store, downloads, home);
            QCOMPARE(settings.revealWhenFinished(), value != "false");
            QCOMPARE(settings.notifyWhenFinished(), value != "false");
            QCOMPARE(settings.embedMetadata(), value != "false");
            QCOMPARE(settings.resumeQueueAtStart(), value != "false");
        }
    }

    void concurrentFragmentsIsAWholeNumberFrom1To16_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("8") << QByteArray("8") << 8;
        QTest::newRow("above") << QByteArray("99") << 16;
        QTest::newRow("below") << QByteArray("0") << 1;
        QTest::newRow("text") << QByteArray("muchos") << 4;
        QTest::newRow("fraction") << QByteArray("2.5") << 4;
    }
    void concurrentFragmentsIsAWholeNumberFrom1To16() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        QSettings store(storeWith("[General]\nconcurrentFragments=" + value + "\nconcurrentDownloads=" + value + '\n'),
                        QSettings::IniFormat);
        const AppSettings settings(&store, downloads, home);
        QCOMPARE(settings.concurrentFragments(), expected);
        // The same reading, brought into 1…8 with 3 for anything that is not a whole number.
        QCOMPARE(settings.concurrentDownloads(), expected == 4 ? 3 : std::min(expected, 8));
    }

    // The cookies setting names a known browser or a readable file; anything else means none,
    // and loading it never rewrites the store.
    void cookiesNameABrowserOrAReadableFile() {
        const QString file = TestSupport::writeFile(m_dir.filePath(u"cookies.txt"_s), "# Netscape HTTP Cookie File\n");
        // What is stored, and what it means: "browser NAME", "file PATH" or "none".
        for (const auto &[stored, meaning] :
             std::initializer_list<std::pair<QString, QString>>{{u"vivaldi"_s, u"browser vivaldi"_s},
                                                                {file, u"file "_s + file},
                                                                {u"netscape"_s, u"none"_s},
                                                                {u"Firefox"_s, u"none"_s},     // a browser in capitals
                                                                {u"cookies.txt"_s, u"none"_s}, // a relative path
                                                                {m_dir.filePath(u"nothing.txt"_s), u"none"_s},
                                                                {m_dir.path(), u"none"_s}}) { // a folder
            const QByteArray text = "[General]\ncookies=" + stored.toUtf8() + "\nrevealWhenFinished=false\n";
            const QString path = storeWith(text);
            QSettings store(path, QSettings::IniFormat);
            const AppSettings settings(&store, downloads, home);
            QCOMPARE(settings.cookies(), stored);
            const CookieSource source = settings.cookieSource();
            const QString actual = source.kind == CookieSource::Kind::browser ? u"browser "_s + source.browser
                                   : source.kind == CookieSource::Kind::file  ? u"file "_s + source.file
                                                                              : u"none"_s;
            QCOMPARE(actual, meaning);
            store.sync();
            QCOMPARE(readFile(path), text);
        }
    }

    void aPathMustBeAString() {
        QSettings store(storeWith("[General]\nytDLPPath=/a, /b\nffmpegPath=@ByteArray(/usr/bin/ffmpeg)\n"
                                  "downloadDirectory=@Variant(\\0\\0\\0\\x1\\x1)\n"),
                        QSettings::IniFormat);
        const AppSettings settings(&store, downloads, home);
        QCOMPARE((QStringList{settings.ytDLPPath(), settings.ffmpegPath(), settings.downloadDirectory()}),
                 (QStringList{QString(), QString(), downloads}));
    }

    void anUnchangedValueIsStillWritten() {
        const QString path = freshPath();
        QSettings store(path, QSettings::IniFormat);
        AppSettings settings(&store, downloads, home);
        QSignalSpy revealChanges(&settings, &AppSettings::revealWhenFinishedChanged);
        settings.setRevealWhenFinished(true);
        settings.setDownloadDirectory(downloads);
        QVERIFY(readFile(path).contains("revealWhenFinished=true"));
        QVERIFY(readFile(path).contains("downloadDirectory=/home/ana/Descargas"));
        QCOMPARE(revealChanges.count(), 0);

        // Someone else changed the file meanwhile: assigning the value held in memory restores it.
        settings.setYtDLPPath(u"/usr/bin/yt-dlp"_s);
        TestSupport::writeFile(path, readFile(path).replace("ytDLPPath=/usr/bin/yt-dlp", "ytDLPPath=/otra/ruta"));
        settings.setYtDLPPath(u"/usr/bin/yt-dlp"_s);
        QVERIFY(readFile(path).contains("ytDLPPath=/usr/bin/yt-dlp\n"));
    }

    void aDamagedFileIsNeverRewritten() {
        // A line without a value, an unclosed section, a value that cannot be decoded.
        for (const QByteArray damage : {"una línea suelta\n", "[Ventana\nancho=3\n", "estado=@Variant(basura)\n"}) {
            const QByteArray original =
                "[General]\nytDLPPath=/usr/bin/yt-dlp\nrevealWhenFinished=false\nventana=980x760\n" + damage;
            const QString path = storeWith(original);
            // Another QSettings parses the file first: Qt reports the damage only to that one.
            { (void)QSettings(path, QSettings::IniFormat).allKeys(); }

            QSettings store(path, QSettings::IniFormat);
            AppSettings settings(&store, downloads, home);
            QCOMPARE(settings.ytDLPPath(), u"/usr/bin/yt-dlp"_s);
            QCOMPARE(settings.revealWhenFinished(), false);

            QSignalSpy changes(&settings, &AppSettings::ffmpegPathChanged);
            settings.setFfmpegPath(u"/usr/bin/ffmpeg"_s);
            settings.setRevealWhenFinished(true);
            QCOMPARE(settings.ffmpegPath(), u"/usr/bin/ffmpeg"_s);
            QCOMPARE(changes.count(), 1);
            QCOMPARE(readFile(path), original);

            // Once the file is repaired, the next assignment is stored beside the other keys.
            TestSupport::writeFile(path, "[General]\nytDLPPath=/usr/bin/yt-dlp\nventana=980x760\n");
            settings.setFfmpegPath(u"/usr/local/bin/ffmpeg"_s);
            const auto disk = reopened(path);
            QCOMPARE(disk->value(u"ffmpegPath"_s).toString(), u"/usr/local/bin/ffmpeg"_s);
            QCOMPARE(disk->value(u"ventana"_s).toString(), u"980x760"_s);
        }
    }

    // Examined once, the file is trusted until its size or modification time changes (the test
    // QSettings itself applies before re-reading it): an assignment costs no copy and no parse.
    void anUnchangedFileIsNotExaminedAgain() {
        const QString path = freshPath();
        QSettings store(path, QSettings::IniFormat);
        AppSettings settings(&store, downloads, home);
        settings.setYtDLPPath(u"/usr/bin/yt-dlp"_s);
        // Damage of the same size, with the time put back: only a new examination would see it.
        const std::filesystem::path file(QFile::encodeName(path).toStdString());
        const auto written = std::filesystem::last_write_time(file);
        TestSupport::writeFile(path, readFile(path).replace("[General]", "[Generalx"));
        std::filesystem::last_write_time(file, written);
        settings.setFfmpegPath(u"/usr/bin/ffmpeg"_s);
        QVERIFY(readFile(path).contains("ffmpegPath=/usr/bin/ffmpeg"));
    }

    void anUnreadableFileIsNeverRewritten() {
        const QByteArray original = "[General]\nytDLPPath=/usr/bin/yt-dlp\nventana=980x760\n";
        const QString path = storeWith(original);
        QFile::setPermissions(path, QFile::WriteOwner);
        if (QFileInfo(path).isReadable())
            QSKIP("file permissions do not restrict this user");
        {
            QSettings store(path, QSettings::IniFormat);
            AppSettings settings(&store, downloads, home);
            QCOMPARE(settings.ytDLPPath(), QString());
            settings.setYtDLPPath(u"/usr/local/bin/yt-dlp"_s);
            QCOMPARE(settings.ytDLPPath(), u"/usr/local/bin/yt-dlp"_s);
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(readFile(path), original);
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
